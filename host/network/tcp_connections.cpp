#include "host/network/tcp_connections.h"

#include "host/network/sender_allowed.h"
#include "host/listen/listener.h"
#include "host/network/endpoint_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using asio::ip::tcp;

namespace {

// A read takes at most this, and at least 64 KiB (see BatchFiller::ReadSize).
constexpr size_t kReadAhead = 512 * 1024;
// What a connection's TLS layer may hold between turns: a record's ciphertext read in part and one
// decrypted in part, each under 17 KiB.
constexpr size_t kTlsHeld = 64 * 1024;
// After a wait for a socket, the reads it takes at once while bytes are there, before the others'
// turn: fewer waits (each a system call, under Wine a round trip to its server) for a busy sender.
// The reads stop when the batches have no more room; the reader then queues behind those already
// waiting, so readers take turns as room comes back. (One read per turn while others waited halved
// the speed of four busy connections, for no fairness the queue does not give already.)
constexpr int kReadsPerTurn = 16;
// After a failed accept (no file descriptors left, say), the next try waits this long.
constexpr std::chrono::milliseconds kAcceptRetry{100};

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

} // namespace

struct TcpConnections::Acceptor {
    Acceptor(asio::io_context& io, TlsServer* server) : acceptor(io), retry(io), tls(server) {}
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    TlsServer* tls; // null: plain TCP
};

class TcpConnections::Connection final : public DrainSource {
public:
    Connection(TcpConnections* owner, tcp::socket s, std::string sender)
        : owner_(owner), socket(std::move(s)), framer(owner->options_.maxMessage), from(std::move(sender)),
          deadline(owner->io_) {}

    // The TLS layer may hold bytes that the socket no longer shows.
    bool Buffered() const {
        return tls && (SSL_pending(tls->native_handle()) > 0 || tls->next_layer().Holding() > 0);
    }

    Read ReadOnce() override {
        if (!owner_->Reserve(this)) {
            return Read::Held;
        }
        switch (owner_->ReadOnce(this)) {
        case ReadResult::Ended:
            return Read::Ended;
        case ReadResult::WouldBlock:
            owner_->Release(this);
            return Read::Nothing;
        case ReadResult::Bytes:
        case ReadResult::BytesEmptied:
            break;
        }
        owner_->Release(this);
        return Read::Bytes;
    }
    bool CloseUnfinished(bool canDeliver, bool cut) override {
        asio::error_code error;
        // A frame in progress that cannot be delivered is lost with the rest.
        const bool unread = (socket.available(error) > 0 && !error) || Buffered() ||
                            (!canDeliver && framer.BufferedBytes() > 0);
        if (unread) {
            ++owner_->notRead_;
        }
        owner_->Close(this, canDeliver, cut);
        return unread;
    }

    TcpConnections* owner_;
    tcp::socket socket;
    StreamFramer framer;
    std::string from;
    uint64_t framingErrorsSeen = 0;
    bool holdsFraming = false;
    std::list<std::unique_ptr<Connection>>::iterator self;
    // With TLS: the context its handshake began with (a reload leaves it), its TLS layer, and its
    // handshake's state.
    std::shared_ptr<asio::ssl::context> context;
    std::unique_ptr<asio::ssl::stream<TlsTurnReader<tcp::socket&>>> tls;
    TlsServer* server = nullptr;
    bool handshaking = false;
    bool timedOut = false;
    // A wait for bytes ended with this error; the bytes that came before it are read first.
    asio::error_code waitError;
    asio::steady_timer deadline;
    // Handlers of the handshake hold this weakly: a connection closed meanwhile is not touched.
    std::shared_ptr<char> alive = std::make_shared<char>();
};

TcpConnections::TcpConnections(asio::io_context& io, const ListenOptions& options, BatchFiller* filler,
                               NetworkCounters* counters)
    : io_(io), options_(options), filler_(filler), counters_(counters),
      holders_(FramingHolders(options.maxMessage)), readBuffer_(kReadAhead + kTlsHeld) {}

TcpConnections::~TcpConnections() = default;

size_t TcpConnections::FramingHolders(size_t maxMessage) {
    return std::max<size_t>(1, kFramingBudget / std::max<size_t>(maxMessage, 1));
}

