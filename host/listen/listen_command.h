// rfc3164-host listen ...: the command around RunListener.
#pragma once

#include <string>
#include <vector>

// Runs the listen command with the arguments after "listen"; answers the program's exit status:
// 0 after a clean stop, 1 on a failure, 2 for a bad command line.
int RunListenCommand(const std::vector<std::string>& arguments);
