// The listener's TCP side, plain and with TLS: the listening sockets, and every open connection from
// accept to close. A TLS connection first does its handshake (with a deadline, without holding up
// the others), then is read like a plain one through its TLS layer.
// A connection has no buffer of its own: it waits for bytes without one (a zero-byte wait), then
// reads without waiting into the network thread's one buffer and frames what came at once, so an
// idle connection costs only its socket and framer. Reading stops while no batch has room (the
// connection queues for room behind the others), or while the framing memory of all connections is
// at its bound.
#pragma once

// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>

#include "host/listen/listen_options.h"
#include "host/network/batch_filler.h"
#include "host/network/network_counters.h"
#include "host/network/stop_drain.h"
#include "host/network/tls_server.h"
#include "host/network/tls_turn_reader.h"

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

class TcpConnections {
public:
    // Framing memory: a connection reads only while it holds a share of kFramingBudget, one
    // --max-message each; it keeps its share while its framer holds kSmallHold bytes or more of a
    // message, and gives it back otherwise. So the framers of all connections together hold at most
    // FramingHolders() x (--max-message + 1) + connections x kSmallHold bytes.
    static constexpr size_t kFramingBudget = size_t(64) * 1024 * 1024;
    static constexpr size_t kSmallHold = 64 * 1024;

    TcpConnections(asio::io_context& io, const ListenOptions& options, BatchFiller* filler,
                   NetworkCounters* counters);
    TcpConnections(const TcpConnections&) = delete;
    TcpConnections& operator=(const TcpConnections&) = delete;
    ~TcpConnections();

    // Listens on `endpoint`, with TLS when `tls` is given; false with a message in *error. Adds
    // "tcp ADDR:PORT" (or "tls ...") to *addresses.
    bool Listen(const ListenEndpoint& endpoint, TlsServer* tls, std::vector<std::string>* addresses,
                std::string* error);
    void Start();
    // The stop: no more accepts, no more waits (each pending one ends at once); the drain reads the
    // connections from here on.
    void StopReading();
    // Every open connection, for the drain; each closes itself when done.
    std::vector<DrainSource*> DrainSources();
    // Connections that the drain closed with bytes still unread.
    size_t NotRead() const { return notRead_; }

    // How many connections may hold part of a message at once, for a --max-message.
    static size_t FramingHolders(size_t maxMessage);

private:
    struct Acceptor;
    class Connection;

    void StartAccept(Acceptor* acceptor);
    void OnAccept(Acceptor* acceptor, const asio::error_code& error, asio::ip::tcp::socket socket);
    void StartHandshake(Connection* connection);
    // Waits for the sender's next handshake bytes (or the deadline).
    void WaitForHandshake(Connection* connection);
    void Handshake(Connection* connection);
    // A failed handshake: counted, said once, the connection closed.
    void HandshakeFailed(Connection* connection, const std::string& reason);
    void StartWait(Connection* connection);
    void OnReadable(Connection* connection, const asio::error_code& error);
    // Reads what the socket holds, without waiting, while there is room; then waits again, or
    // queues for room or for framing memory.
    void Read(Connection* connection);
    // One read; what it brought is framed and taken. False when the connection ended (it is gone).
    // BytesEmptied: bytes, and the read was short, so the socket held no more: the next read would only
    // say would_block (under Wine a round trip to its server), and a wait can begin at once.
    enum class ReadResult { Bytes, BytesEmptied, WouldBlock, Ended };
    ReadResult ReadOnce(Connection* connection);
    void Frame(Connection* connection, const char* data, size_t size);
    // The sender closed or the socket broke: its frame in progress is delivered, then it is closed.
    void End(Connection* connection);
    // Closes and forgets the connection; `deliver`: its frame in progress is taken first, marked
    // truncated when `cut` (the sender was still sending it).
    void Close(Connection* connection, bool deliver, bool cut = false);

    bool Reserve(Connection* connection);
    void Release(Connection* connection);
    // The connection's share goes back, and the next one waiting for a share reads.
    void GiveShareBack(Connection* connection);

    asio::io_context& io_;
    const ListenOptions& options_;
    BatchFiller* filler_;
    NetworkCounters* counters_;
    const size_t holders_;
    size_t holding_ = 0;
    size_t notRead_ = 0;
    bool stopped_ = false;
    bool acceptFailureReported_ = false;
    std::vector<std::unique_ptr<Acceptor>> acceptors_;
    std::list<std::unique_ptr<Connection>> connections_;
    // Connections waiting for a share of the framing memory, in the order they asked.
    std::deque<Connection*> waitingForMemory_;
    // For the reads without a wait; and, made at the first TLS read, for the ciphertext of a turn.
    std::vector<char> readBuffer_;
    std::vector<char> tlsReadBuffer_;
};