bool TcpConnections::Listen(const ListenEndpoint& endpoint, TlsServer* tls,
                            std::vector<std::string>* addresses, std::string* error) {
    const std::string kind = tls != nullptr ? "tls " : "tcp ";
    asio::error_code failure;
    const tcp::endpoint local(asio::ip::make_address(endpoint.address), endpoint.port);
    auto fail = [&](const char* step) {
        *error = std::string("cannot ") + step + " " + kind + EndpointText(local.address(), local.port()) +
                 ": " + SocketErrorWords(failure);
        return false;
    };
    std::unique_ptr<Acceptor> listening(new Acceptor(io_, tls));
    tcp::acceptor& acceptor = listening->acceptor;
    acceptor.open(local.protocol(), failure);
    if (failure) {
        return fail("open a socket for");
    }
    if (local.address().is_v6()) {
        // An IPv6 socket takes only IPv6: IPv4 senders reach only the IPv4 addresses named.
        acceptor.set_option(asio::ip::v6_only(true), failure);
        if (failure) {
            return fail("set IPv6 only on");
        }
    }
#ifndef _WIN32
    // A restarted listener gets its port back while the last run's connections time out. (On
    // Windows the same option would let another program take the port away.)
    acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
    if (failure) {
        return fail("set address reuse on");
    }
#endif
    acceptor.bind(local, failure);
    if (!failure) {
        acceptor.listen(asio::socket_base::max_listen_connections, failure);
    }
    if (failure) {
        return fail("listen on");
    }
    const tcp::endpoint bound = acceptor.local_endpoint(failure);
    if (failure) {
        return fail("read the address of");
    }
    addresses->push_back(kind + EndpointText(bound.address(), bound.port()));
    acceptors_.push_back(std::move(listening));
    return true;
}

void TcpConnections::Start() {
    for (const auto& acceptor : acceptors_) {
        StartAccept(acceptor.get());
    }
}

void TcpConnections::StopReading() {
    stopped_ = true;
    asio::error_code ignored;
    for (const auto& acceptor : acceptors_) {
        acceptor->retry.cancel();
        acceptor->acceptor.close(ignored);
    }
    for (const auto& connection : connections_) {
        connection->socket.cancel(ignored);
        connection->deadline.cancel();
    }
    waitingForMemory_.clear();
}

std::vector<DrainSource*> TcpConnections::DrainSources() {
    std::vector<DrainSource*> sources;
    for (const auto& connection : connections_) {
        // One still in its handshake has sent no message yet; it is closed at the end.
        if (!connection->handshaking) {
            sources.push_back(connection.get());
        }
    }
    return sources;
}

void TcpConnections::StartAccept(Acceptor* acceptor) {
    acceptor->acceptor.async_accept([this, acceptor](const asio::error_code& error, tcp::socket socket) {
        OnAccept(acceptor, error, std::move(socket));
    });
}

void TcpConnections::OnAccept(Acceptor* acceptor, const asio::error_code& error, tcp::socket socket) {
    if (stopped_ || error == asio::error::operation_aborted) {
        return;
    }
    if (error) {
        if (!acceptFailureReported_) {
            // Once: it may repeat every retry while it lasts.
            acceptFailureReported_ = true;
            Complain("cannot accept a connection: " + SocketErrorWords(error) + "; trying again");
        }
        acceptor->retry.expires_after(kAcceptRetry);
        acceptor->retry.async_wait([this, acceptor](const asio::error_code& waited) {
            if (!waited && !stopped_) {
                StartAccept(acceptor);
            }
        });
        return;
    }
    asio::error_code failure;
    const tcp::endpoint remote = socket.remote_endpoint(failure);
    if (failure) {
        // Gone already.
    } else if (!AddressAllowed(options_.allow, remote.address())) {
        ++counters_->droppedByAllow;
    } else if (connections_.size() >= options_.maxConnections) {
        ++counters_->refusedConnections;
    } else {
        connections_.push_back(std::unique_ptr<Connection>(new Connection(
            this, std::move(socket),
            (acceptor->tls ? "tls " : "tcp ") + EndpointText(remote.address(), remote.port()))));
        Connection* connection = connections_.back().get();
        connection->self = std::prev(connections_.end());
        // For the reads without a wait; waits go through the asynchronous waits.
        connection->socket.non_blocking(true, failure);
        if (acceptor->tls) {
            connection->server = acceptor->tls;
            StartHandshake(connection);
        } else {
            Read(connection);
        }
    }
    if (socket.is_open()) {
        socket.close(failure);
    }
    StartAccept(acceptor);
}

