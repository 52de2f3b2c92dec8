#include "host/listen_platform.h"

#include "host/listener.h"

#include <csignal>

FILE* OpenAppendFile(const std::string& path) {
    return std::fopen(path.c_str(), "ab");
}

bool BeginDecodingThread(std::string*) {
    return true;
}

void EndDecodingThread() {}

namespace {

extern "C" void OnStopSignal(int) {
    RequestListenerStop();
}

extern "C" void OnReopenSignal(int) {
    RequestListenerReopen();
}

void Handle(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Blocking calls of other threads go on; the handlers only set flags that the listener polls.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

void InstallListenerStopTriggers() {
    Handle(SIGINT, OnStopSignal);
    Handle(SIGTERM, OnStopSignal);
    Handle(SIGHUP, OnReopenSignal);
    // A sender's closed connection shows as an error of the write, never as a signal.
    Handle(SIGPIPE, SIG_IGN);
}

void ListenerRunEnded() {}
