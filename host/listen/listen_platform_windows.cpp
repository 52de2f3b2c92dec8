#include "host/listen/listen_platform.h"

#include "host/module/decoder_module.h"
#include "host/listen/listener.h"

#include <atomic>

// Winsock has no such limit.
void AllowOpenFiles(size_t) {}

void ReturnFreedMemory() {}

bool BeginDecodingThread(std::string* error) {
    const HRESULT status = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(status)) {
        *error = "cannot start COM on the decoding thread: " + StatusText(status);
        return false;
    }
    return true;
}

void EndDecodingThread() {
    CoUninitialize();
}

namespace {

HANDLE g_runEnded = nullptr;

// Windows ends a console program about 5 s after its console is closed (or its user logs off, or
// the machine shuts down), whatever the handler does. The stop is asked for at once: with quiet
// senders it is done in a moment. A drain still under way after kCloseDrainMs is cut (a second stop
// request ends it at once) so that what was read is written and the counters said within the rest.
// Lost: what senders had sent that was not read by then, and records the output could not take.
constexpr DWORD kCloseDrainMs = 2500;
constexpr DWORD kCloseFinishMs = 1500;

bool WaitRunEnded(DWORD milliseconds) {
    return g_runEnded == nullptr || WaitForSingleObject(g_runEnded, milliseconds) == WAIT_OBJECT_0;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // A second one ends the stop at once.
        RequestListenerStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns.
        RequestListenerStop();
        if (!WaitRunEnded(kCloseDrainMs)) {
            RequestListenerStop();
            WaitRunEnded(kCloseFinishMs);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void InstallListenerStopTriggers() {
    g_runEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void ListenerRunEnded() {
    if (g_runEnded != nullptr) {
        SetEvent(g_runEnded);
    }
}
