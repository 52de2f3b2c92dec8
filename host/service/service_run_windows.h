// The service run mode: what the service manager starts for an installed service.
#pragma once

#include <string>
#include <vector>

// Connects to the service manager and runs the listener with these arguments as the service NAME
// until it is stopped. The process's exit status: 0 when the service ran (its own exit code went to
// the service manager), 1 when the program was not started by the service manager.
int RunAsService(const std::string& name, const std::vector<std::string>& listenArguments);
