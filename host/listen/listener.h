// rfc3164-host listen: syslog messages received over UDP and TCP, decoded and written as records.
// Network thread -> batches (bounded) -> decoding threads, each with its own decoder -> one writer.
#pragma once

#include "host/listen/listen_options.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// How a run ended. Stopped: the clean stop after RequestListenerStop(), every record written. The
// others: a failure, after a message on standard error; nothing keeps running. OutputFailed also when
// a stop ended with records not written.
enum class ListenOutcome { Stopped, AddressFailed, ModuleFailed, OutputFailed, RuntimeFailed };

// At a stop, how long the output has to take the records still held once the network has stopped
// (at least; counted from the stop request, the network's drain time comes first).
constexpr std::chrono::seconds kListenerOutputTime{10};

// Runs the listener until RequestListenerStop(). `onReady` is called once, after every socket listens
// and the decoders are created (the "listening on ..." lines are written just before). `onNotice`,
// when given, gets each message about the output while the listener runs (a failure, the output
// taking writes again, a reopen that failed), as it is written on standard error; from the writer's
// thread. On a clean stop: accepting stops, what open connections already sent is taken (briefly),
// every record is written (the output has kListenerOutputTime more once the network has stopped),
// decoders released, module unloaded, counters written on standard error. Records that could not be
// written by then are counted and said.
ListenOutcome RunListener(const ListenOptions& options, const std::function<void()>& onReady,
                          const std::function<void(const std::string&)>& onNotice = nullptr);

// Safe from any thread, a signal handler (POSIX), a console control handler or a service control
// handler; also before RunListener has started (the run then stops as soon as it is ready). The first
// request is the clean stop; a second one ends the run at once: what is not written yet is counted
// (a second Ctrl+C; a console being closed, which Windows ends a few seconds later).
void RequestListenerStop();

// True once the run is to end at once: a second stop request came, or the output's reader has closed
// it (nothing more can be written). The network's drain at a stop ends when it turns true. Safe from
// any thread; it is a plain flag, cheap to ask often.
bool ListenerStopNow();

// The output file is closed and opened again under its name (log rotation); safe from a signal handler.
void RequestListenerReopen();

// A count that grows as a run moves on: bytes taken from sockets, records written, each step of a
// stop done. It never grows with time alone, so that the service can tell a stop that makes progress
// from one that hangs. The listener adds to it; anyone may read it, from any thread.
inline std::atomic<uint64_t>& ListenerProgress() {
    static std::atomic<uint64_t> progress{0};
    return progress;
}
