/*
 * Carries out the parsed `service` command on Windows. Install checks the listen options, first as
 * given and then with absolute paths. It refuses an event source owned elsewhere or a missing
 * account, creates the service with the quoted run command line and registers its event source.
 * Only after that does it take the steps that can merely warn: recovery settings, output folder
 * access and the changeable-program check. Uninstall touches only a service whose command line
 * reads "service run": it stops it, reads the install record before deleting it, then undoes the
 * recorded folder entry and removes the event source if this program owns it.
 */
#include "host/service/service_command.h"

#include "host/cli/host_platform.h"
#include "host/listen/listen_options.h"
#include "host/service/service_account_windows.h"
#include "host/service/service_command_line.h"
#include "host/service/service_event_log_windows.h"
#include "host/service/service_install_record_windows.h"
#include "host/service/service_install_steps_windows.h"
#include "host/service/service_run_windows.h"
#include "host/text/utf8_conversion.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// kFailure reports a failed step; kUsage (2) reports refused arguments, both from the service's
// own options and from listen options that install cannot parse.
constexpr int kFailure = 1;
constexpr int kUsage = 2;
// How long uninstall waits for a running service to stop.
constexpr auto kStopTimeout = std::chrono::seconds(60);

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

// Closes a service manager handle at the end of its scope.
class ServiceHandle {
public:
    // Takes ownership of the handle; a null handle is kept as is and the destructor closes
    // nothing.
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_ != nullptr) {
            CloseServiceHandle(handle_);
        }
    }
    // Copying is deleted so that no two objects close the same handle.
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

std::wstring ProgramPath() {
    // 32768 WCHARs covers the longest extended-length path. GetModuleFileNameW returns the
    // buffer's size when it truncates, so only a size below it is a whole path; anything else
    // gives an empty string, which Install reports.
    std::vector<WCHAR> path(32768);
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    return size > 0 && size < path.size() ? std::wstring(path.data(), size) : std::wstring();
}

std::string AbsolutePath(const std::string& path) {
    const std::wstring wide = Utf16FromUtf8(path);
    // With no buffer, GetFullPathNameW returns the size needed including the terminator; the
    // second call returns the length written without it, so success is 0 < written < size. Any
    // failure keeps the path as given, for the second ParseListenOptions to judge.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::vector<WCHAR> full(size);
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    return written > 0 && written < size ? Utf8FromUtf16(std::wstring(full.data(), written)) : path;
}

