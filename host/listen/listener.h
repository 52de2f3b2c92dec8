// rfc3164-host listen: syslog messages received over UDP and TCP, decoded and written as records.
// Network thread -> batches (bounded) -> decoding thread with its own decoder -> one buffered output.
#pragma once

#include "host/listen/listen_options.h"

#include <atomic>
#include <cstdint>
#include <functional>

// How a run ended. Stopped: the clean stop after RequestListenerStop(). The others: a failure, after a
// message on standard error; nothing keeps running.
enum class ListenOutcome { Stopped, AddressFailed, ModuleFailed, OutputFailed, RuntimeFailed };

// Runs the listener until RequestListenerStop(). `onReady` is called once, after every socket listens
// and the decoders are created (the "listening on ..." lines are written just before). On a clean stop:
// accepting stops, what open connections already sent is taken (briefly), every record is written,
// decoders released, module unloaded, counters written on standard error.
ListenOutcome RunListener(const ListenOptions& options, const std::function<void()>& onReady);

// Safe from any thread, a signal handler (POSIX), a console control handler or a service control
// handler; also before RunListener has started (the run then stops as soon as it is ready). A second
// call while a stop is under way ends it at once, saying what was not read and not written (a second
// Ctrl+C; a console being closed, which Windows ends a few seconds later).
void RequestListenerStop();

// The output file is closed and opened again under its name (log rotation); safe from a signal handler.
void RequestListenerReopen();

// A count that grows as a run moves on: bytes taken from sockets, records written, each step of a
// stop done. It never grows with time alone, so that the service can tell a stop that makes progress
// from one that hangs. The listener adds to it; anyone may read it, from any thread.
inline std::atomic<uint64_t>& ListenerProgress() {
    static std::atomic<uint64_t> progress{0};
    return progress;
}
