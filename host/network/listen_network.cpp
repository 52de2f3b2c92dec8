// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>

#include "host/network/listen_network.h"

#include "host/cli/error_text.h"
#include "host/network/syslog_framing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <thread>

using asio::ip::tcp;
using asio::ip::udp;

namespace {

// How often the run asks whether to stop; the stop request may come from a signal handler, which
// can only set a flag.
constexpr std::chrono::milliseconds kStopPoll{50};
// At the stop, how long the open connections' received bytes are taken, at most, before they are
// closed; a connection that has bytes waits for more while no byte comes for kDrainQuiet (bytes a
// sender had sent may still be on their way, held back by the receive window).
constexpr std::chrono::seconds kDrainTime{10};
constexpr std::chrono::milliseconds kDrainQuietStep{10};
constexpr int kDrainQuietSteps = 5;
// Connections have no buffer of their own: a wait until bytes are there, then reads without a wait
// into the network thread's one buffer, framed at once. Idle connections cost only their socket and
// framer, and a fast sender is read in large pieces (each read a system call, under Wine also a round
// trip to its server). A read takes at least kSmallestRead, at most kReadAhead.
constexpr size_t kSmallestRead = 64 * 1024;
constexpr size_t kReadAhead = 512 * 1024;
constexpr size_t kDatagramBuffer = 65536;
// The UDP sockets' receive buffer asked for without --udp-buffer.
constexpr size_t kDefaultUdpBuffer = 4 * 1024 * 1024;
// Datagrams read without waiting after each wake-up of a UDP socket.
constexpr size_t kDatagramsPerWakeUp = 64;
// After a wait for a socket, the reads it takes at once while bytes are there, before the others'
// turn: fewer waits (each a system call, under Wine a round trip to its server) for a busy sender.
constexpr int kReadsPerTurn = 16;
// After a failed accept (no file descriptors left, say), the next try waits this long.
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr size_t kNoSource = size_t(-1);

int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

std::string EndpointText(const asio::ip::address& address, unsigned short port) {
    const std::string text = address.to_string();
    return (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

bool Allowed(const std::vector<AllowedNetwork>& networks, const asio::ip::address& address) {
    if (address.is_v6()) {
        const asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
        return AddressAllowed(networks, true, bytes.data());
    }
    const asio::ip::address_v4::bytes_type bytes = address.to_v4().to_bytes();
    return AddressAllowed(networks, false, bytes.data());
}

// The system's codes in words with their names; Asio's own (end of file and the like) as Asio words them.
std::string ErrorText(const asio::error_code& error) {
    if (error.category() == asio::system_category()) {
        return SocketErrorText(error.value());
    }
    return error.message() + " (" + std::to_string(error.value()) + ")";
}

} // namespace

class ListenNetwork::Impl {
public:
    Impl(const ListenOptions& options, BatchQueue* queue)
        : options_(options), queue_(queue), stopTimer_(io_) {}

    bool Open(std::string* error);
    void Run(const std::function<bool()>& stopRequested);
    void OnBatchFree() {
        asio::post(io_, [this] { Resume(); });
    }
    void OnDecoderIdle() {
        asio::post(io_, [this] { HandOver(); });
    }

    std::vector<std::string> addresses_;
    std::vector<std::string> notes_;
    NetworkCounters counters_;

private:
    struct Connection {
        explicit Connection(tcp::socket s, size_t maxMessage) : socket(std::move(s)), framer(maxMessage) {}
        tcp::socket socket;
        StreamFramer framer;
        std::string from;
        // How the wait for bytes ended while no batch was free, taken when one is.
        asio::error_code pendingError;
        std::list<std::unique_ptr<Connection>>::iterator self;
    };
    struct UdpReceiver {
        explicit UdpReceiver(asio::io_context& io) : socket(io) {}
        udp::socket socket;
        std::vector<char> buffer;
        udp::endpoint sender;
        // The last sender seen, its text and whether --allow takes it: most datagrams come in runs.
        udp::endpoint lastSender;
        std::string from;
        bool allowed = false;
        size_t pending = 0;
        asio::error_code pendingError;
    };
    struct Acceptor {
        explicit Acceptor(asio::io_context& io) : acceptor(io), retry(io) {}
        tcp::acceptor acceptor;
        asio::steady_timer retry;
    };

    void ArmStopTimer();
    void BeginStop();

    // Batches.
    bool HasRoom() const { return current_ != nullptr && !current_->Full(); }
    bool EnsureRoom();
    void EnsureRoomWaiting();
    void AfterInput();
    void HandOver();
    void Resume();
    // A message of sources[source] of the current batch.
    void Take(size_t source, const FramedMessage& message, int64_t received, uint64_t* counter);
    // The current batch's index of the sender `from` (see MessageBatch::Source).
    size_t SourceOf(const std::string& from) { return current_->Source(from); }

    // TCP.
    void StartAccept(Acceptor* acceptor);
    void OnAccept(Acceptor* acceptor, const asio::error_code& error, tcp::socket socket);
    void StartRead(Connection* connection);
    void OnReadable(Connection* connection, const asio::error_code& error);
    void TakeRead(Connection* connection, const asio::error_code& error);
    bool ReadAhead(Connection* connection);
    // What a read may take: the current batch's room, from kSmallestRead to kReadAhead, so that a
    // batch never grows much beyond full.
    size_t ReadAheadSize() const;
    bool Frame(Connection* connection, const char* data, size_t size);
    // `active`: bytes came just before.
    void Drain(Connection* connection, bool active);
    void EndConnection(Connection* connection);
    void Close(Connection* connection);

    // UDP.
    void StartReceive(UdpReceiver* receiver);
    void OnDatagram(UdpReceiver* receiver, const asio::error_code& error, size_t size);
    void TakeDatagramResult(UdpReceiver* receiver, const asio::error_code& error, size_t size);
    void TakeDatagram(UdpReceiver* receiver, size_t size);
    void TakeWaitingDatagrams(UdpReceiver* receiver);
    void DrainDatagrams(UdpReceiver* receiver);

    const ListenOptions& options_;
    BatchQueue* queue_;
    asio::io_context io_{1};
    asio::steady_timer stopTimer_;
    std::function<bool()> stopRequested_;
    bool stopping_ = false;
    bool acceptFailureReported_ = false;
    std::chrono::steady_clock::time_point drainUntil_;

    std::vector<std::unique_ptr<UdpReceiver>> udp_;
    std::vector<std::unique_ptr<Acceptor>> acceptors_;
    std::list<std::unique_ptr<Connection>> connections_;
    // For the reads without a wait.
    std::vector<char> readAhead_ = std::vector<char>(kReadAhead);
    // Receivers that stopped reading because no batch was free, in the order they stopped.
    std::deque<std::function<void()>> waiting_;
    std::unique_ptr<MessageBatch> current_;
};

bool ListenNetwork::Impl::Open(std::string* error) {
    asio::error_code failure;
    auto fail = [&](const std::string& transport, const ListenEndpoint& endpoint, const char* step) {
        const asio::ip::address address = asio::ip::make_address(endpoint.address);
        *error = std::string("cannot ") + step + " " + transport + " " +
                 EndpointText(address, endpoint.port) + ": " + ErrorText(failure);
        udp_.clear();
        acceptors_.clear();
        addresses_.clear();
        notes_.clear();
        return false;
    };
    for (const ListenEndpoint& endpoint : options_.udp) {
        const udp::endpoint local(asio::ip::make_address(endpoint.address), endpoint.port);
        std::unique_ptr<UdpReceiver> receiver(new UdpReceiver(io_));
        udp::socket& socket = receiver->socket;
        socket.open(local.protocol(), failure);
        if (failure) {
            return fail("udp", endpoint, "open a socket for");
        }
        // An IPv6 socket takes only IPv6: IPv4 senders reach only the IPv4 addresses named.
        if (local.address().is_v6()) {
            socket.set_option(asio::ip::v6_only(true), failure);
        }
        if (failure) {
            return fail("udp", endpoint, "set IPv6 only on");
        }
        if (options_.udpBuffer != 0) {
            socket.set_option(udp::socket::receive_buffer_size(int(options_.udpBuffer)), failure);
            if (failure) {
                return fail("udp", endpoint, "set the receive buffer of");
            }
        } else {
            // A burst waits there while the decoders catch up; the system may give less (Linux:
            // net.core.rmem_max), which is no failure.
            asio::error_code ignored;
            socket.set_option(udp::socket::receive_buffer_size(int(kDefaultUdpBuffer)), ignored);
        }
        socket.bind(local, failure);
        if (failure) {
            return fail("udp", endpoint, "listen on");
        }
        const udp::endpoint bound = socket.local_endpoint(failure);
        if (failure) {
            return fail("udp", endpoint, "read the address of");
        }
        addresses_.push_back("udp " + EndpointText(bound.address(), bound.port()));
        if (options_.udpBuffer != 0) {
            udp::socket::receive_buffer_size given;
            socket.get_option(given, failure);
            notes_.push_back(addresses_.back() + ": receive buffer " +
                             (failure ? std::string("unknown") : std::to_string(given.value()) + " bytes") +
                             " (asked for " + std::to_string(options_.udpBuffer) + ")");
        }
        // Reads after a wake-up return at once when nothing more waits.
        socket.non_blocking(true, failure);
        if (failure) {
            return fail("udp", endpoint, "set non-blocking mode on");
        }
        receiver->buffer.resize(kDatagramBuffer);
        udp_.push_back(std::move(receiver));
    }
    for (const ListenEndpoint& endpoint : options_.tcp) {
        const tcp::endpoint local(asio::ip::make_address(endpoint.address), endpoint.port);
        std::unique_ptr<Acceptor> listening(new Acceptor(io_));
        tcp::acceptor& acceptor = listening->acceptor;
        acceptor.open(local.protocol(), failure);
        if (failure) {
            return fail("tcp", endpoint, "open a socket for");
        }
        if (local.address().is_v6()) {
            acceptor.set_option(asio::ip::v6_only(true), failure);
        }
        if (failure) {
            return fail("tcp", endpoint, "set IPv6 only on");
        }
#ifndef _WIN32
        // A restarted listener gets its port back while the last run's connections time out. (On
        // Windows the same option would let another program take the port away.)
        acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
        if (failure) {
            return fail("tcp", endpoint, "set address reuse on");
        }
#endif
        acceptor.bind(local, failure);
        if (!failure) {
            acceptor.listen(asio::socket_base::max_listen_connections, failure);
        }
        if (failure) {
            return fail("tcp", endpoint, "listen on");
        }
        const tcp::endpoint bound = acceptor.local_endpoint(failure);
        if (failure) {
            return fail("tcp", endpoint, "read the address of");
        }
        addresses_.push_back("tcp " + EndpointText(bound.address(), bound.port()));
        acceptors_.push_back(std::move(listening));
    }
    return true;
}

void ListenNetwork::Impl::Run(const std::function<bool()>& stopRequested) {
    stopRequested_ = stopRequested;
    current_ = queue_->TakeFree();
    for (const auto& receiver : udp_) {
        StartReceive(receiver.get());
    }
    for (const auto& acceptor : acceptors_) {
        StartAccept(acceptor.get());
    }
    ArmStopTimer();
    io_.run();
    if (current_ != nullptr && !current_->messages.empty()) {
        queue_->Submit(std::move(current_));
    }
    queue_->Close();
}

void ListenNetwork::Impl::ArmStopTimer() {
    stopTimer_.expires_after(kStopPoll);
    stopTimer_.async_wait([this](const asio::error_code& error) {
        if (error) {
            return;
        }
        if (stopRequested_()) {
            BeginStop();
        } else {
            // However the messages came, none waits here longer than this while the decoder waits.
            AfterInput();
            ArmStopTimer();
        }
    });
}

void ListenNetwork::Impl::BeginStop() {
    stopping_ = true;
    drainUntil_ = std::chrono::steady_clock::now() + kDrainTime;
    asio::error_code ignored;
    for (const auto& acceptor : acceptors_) {
        acceptor->retry.cancel();
        acceptor->acceptor.close(ignored);
    }
    // Each pending wait ends with operation_aborted (or as bytes came) and its connection is
    // drained then.
    for (const auto& connection : connections_) {
        connection->socket.cancel(ignored);
    }
    for (const auto& receiver : udp_) {
        receiver->socket.cancel(ignored);
    }
    while (!waiting_.empty()) {
        std::function<void()> resume = std::move(waiting_.front());
        waiting_.pop_front();
        resume();
    }
}

bool ListenNetwork::Impl::EnsureRoom() {
    if (current_ != nullptr && current_->Full()) {
        queue_->Submit(std::move(current_));
    }
    if (current_ == nullptr) {
        current_ = queue_->TakeFree();
    }
    return HasRoom();
}

void ListenNetwork::Impl::EnsureRoomWaiting() {
    if (EnsureRoom()) {
        return;
    }
    current_ = queue_->WaitFree();
}

void ListenNetwork::Impl::AfterInput() {
    // A waiting decoder gets what there is at once; a busy one gets full batches.
    if (current_ != nullptr && !current_->messages.empty() &&
        (current_->Full() || queue_->ConsumerWaiting())) {
        queue_->Submit(std::move(current_));
        current_ = queue_->TakeFree();
    }
}

void ListenNetwork::Impl::HandOver() {
    if (current_ != nullptr && !current_->messages.empty()) {
        queue_->Submit(std::move(current_));
        current_ = queue_->TakeFree();
        Resume();
    }
}

void ListenNetwork::Impl::Resume() {
    while (!waiting_.empty() && EnsureRoom()) {
        std::function<void()> resume = std::move(waiting_.front());
        waiting_.pop_front();
        resume();
    }
}

void ListenNetwork::Impl::Take(size_t source, const FramedMessage& message, int64_t received,
                               uint64_t* counter) {
    current_->Add(source, message.data, message.size, received, message.truncated);
    ++*counter;
    if (message.truncated) {
        ++counters_.truncated;
    }
}

void ListenNetwork::Impl::StartAccept(Acceptor* acceptor) {
    acceptor->acceptor.async_accept([this, acceptor](const asio::error_code& error, tcp::socket socket) {
        OnAccept(acceptor, error, std::move(socket));
    });
}

void ListenNetwork::Impl::OnAccept(Acceptor* acceptor, const asio::error_code& error, tcp::socket socket) {
    if (error) {
        if (stopping_ || error == asio::error::operation_aborted) {
            return;
        }
        if (!acceptFailureReported_) {
            // Once: it may repeat every retry while it lasts.
            acceptFailureReported_ = true;
            Complain("cannot accept a connection: " + ErrorText(error) + "; trying again");
        }
        acceptor->retry.expires_after(kAcceptRetry);
        acceptor->retry.async_wait([this, acceptor](const asio::error_code& waited) {
            if (!waited && !stopping_) {
                StartAccept(acceptor);
            }
        });
        return;
    }
    asio::error_code failure;
    const tcp::endpoint remote = socket.remote_endpoint(failure);
    if (failure) {
        // Gone already.
    } else if (!Allowed(options_.allow, remote.address())) {
        ++counters_.droppedByAllow;
    } else if (connections_.size() >= options_.maxConnections) {
        ++counters_.refusedConnections;
    } else {
        connections_.push_back(
            std::unique_ptr<Connection>(new Connection(std::move(socket), options_.maxMessage)));
        Connection* connection = connections_.back().get();
        connection->self = std::prev(connections_.end());
        connection->from = "tcp " + EndpointText(remote.address(), remote.port());
        // For the reads without a wait; waits go through the asynchronous waits.
        connection->socket.non_blocking(true, failure);
        if (stopping_) {
            Drain(connection, false);
        } else if (HasRoom()) {
            StartRead(connection);
        } else {
            waiting_.push_back([this, connection] { TakeRead(connection, asio::error_code()); });
        }
    }
    if (socket.is_open()) {
        socket.close(failure);
    }
    if (!stopping_) {
        StartAccept(acceptor);
    }
}

void ListenNetwork::Impl::StartRead(Connection* connection) {
    connection->socket.async_wait(tcp::socket::wait_read, [this, connection](const asio::error_code& error) {
        OnReadable(connection, error);
    });
}

void ListenNetwork::Impl::OnReadable(Connection* connection, const asio::error_code& error) {
    if (!stopping_ && !EnsureRoom()) {
        connection->pendingError = error;
        waiting_.push_back([this, connection] { TakeRead(connection, connection->pendingError); });
        return;
    }
    TakeRead(connection, error);
}

// There is room in the current batch, or the run is stopping (and room is waited for).
void ListenNetwork::Impl::TakeRead(Connection* connection, const asio::error_code& error) {
    if (stopping_) {
        EnsureRoomWaiting();
    }
    if (error && !(stopping_ && error == asio::error::operation_aborted)) {
        // The socket broke while it was waited for.
        EndConnection(connection);
        return;
    }
    if (stopping_) {
        Drain(connection, false);
        return;
    }
    if (!ReadAhead(connection)) {
        return;
    }
    AfterInput();
    if (EnsureRoom()) {
        StartRead(connection);
    } else {
        waiting_.push_back([this, connection] { TakeRead(connection, asio::error_code()); });
    }
}

// Reads what the socket already holds, without waiting. False when the connection ended.
bool ListenNetwork::Impl::ReadAhead(Connection* connection) {
    for (int i = 0; i < kReadsPerTurn && EnsureRoom(); ++i) {
        asio::error_code error;
        const size_t size =
            connection->socket.read_some(asio::buffer(readAhead_.data(), ReadAheadSize()), error);
        if (size > 0 && !Frame(connection, readAhead_.data(), size)) {
            return false;
        }
        if (error == asio::error::would_block) {
            return true;
        }
        if (error) {
            EndConnection(connection);
            return false;
        }
    }
    return true;
}

size_t ListenNetwork::Impl::ReadAheadSize() const {
    const size_t held = current_ != nullptr ? current_->bytes.size() : 0;
    const size_t room = held < MessageBatch::kFullBytes ? MessageBatch::kFullBytes - held : 0;
    return std::min(kReadAhead, std::max(kSmallestRead, room));
}

bool ListenNetwork::Impl::Frame(Connection* connection, const char* data, size_t size) {
    const int64_t received = NowMicroseconds();
    // One read's messages all go to the same batch: its sender is looked up once.
    size_t source = kNoSource;
    const bool framed = connection->framer.Feed(data, size, [&](const FramedMessage& message) {
        if (source == kNoSource) {
            source = SourceOf(connection->from);
        }
        Take(source, message, received, &counters_.tcpMessages);
    });
    if (!framed) {
        ++counters_.framingErrors;
        Complain(connection->from + ": " + connection->framer.ErrorText() + "; connection closed");
        Close(connection);
    }
    return framed;
}

// At the stop: takes what the connection's sender has sent, then ends it. An idle connection ends at
// once; one that brings bytes is read until it has been quiet for a moment.
void ListenNetwork::Impl::Drain(Connection* connection, bool active) {
    asio::error_code error;
    connection->socket.non_blocking(true, error);
    int quietSteps = 0;
    while (!error && std::chrono::steady_clock::now() < drainUntil_) {
        const size_t size =
            connection->socket.read_some(asio::buffer(readAhead_.data(), ReadAheadSize()), error);
        if (size > 0) {
            active = true;
            quietSteps = 0;
            EnsureRoomWaiting();
            if (!Frame(connection, readAhead_.data(), size)) {
                return;
            }
        } else if (error == asio::error::would_block && active && quietSteps < kDrainQuietSteps) {
            error.clear();
            ++quietSteps;
            std::this_thread::sleep_for(kDrainQuietStep);
        }
    }
    EnsureRoomWaiting();
    EndConnection(connection);
}

void ListenNetwork::Impl::EndConnection(Connection* connection) {
    const int64_t received = NowMicroseconds();
    connection->framer.Finish([&](const FramedMessage& message) {
        Take(SourceOf(connection->from), message, received, &counters_.tcpMessages);
    });
    Close(connection);
}

void ListenNetwork::Impl::Close(Connection* connection) {
    asio::error_code ignored;
    connection->socket.close(ignored);
    connections_.erase(connection->self);
    // Its last messages go to a waiting decoder now.
    AfterInput();
}

void ListenNetwork::Impl::StartReceive(UdpReceiver* receiver) {
    receiver->socket.async_receive_from(
        asio::buffer(receiver->buffer), receiver->sender,
        [this, receiver](const asio::error_code& error, size_t size) { OnDatagram(receiver, error, size); });
}

void ListenNetwork::Impl::OnDatagram(UdpReceiver* receiver, const asio::error_code& error, size_t size) {
    if (!stopping_ && !EnsureRoom()) {
        receiver->pending = size;
        receiver->pendingError = error;
        waiting_.push_back(
            [this, receiver] { TakeDatagramResult(receiver, receiver->pendingError, receiver->pending); });
        return;
    }
    TakeDatagramResult(receiver, error, size);
}

void ListenNetwork::Impl::TakeDatagramResult(UdpReceiver* receiver, const asio::error_code& error,
                                             size_t size) {
    if (stopping_) {
        EnsureRoomWaiting();
    }
    if (!error) {
        TakeDatagram(receiver, size);
        if (!stopping_) {
            TakeWaitingDatagrams(receiver);
        }
    }
    if (stopping_) {
        DrainDatagrams(receiver);
        return;
    }
    // Other errors (an ICMP message about an earlier datagram, on Windows) concern no datagram of ours.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
        return;
    }
    AfterInput();
    if (EnsureRoom()) {
        StartReceive(receiver);
    } else {
        receiver->pending = 0;
        receiver->pendingError = asio::error_code();
        waiting_.push_back([this, receiver] { TakeDatagramResult(receiver, asio::error_code(), 0); });
    }
}

void ListenNetwork::Impl::TakeDatagram(UdpReceiver* receiver, size_t size) {
    if (size == 0) {
        return;
    }
    if (receiver->from.empty() || receiver->sender != receiver->lastSender) {
        receiver->lastSender = receiver->sender;
        receiver->from = "udp " + EndpointText(receiver->sender.address(), receiver->sender.port());
        receiver->allowed = Allowed(options_.allow, receiver->sender.address());
    }
    if (!receiver->allowed) {
        ++counters_.droppedByAllow;
        return;
    }
    const FramedMessage message = DatagramMessage(receiver->buffer.data(), size, options_.maxMessage);
    Take(SourceOf(receiver->from), message, NowMicroseconds(), &counters_.udpMessages);
}

void ListenNetwork::Impl::TakeWaitingDatagrams(UdpReceiver* receiver) {
    // A fast sender fills the socket's buffer faster than one wake-up per datagram empties it: read
    // what is already there, a bounded number so the connections get their turn.
    asio::error_code error;
    for (size_t taken = 0; taken < kDatagramsPerWakeUp && EnsureRoom(); ++taken) {
        const size_t size =
            receiver->socket.receive_from(asio::buffer(receiver->buffer), receiver->sender, 0, error);
        // Nothing more waits (or an error, which the next asynchronous receive reports).
        if (error) {
            return;
        }
        TakeDatagram(receiver, size);
    }
}

void ListenNetwork::Impl::DrainDatagrams(UdpReceiver* receiver) {
    asio::error_code error;
    receiver->socket.non_blocking(true, error);
    while (!error && std::chrono::steady_clock::now() < drainUntil_) {
        const size_t size =
            receiver->socket.receive_from(asio::buffer(receiver->buffer), receiver->sender, 0, error);
        if (!error) {
            EnsureRoomWaiting();
            TakeDatagram(receiver, size);
        }
    }
    receiver->socket.close(error);
}

ListenNetwork::ListenNetwork(const ListenOptions& options, BatchQueue* queue)
    : impl_(new Impl(options, queue)) {}

ListenNetwork::~ListenNetwork() = default;

bool ListenNetwork::Open(std::string* error) {
    return impl_->Open(error);
}

std::vector<std::string> ListenNetwork::Addresses() const {
    return impl_->addresses_;
}

std::vector<std::string> ListenNetwork::Notes() const {
    return impl_->notes_;
}

void ListenNetwork::Run(const std::function<bool()>& stopRequested) {
    impl_->Run(stopRequested);
}

void ListenNetwork::OnBatchFree() {
    impl_->OnBatchFree();
}

void ListenNetwork::OnDecoderIdle() {
    impl_->OnDecoderIdle();
}

const NetworkCounters& ListenNetwork::Counters() const {
    return impl_->counters_;
}
