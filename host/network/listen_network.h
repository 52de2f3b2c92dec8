// The listener's network thread: the UDP sockets and TCP acceptors of the command line, every open
// connection, framing, and the hand-over of received messages to the decoding thread in batches. One
// thread waits on all sockets (epoll on Linux, I/O completion ports on Windows); no thread per
// connection. When no batch is free, reading stops until the decoding thread gives one back.
#pragma once

#include "host/listen/listen_options.h"
#include "host/listen/message_batches.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct NetworkCounters {
    uint64_t tcpMessages = 0;
    uint64_t udpMessages = 0;
    uint64_t truncated = 0;
    uint64_t framingErrors = 0;
    uint64_t refusedConnections = 0;
    uint64_t droppedByAllow = 0; // datagrams and connections
    // Datagrams read and not kept while the output failed; not among udpMessages.
    uint64_t datagramsDroppedWhileOutputFailed = 0;
    // Connections whose bytes were left unread at the stop's deadline.
    uint64_t notReadAtStop = 0;
};

class ListenNetwork {
public:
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

    // Receives until `stopRequested` answers true (asked every few milliseconds), then stops accepting,
    // takes what the open connections and sockets already hold (for 10 seconds at most), closes
    // everything and hands the last batch over. The queue is closed when this returns.
    void Run(const std::function<bool()>& stopRequested);

    // Called from any thread: the decoding thread gave a batch back.
    void OnBatchFree();
    // Called from any thread: the decoding thread has nothing to do; the batch being filled goes now.
    void OnDecoderIdle();

    const NetworkCounters& Counters() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
