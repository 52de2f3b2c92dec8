#include "host/service/service_run_windows.h"

#include "host/listen/listen_options.h"
#include "host/listen/listener.h"
#include "host/service/service_command_line.h"
#include "host/service/service_event_log_windows.h"
#include "host/service/stderr_capture_windows.h"
#include "host/text/utf8_conversion.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// What the service manager is told to wait for before it may take a start or a stop as hung. The
// check point moves on only when the listener's progress count has grown, never on time alone.
constexpr DWORD kStartWaitHint = 30000;
constexpr auto kProgressPoll = std::chrono::milliseconds(250);

// The one service this process runs; the service manager's callbacks take no context of ours.
struct Service {
    std::wstring name;
    std::vector<std::string> listenArguments;
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    SERVICE_STATUS status = {};
    // Set by the first stop control.
    bool stopping = false;
    bool forShutdown = false;
    std::chrono::steady_clock::time_point stopAsked;
};
Service* service;

bool Pending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
}

// Reports a new state. exitCode is a service-specific code, for STOPPED only.
void SetState(DWORD state, DWORD waitHint = 0, DWORD exitCode = 0) {
    std::lock_guard<std::mutex> lock(service->mutex);
    SERVICE_STATUS& status = service->status;
    if (status.dwCurrentState == SERVICE_STOPPED && state != SERVICE_STOPPED) {
        return;
    }
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // PRESHUTDOWN comes before the system stops services, with the time install set for it; SHUTDOWN,
    // with only a few seconds, where the system does not send PRESHUTDOWN.
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN | SERVICE_ACCEPT_SHUTDOWN
                                 : 0;
    status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exitCode;
    status.dwWaitHint = waitHint;
    status.dwCheckPoint = Pending(state) ? status.dwCheckPoint + 1 : 0;
    SetServiceStatus(service->handle, &status);
    service->changed.notify_all();
}

// A stop that has gone on far past its budgets has hung: the event log says so with what the
// listener wrote, the service manager gets STOPPED with its own exit code (the failure actions then
// restart it), and the process ends without waiting for the listener.
[[noreturn]] void EndHungStop(StderrCapture* capture) {
    const std::string name = Utf8FromUtf16(service->name);
    ReportServiceEvent(
        service->name, EVENTLOG_ERROR_TYPE, kEventFailed,
        "Service " + name + " did not stop within " + std::to_string(kServiceStopLimitMs / 1000) +
            " s (service-specific exit code " + std::to_string(kServiceStopTimedOut) +
            "): its process is ended, and the records it had not written are lost.\n" +
            (capture != nullptr ? capture->TextUpToNow(std::chrono::seconds(1)) : std::string()));
    SetState(SERVICE_STOPPED, 0, kServiceStopTimedOut);
    TerminateProcess(GetCurrentProcess(), kServiceStopTimedOut);
    for (;;) {
        Sleep(INFINITE);
    }
}

// While a start or a stop is pending, until `done`: a new check point each time the listener's
// progress count has grown, and the end of a stop that has hung.
void WatchPending(const bool* done, StderrCapture* capture) {
    std::unique_lock<std::mutex> lock(service->mutex);
    uint64_t seen = ListenerProgress().load(std::memory_order_relaxed);
    while (!*done) {
        service->changed.wait_for(lock, kProgressPoll);
        // Followed while running too, so that a stop counts only what it does itself.
        const uint64_t progress = ListenerProgress().load(std::memory_order_relaxed);
        const bool moved = progress != seen;
        seen = progress;
        if (*done || !Pending(service->status.dwCurrentState)) {
            continue;
        }
        if (moved) {
            ++service->status.dwCheckPoint;
            SetServiceStatus(service->handle, &service->status);
        }
        if (service->stopping && std::chrono::steady_clock::now() - service->stopAsked >
                                     std::chrono::milliseconds(kServiceStopLimitMs)) {
            lock.unlock();
            EndHungStop(capture);
        }
    }
}

