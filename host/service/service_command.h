// rfc3164-host service ...: the host as a Windows service. On Linux the command says where to look
// instead and fails.
#pragma once

#include <string>
#include <vector>

// Runs the arguments after "service"; the program's exit status: 0 done, 1 failed (with a message on
// standard error), 2 bad command line.
int RunServiceCommand(const std::vector<std::string>& arguments);