int Install(const ServiceCommand& command) {
    ListenOptions options;
    std::string error;
    // As given first: making a path absolute folds "x\.." away, which a template must not hold.
    if (!ParseListenOptions(command.listenArguments, &options, &error)) {
        Complain(error);
        return kUsage;
    }
    // Relative paths become absolute against this process's current folder; the second parse
    // checks the exact form that goes into the service's command line.
    const std::vector<std::string> listenArguments = WithAbsolutePaths(command.listenArguments, AbsolutePath);
    if (!ParseListenOptions(listenArguments, &options, &error)) {
        Complain(error);
        return kUsage;
    }
    const std::wstring program = ProgramPath();
    if (program.empty()) {
        Complain("cannot find this program's own file: " + LastModuleErrorText());
        return kFailure;
    }
    const std::wstring name = Utf16FromUtf8(command.name);
    // An event source that another application logs under is not ours to take: refused before
    // anything is made.
    std::wstring otherFile;
    if (FindEventSourceOwner(name, program, &otherFile) == EventSourceOwner::Other) {
        Complain("the Application log's event source " + command.name + " belongs to " +
                 (otherFile.empty() ? std::string("another application") : Utf8FromUtf16(otherFile)) +
                 "; choose another --name");
        return kFailure;
    }
    // This one account name is what CreateServiceW receives, what is printed, and what later gets
    // folder access and the changeable-file check.
    const std::string account = ServiceAccountName(command);
    // An account named by --account must exist; the service's own virtual account comes with it.
    SidBytes accountSid;
    if (!command.account.empty() && !AccountSid(Utf16FromUtf8(account), &accountSid, &error)) {
        Complain(error + "; service " + command.name + " not installed");
        return kFailure;
    }
    const std::wstring commandLine =
        Utf16FromUtf8(ServiceRunCommandLine(Utf8FromUtf16(program), command.name, listenArguments));

    // Creating a service needs SC_MANAGER_CREATE_SERVICE; without that right the open fails and
    // install stops before anything is made.
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (manager.get() == nullptr) {
        Complain("cannot open the service manager: " + LastModuleErrorText());
        return kFailure;
    }
    // The handle asks for what the later steps use: SERVICE_CHANGE_CONFIG for the description,
    // failure actions and preshutdown time, and DELETE to roll back when the event source cannot
    // be registered. The display name is the service name and no password is passed.
    ServiceHandle created(CreateServiceW(
        manager.get(), name.c_str(), name.c_str(), SERVICE_CHANGE_CONFIG | SERVICE_START | DELETE,
        SERVICE_WIN32_OWN_PROCESS, command.autoStart ? SERVICE_AUTO_START : SERVICE_DEMAND_START,
        SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr, nullptr, Utf16FromUtf8(account).c_str(),
        nullptr));
    if (created.get() == nullptr) {
        // The code is read at once, before Complain's calls can change it; the two "exists" codes
        // cover a taken service name and a taken display name.
        const DWORD code = GetLastError();
        if (code == ERROR_SERVICE_EXISTS || code == ERROR_DUPLICATE_SERVICE_NAME) {
            Complain("a service named " + command.name + " already exists");
        } else if (code == ERROR_INVALID_SERVICE_ACCOUNT) {
            Complain("there is no account " + account + " to run service " + command.name + " as");
        } else {
            Complain("cannot create service " + command.name + ": " + LastModuleErrorText());
        }
        return kFailure;
    }
    std::wstring description = L"Receives syslog messages and decodes their RFC 3164 headers (rfc3164-host)";
    SERVICE_DESCRIPTIONW describe = {&description[0]};
    // A description that cannot be set is ignored; the service works without it.
    ChangeServiceConfig2W(created.get(), SERVICE_CONFIG_DESCRIPTION, &describe);
    // The event source is registered after the service exists, so a failure can be undone by
    // deleting the service; the handle is then closed on return.
    if (!RegisterServiceEventSource(name, program, &error)) {
        DeleteService(created.get());
        Complain(error + "; service " + command.name + " not installed");
        return kFailure;
    }
    // stdout is flushed before the steps below write warnings to stderr, so the "installed" line
    // comes first when both go to one console or file.
    std::printf("installed service %s (%s start, account %s): %s\n", command.name.c_str(),
                command.autoStart ? "automatic" : "demand", account.c_str(),
                Utf8FromUtf16(commandLine).c_str());
    std::fflush(stdout);
    // From here on each step only warns on failure: the service stays installed and install
    // returns 0 whatever they report.
    SetRecoveryAndShutdown(created.get());
    // The absolute --output is used, so the folder granted is the one the service will write to.
    GiveOutputFolderAccess(name, account, ListenOptionValue(listenArguments, "--output"));
    WarnOfChangeableProgram(program, ListenOptionValue(listenArguments, "--module"), account);
    return 0;
}

// What uninstall reads of a service before it removes it.
struct InstalledService {
    // Its command line is one that install wrote: "PROGRAM service run ...".
    bool ours = false;
    std::wstring program;
    std::string account;
};

// Every failure leaves `found` with ours false, which makes Uninstall refuse the service.
InstalledService ReadInstalledService(SC_HANDLE installed) {
    InstalledService found;
    DWORD needed = 0;
    // The first call has no buffer; it fails and sets `needed` to the bytes the configuration
    // takes. Zero means the service could not even be queried.
    QueryServiceConfigW(installed, nullptr, 0, &needed);
    if (needed == 0) {
        return found;
    }
    std::vector<unsigned char> buffer(needed);
    // The buffer holds the structure followed by the strings its pointers point into, so it must
    // outlive every use of config.
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(installed, config, needed, &needed) || config->lpBinaryPathName == nullptr) {
        return found;
    }
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(config->lpBinaryPathName, &count);
    if (words == nullptr) {
        return found;
    }
    // The test is on the parsed words, so a quoted program path with spaces stays in words[0]:
    // "\"C:\\Program Files\\x\\rfc3164-host.exe\" service run --name N" gives count 5 and ours
    // true.
    found.ours = count >= 3 && std::wstring(words[1]) == L"service" && std::wstring(words[2]) == L"run";
    found.program = words[0];
    LocalFree(words);
    // A null start name is taken as LocalSystem, the name this program itself uses for that
    // account.
    found.account = config->lpServiceStartName != nullptr ? Utf8FromUtf16(config->lpServiceStartName)
                                                          : std::string("LocalSystem");
    return found;
}