void TcpConnections::StartHandshake(Connection* connection) {
    connection->handshaking = true;
    connection->deadline.expires_after(std::chrono::seconds(options_.tlsHandshakeSeconds));
    std::weak_ptr<char> alive = connection->alive;
    connection->deadline.async_wait([this, connection, alive](const asio::error_code& error) {
        if (error || stopped_ || alive.expired()) {
            return;
        }
        // The pending wait ends (aborted) and says it.
        connection->timedOut = true;
        asio::error_code ignored;
        connection->socket.cancel(ignored);
    });
    // The TLS layer and its buffers (some 80 KiB) are made when the first bytes come: a connection
    // that never starts its handshake costs only its socket until its deadline.
    WaitForHandshake(connection);
}

void TcpConnections::WaitForHandshake(Connection* connection) {
    std::weak_ptr<char> alive = connection->alive;
    connection->socket.async_wait(
        tcp::socket::wait_read, [this, connection, alive](const asio::error_code& waited) {
            if (stopped_ || alive.expired()) {
                return;
            }
            if (connection->timedOut) {
                HandshakeFailed(connection, "no handshake within " +
                                                std::to_string(options_.tlsHandshakeSeconds) +
                                                " s (--tls-handshake-timeout)");
            } else {
                connection->waitError = waited;
                Handshake(connection);
            }
        });
}

// The handshake goes on without waiting, as far as what came allows; then it waits for more.
void TcpConnections::Handshake(Connection* connection) {
    if (!connection->tls) {
        connection->context = connection->server->Context();
        connection->tls.reset(
            new asio::ssl::stream<TlsTurnReader<tcp::socket&>>(connection->socket, *connection->context));
    }
    asio::error_code error;
    connection->tls->handshake(asio::ssl::stream_base::server, error);
    if (error == asio::error::would_block) {
        if (connection->waitError) {
            HandshakeFailed(connection, SocketErrorWords(connection->waitError));
        } else {
            WaitForHandshake(connection);
        }
        return;
    }
    const std::string refused = connection->server->HandshakeRefusal(error, connection->tls->native_handle());
    if (!refused.empty()) {
        HandshakeFailed(connection, refused);
        return;
    }
    connection->handshaking = false;
    connection->deadline.cancel();
    Read(connection);
}

void TcpConnections::HandshakeFailed(Connection* connection, const std::string& reason) {
    ++counters_->tlsHandshakeFailures;
    Complain(connection->from + ": TLS handshake failed: " + reason + "; connection closed");
    Close(connection, false);
}

void TcpConnections::StartWait(Connection* connection) {
    connection->socket.async_wait(tcp::socket::wait_read, [this, connection](const asio::error_code& error) {
        OnReadable(connection, error);
    });
}

void TcpConnections::OnReadable(Connection* connection, const asio::error_code& error) {
    if (stopped_) {
        // The drain reads it from here on.
        return;
    }
    // A wait that ended with an error (the socket broke) still reads what came before it: on Windows
    // a reset (a sender that closes with our bytes unread, say) ends the wait while the sender's last
    // bytes are still there to read.
    connection->waitError = error;
    Read(connection);
}

void TcpConnections::Read(Connection* connection) {
    if (stopped_) {
        return;
    }
    if (!filler_->MakeRoom()) {
        filler_->QueueForRoom([this, connection] { Read(connection); });
        return;
    }
    if (!Reserve(connection)) {
        waitingForMemory_.push_back(connection);
        return;
    }
    bool emptied = false;
    for (int i = 0; i < kReadsPerTurn && !emptied; ++i) {
        const ReadResult result = ReadOnce(connection);
        if (result == ReadResult::Ended) {
            return;
        }
        if (result == ReadResult::WouldBlock || result == ReadResult::BytesEmptied) {
            emptied = true;
            break;
        }
        if (!filler_->MakeRoom()) {
            Release(connection);
            filler_->AfterInput();
            filler_->QueueForRoom([this, connection] { Read(connection); });
            return;
        }
    }
    Release(connection);
    filler_->AfterInput();
    if (connection->tls && !emptied) {
        // What its TLS layer holds already would wait for bytes that may never come: read on, in
        // turn after the others.
        asio::post(io_, [this, connection] { Read(connection); });
    } else if (emptied && connection->waitError) {
        // All that came before the socket broke is read; its frame in progress needs room.
        if (filler_->MakeRoom()) {
            End(connection);
        } else {
            filler_->QueueForRoom([this, connection] { End(connection); });
        }
    } else {
        StartWait(connection);
    }
}

