// The listener's network thread: the UDP sockets and TCP connections of the command line, and the
// hand-over of received messages to the decoding threads in batches. One thread waits on all
// sockets (epoll on Linux, I/O completion ports on Windows); no thread per connection. When no batch
// is free, reading stops until the decoding threads give one back, and readers go on in turn.
#pragma once

#include "host/listen/listen_options.h"
#include "host/listen/message_batches.h"
#include "host/network/network_counters.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the run asks of the rest of the listener, from the network thread.
struct NetworkControls {
    // Asked every few milliseconds: the stop begins (it may come from a signal handler, which can
    // only set a flag).
    std::function<bool()> stopRequested;
    // The stop ends at once, without waiting for the drain (a second stop request).
    std::function<bool()> stopNow;
    // The output cannot take records now: datagrams that find no room are counted as dropped.
    std::function<bool()> outputFailing;
    // Asked with the stop: the TLS files are loaded again for new connections (SIGHUP).
    std::function<bool()> tlsReloadRequested;
};

class ListenNetwork {
public:
    // How long the stop takes what open connections and sockets already hold, at most.
    static constexpr std::chrono::seconds kDrainTime{10};

    ListenNetwork(const ListenOptions& options, BatchQueue* queue);
    ListenNetwork(const ListenNetwork&) = delete;
    ListenNetwork& operator=(const ListenNetwork&) = delete;
    ~ListenNetwork();

    // Opens and binds every socket of the options. False with a message in *error (nothing stays open).
    bool Open(std::string* error);
    // "tcp 127.0.0.1:40123" for each socket, in the order of the options (UDP first), with the ports
    // the system chose; after Open.
    std::vector<std::string> Addresses() const;
    // Lines about what the system gave for the options, such as the UDP receive buffer; after Open.
    std::vector<std::string> Notes() const;

    // Receives until `controls.stopRequested` answers true, then stops accepting and drains every
    // open connection and socket fairly (kDrainTime at most, less if `controls.stopNow`), says and
    // counts what was left unread, closes everything and hands the last batch over. The queue is
    // closed when this returns.
    void Run(const NetworkControls& controls);

    // Called from any thread: the decoding thread gave a batch back.
    void OnBatchFree();
    // Called from any thread: the decoding thread has nothing to do; the batch being filled goes now.
    void OnDecoderIdle();

    // After Run.
    const NetworkCounters& Counters() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