// Stops the service if it runs and waits until it has; false when it did not stop in time.
bool StopAndWait(SC_HANDLE installed) {
    // The deadline is 60 s away; sleeping 200 ms per round gives about 300 looks at the status.
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    bool stopSent = false;
    for (;;) {
        SERVICE_STATUS_PROCESS status = {};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(installed, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed)) {
            return false;
        }
        if (status.dwCurrentState == SERVICE_STOPPED) {
            return true;
        }
        // The stop is sent once, and never while the service is starting or already stopping. If
        // ControlService fails, stopSent stays false and the next round tries again, for example
        // once a starting service has reached running.
        if (!stopSent && status.dwCurrentState != SERVICE_START_PENDING &&
            status.dwCurrentState != SERVICE_STOP_PENDING) {
            SERVICE_STATUS ignored;
            stopSent = ControlService(installed, SERVICE_CONTROL_STOP, &ignored) != FALSE;
        }
        // The deadline is checked after the status, so a service that reports stopped in the last
        // round still counts as stopped.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

int Uninstall(const ServiceCommand& command) {
    const std::wstring name = Utf16FromUtf8(command.name);
    // SC_MANAGER_CONNECT is enough to open an existing service; the rights that matter are asked
    // of the service itself.
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.get() == nullptr) {
        Complain("cannot open the service manager: " + LastModuleErrorText());
        return kFailure;
    }
    ServiceHandle installed(OpenServiceW(
        manager.get(), name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_STOP | DELETE));
    if (installed.get() == nullptr) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            Complain("there is no service named " + command.name);
        } else {
            Complain("cannot open service " + command.name + ": " + LastModuleErrorText());
        }
        return kFailure;
    }
    const InstalledService service = ReadInstalledService(installed.get());
    // A service of this name with any other command line is refused before it is stopped or
    // deleted.
    if (!service.ours) {
        Complain("service " + command.name + " was not installed by rfc3164-host; it is left as it is");
        return kFailure;
    }
    // The service is stopped before it is deleted, and a service that is still running is left
    // installed rather than deleted.
    if (!StopAndWait(installed.get())) {
        Complain("service " + command.name + " did not stop within " + std::to_string(kStopTimeout.count()) +
                 " seconds; it is left installed");
        return kFailure;
    }
    // What install recorded is kept in the service's key, which goes with the service.
    const InstallRecord record = ReadInstallRecord(name);
    if (!DeleteService(installed.get())) {
        Complain("cannot delete service " + command.name + ": " + LastModuleErrorText());
        return kFailure;
    }
    // Revocation comes only after the delete succeeds; its failures only warn, so the service
    // counts as removed even if the folder entry stays.
    TakeBackOutputFolderAccess(record, service.account);
    std::wstring messageFile;
    // The owner is judged against the program named in the service's own command line, not this
    // process, so an uninstall run from another copy still removes the source that install
    // registered.
    switch (FindEventSourceOwner(name, service.program, &messageFile)) {
    case EventSourceOwner::Program: {
        std::string error;
        if (!RemoveServiceEventSource(name, &error)) {
            Complain("service " + command.name + " removed, but " + error);
            // Returns 1 although the service is gone, so a script sees that the event source was
            // left behind.
            return kFailure;
        }
        break;
    }
    case EventSourceOwner::Other:
        std::printf("left the Application log's event source %s: it belongs to %s\n", command.name.c_str(),
                    messageFile.empty() ? "another application" : Utf8FromUtf16(messageFile).c_str());
        break;
    case EventSourceOwner::Nobody:
        break;
    }
    std::printf("removed service %s\n", command.name.c_str());
    return 0;
}

} // namespace

int RunServiceCommand(const std::vector<std::string>& arguments) {
    const ServiceCommand command = ParseServiceCommand(arguments);
    switch (command.action) {
    case ServiceAction::Help:
        std::fputs(kServiceUsageText, stdout);
        // Help exits 0 unless stdout cannot be flushed, as when it is a closed pipe.
        return std::fflush(stdout) == 0 ? 0 : kFailure;
    case ServiceAction::UsageError:
        // The reason comes first, then the full usage, both on stderr, with exit code 2.
        Complain(command.error);
        std::fputs(kServiceUsageText, stderr);
        return kUsage;
    case ServiceAction::Install:
        return Install(command);
    case ServiceAction::Uninstall:
        return Uninstall(command);
    case ServiceAction::Run:
        // Run is what the service manager starts; its exit code is RunAsService's.
        return RunAsService(command.name, command.listenArguments);
    }
    // Reached only with a value outside ServiceAction's five.
    return kFailure;
}
