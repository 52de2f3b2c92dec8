// The host tool's service command over the stand-in listener.
#include "host/cli/host_platform.h"
#include "host/service/service_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    if (arguments.empty() || arguments[0] != "service") {
        return 2;
    }
    arguments.erase(arguments.begin());
    return RunServiceCommand(arguments);
}