TcpConnections::ReadResult TcpConnections::ReadOnce(Connection* connection) {
    asio::error_code error;
    const size_t most = filler_->ReadSize(kReadAhead);
    size_t size;
    if (connection->tls) {
        if (tlsReadBuffer_.empty()) {
            tlsReadBuffer_.resize(kReadAhead);
        }
        // What a turn decrypts is what it read plus what the TLS layer held from before (under
        // kTlsHeld), so it fits the read buffer. Like a plain read it takes the batch's whole room:
        // fewer reads a batch, each under Wine a round trip to its server.
        size = ReadTlsTurn(*connection->tls, tlsReadBuffer_.data(), most, readBuffer_.data(),
                           readBuffer_.size(), error);
    } else {
        size = connection->socket.read_some(asio::buffer(readBuffer_.data(), most), error);
        // A stream socket's read gives all it holds up to the size asked: a short one emptied it.
        if (!error && size < most) {
            error = asio::error::would_block;
        }
    }
    if (size > 0) {
        Frame(connection, readBuffer_.data(), size);
    }
    if (error == asio::error::would_block) {
        return size > 0 ? ReadResult::BytesEmptied : ReadResult::WouldBlock;
    }
    if (error) {
        End(connection);
        return ReadResult::Ended;
    }
    return ReadResult::Bytes;
}

void TcpConnections::Frame(Connection* connection, const char* data, size_t size) {
    ListenerProgress().fetch_add(size, std::memory_order_relaxed);
    filler_->TakeStream(&connection->framer, connection->from, data, size, NowMicroseconds(),
                        connection->tls ? &counters_->tlsMessages : &counters_->tcpMessages, counters_);
    const uint64_t errors = connection->framer.Errors();
    if (errors != connection->framingErrorsSeen) {
        if (connection->framingErrorsSeen == 0) {
            // Once per connection: a sender that gets its framing wrong gets it wrong every time.
            Complain(connection->from + ": " + connection->framer.ErrorText() +
                     "; the frame is read as a line, and so are later ones like it (not said again)");
        }
        counters_->framingErrors += errors - connection->framingErrorsSeen;
        connection->framingErrorsSeen = errors;
    }
}

void TcpConnections::End(Connection* connection) {
    Close(connection, true);
    filler_->AfterInput();
}

void TcpConnections::Close(Connection* connection, bool deliver, bool cut) {
    if (deliver) {
        filler_->TakeStreamEnd(&connection->framer, connection->from, cut, NowMicroseconds(),
                               connection->tls ? &counters_->tlsMessages : &counters_->tcpMessages,
                               counters_);
    }
    if (connection->holdsFraming) {
        GiveShareBack(connection);
    }
    asio::error_code ignored;
    connection->socket.close(ignored);
    connections_.erase(connection->self);
}

bool TcpConnections::Reserve(Connection* connection) {
    if (connection->holdsFraming) {
        return true;
    }
    if (holding_ >= holders_) {
        return false;
    }
    connection->holdsFraming = true;
    ++holding_;
    return true;
}

void TcpConnections::Release(Connection* connection) {
    // A connection that holds only the start of an ordinary message gives its share back: only one
    // inside a large message keeps it, so that ordinary senders never wait for each other.
    if (connection->holdsFraming && connection->framer.BufferedBytes() < kSmallHold) {
        GiveShareBack(connection);
    }
}

void TcpConnections::GiveShareBack(Connection* connection) {
    connection->holdsFraming = false;
    --holding_;
    // The connection that waited longest for a share reads next.
    if (!waitingForMemory_.empty() && !stopped_) {
        Connection* next = waitingForMemory_.front();
        waitingForMemory_.pop_front();
        asio::post(io_, [this, next] { Read(next); });
    }
}
