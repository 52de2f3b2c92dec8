// The `service` command's line, and the command line the service manager runs; no system calls, so
// both builds test it:
//   rfc3164-host service install --name NAME [--auto-start|--demand-start] LISTEN-OPTIONS...
//   rfc3164-host service uninstall --name NAME
//   rfc3164-host service run --name NAME LISTEN-OPTIONS...   (what the service manager starts)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ServiceAction { Install, Uninstall, Run, Help, UsageError };

struct ServiceCommand {
    ServiceAction action = ServiceAction::UsageError;
    std::string name;
    // Install only: started with the machine (the default) or only on demand.
    bool autoStart = true;
    // Install and run: the options of the listen command, as given.
    std::vector<std::string> listenArguments;
    // For UsageError: what was wrong.
    std::string error;
};

// Parses the arguments after "service". The service's own options come first; what follows them is
// handed to the listener as it is. Install demands --output among the listen options (a service has
// no console to write records to) but does not check the rest: the caller parses them as listen does.
ServiceCommand ParseServiceCommand(const std::vector<std::string>& arguments);

// The listen arguments with the file named by --output and the module named by --module made
// absolute by `absolute` (a service starts in the system folder, not where it was installed from).
std::vector<std::string> WithAbsolutePaths(const std::vector<std::string>& listenArguments,
                                           const std::function<std::string(const std::string&)>& absolute);

// One argument quoted so that CommandLineToArgvW (and the C runtime) reads it back unchanged.
std::string QuoteWindowsArgument(const std::string& argument);

// The command line the service manager runs: the program, "service run --name NAME" and the listen
// arguments, each quoted.
std::string ServiceRunCommandLine(const std::string& programPath, const std::string& name,
                                  const std::vector<std::string>& listenArguments);

extern const char kServiceUsageText[];

// The service-specific exit codes a service that stops on a failure reports (`sc query` shows them
// as SERVICE_EXIT_CODE, with WIN32_EXIT_CODE 1066); 0 is a clean stop.
enum ServiceExitCode : uint32_t {
    kServiceStopped = 0,
    kServiceBadCommandLine = 1, // the listen options it was installed with are refused
    kServiceAddressFailed = 2,  // an address cannot be listened on (port taken, no such address)
    kServiceModuleFailed = 3,   // the decoder cannot be created (class not registered, module missing)
    kServiceOutputFailed = 4,   // the output file cannot be opened or written
    kServiceRuntimeFailed = 5,  // the listener failed while running
};