DWORD WINAPI HandleControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
    case SERVICE_CONTROL_SHUTDOWN: {
        {
            std::lock_guard<std::mutex> lock(service->mutex);
            if (!service->stopping) {
                service->stopping = true;
                service->forShutdown = control != SERVICE_CONTROL_STOP;
                service->stopAsked = std::chrono::steady_clock::now();
            }
        }
        SetState(SERVICE_STOP_PENDING, kServiceStopWaitHintMs);
        RequestListenerStop();
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

DWORD ExitCodeOf(ListenOutcome outcome) {
    switch (outcome) {
    case ListenOutcome::Stopped:
        return kServiceStopped;
    case ListenOutcome::AddressFailed:
        return kServiceAddressFailed;
    case ListenOutcome::ModuleFailed:
        return kServiceModuleFailed;
    case ListenOutcome::OutputFailed:
        return kServiceOutputFailed;
    case ListenOutcome::RuntimeFailed:
        break;
    }
    return kServiceRuntimeFailed;
}

std::string ListenCommandText() {
    std::string text = "rfc3164-host listen";
    for (const std::string& argument : service->listenArguments) {
        text += ' ';
        text += QuoteWindowsArgument(argument);
    }
    return text;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    service->handle = RegisterServiceCtrlHandlerExW(service->name.c_str(), HandleControl, nullptr);
    if (service->handle == nullptr) {
        return;
    }
    SetState(SERVICE_START_PENDING, kStartWaitHint);
    const std::string name = Utf8FromUtf16(service->name);
    StderrCapture capture;
    const bool captured = capture.Start();
    const DWORD captureError = captured ? 0 : GetLastError();
    bool done = false;
    std::thread watcher(WatchPending, &done, captured ? &capture : nullptr);
    DWORD exitCode = kServiceBadCommandLine;
    bool ready = false;
    ListenOptions options;
    std::string error;
    if (ParseListenOptions(service->listenArguments, &options, &error)) {
        const ListenOutcome outcome = RunListener(
            options,
            [&] {
                ready = true;
                SetState(SERVICE_RUNNING);
                // With the addresses it listens on, which the listener has just written (port 0 picks one).
                ReportServiceEvent(
                    service->name, EVENTLOG_INFORMATION_TYPE, kEventRunning,
                    "Service " + name + " is running: " + ListenCommandText() + "\n" +
                        (captured ? capture.TextUpToNow(std::chrono::seconds(2)) : std::string()));
            },
            // Said as it happens, not only in the stopped event: an output that fails while the
            // service runs (a full disk) is an administrator's to see at once.
            [name](const std::string& notice) {
                ReportServiceEvent(service->name, EVENTLOG_WARNING_TYPE, kEventOutput,
                                   "Service " + name + ": " + notice);
            });
        exitCode = ExitCodeOf(outcome);
    } else {
        std::fprintf(stderr, "rfc3164-host: %s\n", error.c_str());
    }
    bool forShutdown = false;
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        done = true;
        forShutdown = service->forShutdown;
        service->changed.notify_all();
    }
    watcher.join();
    capture.Stop();

    const std::string said = captured ? capture.Text()
                                      : "(what the listener wrote on standard error is lost: error " +
                                            std::to_string(captureError) + ")";
    if (exitCode == kServiceStopped) {
        ReportServiceEvent(service->name, EVENTLOG_INFORMATION_TYPE, kEventStopped,
                           "Service " + name +
                               (forShutdown ? " stopped for the system's shutdown.\n" : " stopped.\n") +
                               said);
    } else {
        ReportServiceEvent(service->name, EVENTLOG_ERROR_TYPE, ready ? kEventFailed : kEventStartFailed,
                           "Service " + name + (ready ? " failed" : " could not start") +
                               " (service-specific exit code " + std::to_string(exitCode) + ").\n" + said);
    }
    SetState(SERVICE_STOPPED, 0, exitCode);
}

} // namespace

int RunAsService(const std::string& name, const std::vector<std::string>& listenArguments) {
    static Service theService;
    service = &theService;
    service->name = Utf16FromUtf8(name);
    service->listenArguments = listenArguments;
    std::wstring tableName = service->name;
    SERVICE_TABLE_ENTRYW table[] = {{&tableName[0], ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD code = GetLastError();
        if (code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            std::fprintf(stderr,
                         "rfc3164-host: service run is started by the service manager; to listen from a "
                         "console, run rfc3164-host listen\n");
        } else {
            std::fprintf(stderr, "rfc3164-host: cannot connect to the service manager (error %lu)\n",
                         static_cast<unsigned long>(code));
        }
        return 1;
    }
    return 0;
}
