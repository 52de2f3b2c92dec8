/*
 * Stands in for the service command where Windows services do not exist: it points to running
 * listen under the system's own service manager and fails with 1.
 */
#include "host/service/service_command.h"

#include <cstdio>

int RunServiceCommand(const std::vector<std::string>&) {
    std::fputs("rfc3164-host: service: Windows services exist only on Windows; on Linux run `rfc3164-host "
               "listen --output FILE ...` under the system's service manager (a systemd unit, for example)\n",
               stderr);
    return 1;
}
