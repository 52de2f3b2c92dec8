#include "host/listen/listen_platform.h"

#include "host/listen/listener.h"

#include <csignal>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

void AllowOpenFiles(size_t count) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= count) {
        return;
    }
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > count ? rlim_t(count) : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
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
    // A closed connection or standard output whose reader has gone shows as an error of the write
    // (EPIPE), never as a signal that ends the process.
    Handle(SIGPIPE, SIG_IGN);
}

void ListenerRunEnded() {}
