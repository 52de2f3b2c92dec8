#include "host/network/udp_receivers.h"

#include "host/network/sender_allowed.h"
#include "host/listen/listener.h"
#include "host/network/endpoint_text.h"

using asio::ip::udp;

namespace {

constexpr size_t kDatagramBuffer = 65536;
// The UDP sockets' receive buffer asked for without --udp-buffer.
constexpr size_t kDefaultUdpBuffer = 4 * 1024 * 1024;
// Datagrams read without waiting after each wake-up of a UDP socket.
constexpr size_t kDatagramsPerWakeUp = 64;
constexpr size_t kNoDatagram = size_t(-1);

} // namespace

class UdpReceivers::Receiver final : public DrainSource {
public:
    Receiver(UdpReceivers* owner, asio::io_context& io)
        : owner_(owner), socket(io), buffer(kDatagramBuffer) {}

    Read ReadOnce() override {
        if (held != kNoDatagram) {
            const size_t size = held;
            held = kNoDatagram;
            owner_->TakeDatagram(this, size);
            return Read::Bytes;
        }
        asio::error_code error;
        const size_t size = socket.receive_from(asio::buffer(buffer), sender, 0, error);
        if (error) {
            // Nothing waits (or an ICMP message about an earlier datagram, on Windows).
            return Read::Nothing;
        }
        owner_->TakeDatagram(this, size);
        return Read::Bytes;
    }
    bool CloseUnfinished(bool, bool) override {
        asio::error_code error;
        const bool unread = held != kNoDatagram || (socket.available(error) > 0 && !error);
        if (unread) {
            ++owner_->notRead_;
        }
        socket.close(error);
        return unread;
    }

    UdpReceivers* owner_;
    udp::socket socket;
    std::vector<char> buffer;
    udp::endpoint sender;
    // A datagram received while no batch had room, taken when one has.
    size_t held = kNoDatagram;
    // The last sender seen, its text and whether --allow takes it: most datagrams come in runs.
    udp::endpoint lastSender;
    std::string from;
    bool allowed = false;
};

UdpReceivers::UdpReceivers(asio::io_context& io, const ListenOptions& options, BatchFiller* filler,
                           NetworkCounters* counters)
    : io_(io), options_(options), filler_(filler), counters_(counters) {}

UdpReceivers::~UdpReceivers() = default;

bool UdpReceivers::Listen(const ListenEndpoint& endpoint, std::vector<std::string>* addresses,
                          std::vector<std::string>* notes, std::string* error) {
    asio::error_code failure;
    const udp::endpoint local(asio::ip::make_address(endpoint.address), endpoint.port);
    auto fail = [&](const char* step) {
        *error = std::string("cannot ") + step + " udp " + EndpointText(local.address(), local.port()) +
                 ": " + SocketErrorWords(failure);
        return false;
    };
    std::unique_ptr<Receiver> receiver(new Receiver(this, io_));
    udp::socket& socket = receiver->socket;
    socket.open(local.protocol(), failure);
    if (failure) {
        return fail("open a socket for");
    }
    if (local.address().is_v6()) {
        // An IPv6 socket takes only IPv6: IPv4 senders reach only the IPv4 addresses named.
        socket.set_option(asio::ip::v6_only(true), failure);
        if (failure) {
            return fail("set IPv6 only on");
        }
    }
    if (options_.udpBuffer != 0) {
        socket.set_option(udp::socket::receive_buffer_size(int(options_.udpBuffer)), failure);
        if (failure) {
            return fail("set the receive buffer of");
        }
    } else {
        // A burst waits there while the decoders catch up; the system may give less (Linux:
        // net.core.rmem_max), which is no failure.
        asio::error_code ignored;
        socket.set_option(udp::socket::receive_buffer_size(int(kDefaultUdpBuffer)), ignored);
    }
    socket.bind(local, failure);
    if (failure) {
        return fail("listen on");
    }
    const udp::endpoint bound = socket.local_endpoint(failure);
    if (failure) {
        return fail("read the address of");
    }
    addresses->push_back("udp " + EndpointText(bound.address(), bound.port()));
    if (options_.udpBuffer != 0) {
        udp::socket::receive_buffer_size given;
        socket.get_option(given, failure);
        notes->push_back(addresses->back() + ": receive buffer " +
                         (failure ? std::string("unknown") : std::to_string(given.value()) + " bytes") +
                         " (asked for " + std::to_string(options_.udpBuffer) + ")");
    }
    // Reads after a wake-up return at once when nothing more waits.
    socket.non_blocking(true, failure);
    if (failure) {
        return fail("set non-blocking mode on");
    }
    receivers_.push_back(std::move(receiver));
    return true;
}

