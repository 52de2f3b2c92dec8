#include "host/listen/listen_platform.h"

#include "host/module/decoder_module.h"
#include "host/listen/listener.h"
#include "host/text/utf8_conversion.h"

#include <atomic>

FILE* OpenAppendFile(const std::string& path) {
    return _wfopen(Utf16FromUtf8(path).c_str(), L"ab");
}

// Winsock has no such limit.
void AllowOpenFiles(size_t) {}

void ReturnLargeBlocksToTheSystem() {}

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

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        RequestListenerStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: let the run write what it has first (the system allows
        // a few seconds).
        RequestListenerStop();
        if (g_runEnded != nullptr) {
            WaitForSingleObject(g_runEnded, 4000);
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
