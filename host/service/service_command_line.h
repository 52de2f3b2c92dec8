// The `service` command's line, and the command line the service manager runs; no system calls, so
// both builds test it:
//   rfc3164-host service install --name NAME [--auto-start|--demand-start] [--account ACCOUNT]
//                                LISTEN-OPTIONS...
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
    // Install only: the account given with --account, as given; empty for the default.
    std::string account;
    // Install and run: the options of the listen command, as given.
    std::vector<std::string> listenArguments;
    // For UsageError: what was wrong.
    std::string error;
};

// Parses the arguments after "service". The service's own options come first; what follows them is
// handed to the listener as it is. Install demands --output among the listen options (a service has
// no console to write records to) but does not check the rest: the caller parses them as listen does.
ServiceCommand ParseServiceCommand(const std::vector<std::string>& arguments);

// The account the service runs as, in the form the service manager takes: the service's own virtual
// account NT SERVICE\NAME when none is given; LocalSystem, NT AUTHORITY\LocalService and
// NT AUTHORITY\NetworkService for those accounts by any of their usual names; any other as given.
std::string ServiceAccountName(const ServiceCommand& command);

// The value of a listen option (--output, --module) in these arguments, or empty; every listen
// option takes a value.
std::string ListenOptionValue(const std::vector<std::string>& listenArguments, const std::string& option);

// The folder of an absolute Windows path: "C:\\syslog" for "C:\\syslog\\records.jsonl", "C:\\" for
// "C:\\records.jsonl"; empty when it has none.
std::string WindowsFolderOf(const std::string& path);
// Why install does not give the service's account access to this folder of the output, or empty when
// it does: the root of a drive, a network share, or a folder of the system (one of `systemFolders`
// or inside one), where an entry would open much more than the records.
std::string OutputFolderRefusal(const std::string& folder, const std::vector<std::string>& systemFolders);

// The listen arguments with the files named by --output, --module and the TLS options made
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
    kServiceStopTimedOut = 6,   // a stop did not end within kServiceStopLimitMs; the process was ended
};

// The stop's budgets. The listener drains its connections for at most 10 s and then gives its output
// at most 10 s more; releasing the decoders and reporting take the rest of the wait hint. The check
// point moves only while the stop makes progress, so a stop that hangs shows as one after the hint.
constexpr uint32_t kServiceStopWaitHintMs = 25000;
// How long the system's shutdown waits for the service (it is told before the other services stop).
constexpr uint32_t kServicePreshutdownTimeoutMs = 30000;
// A stop still under way after this has hung: the service says so and ends its process.
constexpr uint32_t kServiceStopLimitMs = 60000;

// The failure actions install sets: restart after a minute, every time; the count of failures starts
// again after a day without one. A stop with a non-zero exit code counts as a failure.
constexpr uint32_t kServiceRestartDelayMs = 60000;
constexpr uint32_t kServiceFailureResetSeconds = 24 * 60 * 60;