void UdpReceivers::Start(std::function<bool()> outputFailing) {
    outputFailing_ = std::move(outputFailing);
    for (const auto& receiver : receivers_) {
        StartReceive(receiver.get());
    }
}

void UdpReceivers::StopReading() {
    stopped_ = true;
    asio::error_code ignored;
    for (const auto& receiver : receivers_) {
        receiver->socket.cancel(ignored);
    }
}

std::vector<DrainSource*> UdpReceivers::DrainSources() {
    std::vector<DrainSource*> sources;
    for (const auto& receiver : receivers_) {
        sources.push_back(receiver.get());
    }
    return sources;
}

void UdpReceivers::StartReceive(Receiver* receiver) {
    receiver->socket.async_receive_from(
        asio::buffer(receiver->buffer), receiver->sender,
        [this, receiver](const asio::error_code& error, size_t size) { OnDatagram(receiver, error, size); });
}

void UdpReceivers::OnDatagram(Receiver* receiver, const asio::error_code& error, size_t size) {
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
        return;
    }
    // Other errors (an ICMP message about an earlier datagram, on Windows) concern no datagram of ours.
    if (!error) {
        receiver->held = size;
    }
    if (stopped_) {
        // The drain takes the datagram held.
        return;
    }
    Continue(receiver);
}

void UdpReceivers::Continue(Receiver* receiver) {
    if (stopped_) {
        return;
    }
    if (!filler_->MakeRoom()) {
        if (!outputFailing_ || !outputFailing_()) {
            filler_->QueueForRoom([this, receiver] { Continue(receiver); });
            return;
        }
        // The output cannot take records: what comes now is lost either way, and so it is counted.
        asio::error_code error;
        for (size_t taken = 0; taken < kDatagramsPerWakeUp; ++taken) {
            if (receiver->held == kNoDatagram) {
                receiver->socket.receive_from(asio::buffer(receiver->buffer), receiver->sender, 0, error);
                if (error) {
                    break;
                }
            }
            receiver->held = kNoDatagram;
            ++counters_->datagramsDroppedWhileOutputFailed;
        }
        StartReceive(receiver);
        return;
    }
    if (receiver->held != kNoDatagram) {
        TakeDatagram(receiver, receiver->held);
        receiver->held = kNoDatagram;
    }
    // A fast sender fills the socket's buffer faster than one wake-up per datagram empties it: read
    // what is already there, a bounded number so the connections get their turn.
    for (size_t taken = 0; taken < kDatagramsPerWakeUp && filler_->MakeRoom(); ++taken) {
        asio::error_code error;
        const size_t size =
            receiver->socket.receive_from(asio::buffer(receiver->buffer), receiver->sender, 0, error);
        // Nothing more waits (or an error, which the next asynchronous receive reports).
        if (error) {
            break;
        }
        TakeDatagram(receiver, size);
    }
    filler_->AfterInput();
    if (filler_->MakeRoom()) {
        StartReceive(receiver);
    } else {
        filler_->QueueForRoom([this, receiver] { Continue(receiver); });
    }
}

void UdpReceivers::TakeDatagram(Receiver* receiver, size_t size) {
    ListenerProgress().fetch_add(size + 1, std::memory_order_relaxed);
    if (size == 0) {
        return;
    }
    if (receiver->from.empty() || receiver->sender != receiver->lastSender) {
        receiver->lastSender = receiver->sender;
        receiver->from = "udp " + EndpointText(receiver->sender.address(), receiver->sender.port());
        receiver->allowed = AddressAllowed(options_.allow, receiver->sender.address());
    }
    if (!receiver->allowed) {
        ++counters_->droppedByAllow;
        return;
    }
    const FramedMessage message = DatagramMessage(receiver->buffer.data(), size, options_.maxMessage);
    filler_->Take(filler_->SourceOf(receiver->from), message, NowMicroseconds(), &counters_->udpMessages,
                  counters_);
}
