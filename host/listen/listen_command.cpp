/*
 * Runs the listen command. --help anywhere among the arguments wins; otherwise the options are
 * parsed, the standard streams made binary and the stop triggers installed before the listener
 * runs. ListenerRunEnded follows RunListener whatever its outcome.
 */
#include "host/listen/listen_command.h"

#include "host/cli/host_platform.h"
#include "host/listen/listen_platform.h"
#include "host/listen/listener.h"

#include <cstdio>

int RunListenCommand(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Help is checked before parsing, so it prints the usage even beside bad arguments.
        if (argument == "--help" || argument == "-h") {
            std::fputs(kListenUsageText, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    ListenOptions options;
    std::string error;
    if (!ParseListenOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "rfc3164-host: %s\n", error.c_str());
        std::fputs(kListenUsageText, stderr);
        return 2;
    }
    UseBinaryStandardStreams();
    InstallListenerStopTriggers();
    const ListenOutcome outcome = RunListener(options, nullptr);
    ListenerRunEnded();
    // Every outcome other than Stopped gives exit status 1.
    return outcome == ListenOutcome::Stopped ? 0 : 1;
}
