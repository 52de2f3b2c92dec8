// The listener's UDP sockets: a datagram is a message. Each wake-up also takes the datagrams already
// waiting (a bounded number, so that the connections get their turn). While no batch has room the
// sockets are not read and datagrams wait in the system's buffer; while the output cannot take
// records, they are read and counted as dropped instead, so that the loss is known.
#pragma once

// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>

#include "host/listen/listen_options.h"
#include "host/network/batch_filler.h"
#include "host/network/network_counters.h"
#include "host/network/stop_drain.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UdpReceivers {
public:
    UdpReceivers(asio::io_context& io, const ListenOptions& options, BatchFiller* filler,
                 NetworkCounters* counters);
    UdpReceivers(const UdpReceivers&) = delete;
    UdpReceivers& operator=(const UdpReceivers&) = delete;
    ~UdpReceivers();

    // Binds a socket to `endpoint`; false with a message in *error. Adds "udp ADDR:PORT" to
    // *addresses, and what the system gave for --udp-buffer to *notes.
    bool Listen(const ListenEndpoint& endpoint, std::vector<std::string>* addresses,
                std::vector<std::string>* notes, std::string* error);
    // `outputFailing` answers whether the output cannot take records now.
    void Start(std::function<bool()> outputFailing);
    // The stop: every pending receive ends at once (one that had a datagram keeps it for the drain).
    void StopReading();
    std::vector<DrainSource*> DrainSources();
    // Sockets that the drain closed with datagrams still unread.
    size_t NotRead() const { return notRead_; }

private:
    class Receiver;

    void StartReceive(Receiver* receiver);
    void OnDatagram(Receiver* receiver, const asio::error_code& error, size_t size);
    // Takes the datagram held, then those waiting, while there is room; then receives again, or
    // queues for room (or, while the output fails, drops what comes, counted).
    void Continue(Receiver* receiver);
    void TakeDatagram(Receiver* receiver, size_t size);

    asio::io_context& io_;
    const ListenOptions& options_;
    BatchFiller* filler_;
    NetworkCounters* counters_;
    std::function<bool()> outputFailing_;
    bool stopped_ = false;
    size_t notRead_ = 0;
    std::vector<std::unique_ptr<Receiver>> receivers_;
};
