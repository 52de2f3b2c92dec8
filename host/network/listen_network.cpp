// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include <asio.hpp>

#include "host/network/listen_network.h"

#include "host/network/batch_filler.h"
#include "host/network/stop_drain.h"
#include "host/network/tcp_connections.h"
#include "host/network/tls_server.h"
#include "host/network/udp_receivers.h"

#include <algorithm>
#include <cstdio>

namespace {

// How often the run asks whether to stop.
constexpr std::chrono::milliseconds kStopPoll{50};

typedef std::chrono::steady_clock Clock;

} // namespace

// Holds all of the network state behind the public class; every handler runs on the one thread
// that calls io_.run in Run.
class ListenNetwork::Impl {
public:
    // Members are built in declaration order, so io_ and counters_ exist before tcp_, udp_ and
    // stopTimer_ take them.
    Impl(const ListenOptions& options, BatchQueue* queue)
        : options_(options), filler_(queue), tls_(options), tcp_(io_, options, &filler_, &counters_),
          udp_(io_, options, &filler_, &counters_), stopTimer_(io_) {}

    // UDP endpoints are opened first, then plain TCP, then TLS, which fixes the order of
    // addresses_; the TLS files are loaded only when there are TLS endpoints, and before any TLS
    // listener. The first failure returns false at once.
    bool Open(std::string* error) {
        for (const ListenEndpoint& endpoint : options_.udp) {
            if (!udp_.Listen(endpoint, &addresses_, &notes_, error)) {
                return false;
            }
        }
        for (const ListenEndpoint& endpoint : options_.tcp) {
            if (!tcp_.Listen(endpoint, nullptr, &addresses_, error)) {
                return false;
            }
        }
        if (!options_.tls.empty() && !tls_.Load(error)) {
            return false;
        }
        for (const ListenEndpoint& endpoint : options_.tls) {
            if (!tcp_.Listen(endpoint, &tls_, &addresses_, error)) {
                return false;
            }
        }
        return true;
    }

    void Run(const NetworkControls& controls) {
        // Copied before the timer is armed, because its handler reads controls_ on every tick.
        controls_ = controls;
        filler_.Start();
        udp_.Start(controls_.outputFailing);
        tcp_.Start();
        ArmStopTimer();
        // Ends once the stop has ended every wait (see BeginStop).
        io_.run();
        Drain();
        filler_.Finish();
    }

    void OnBatchFree() {
        // Posting moves the call onto the network thread, so filler_ is only ever touched by the
        // thread running io_.
        asio::post(io_, [this] { filler_.Resume(); });
    }
    void OnDecoderIdle() {
        asio::post(io_, [this] { filler_.HandOver(); });
    }

    std::vector<std::string> addresses_;
    std::vector<std::string> notes_;
    NetworkCounters counters_;

private:
    void ArmStopTimer() {
        stopTimer_.expires_after(kStopPoll);
        // Each tick re-arms the timer unless the stop began; without a re-arm the timer no longer
        // keeps io_.run busy. A cancelled wait returns without re-arming.
        stopTimer_.async_wait([this](const asio::error_code& error) {
            if (error) {
                return;
            }
            if (controls_.stopRequested()) {
                BeginStop();
            } else {
                // The reload callback may be left empty, so it is tested before it is called.
                if (controls_.tlsReloadRequested && controls_.tlsReloadRequested() && !options_.tls.empty()) {
                    ReloadTls();
                }
                // However the messages came, none waits here longer than this while a decoder waits.
                filler_.AfterInput();
                ArmStopTimer();
            }
        });
    }

    void ReloadTls() {
        std::string error;
        // On failure the context loaded before stays in use; either way one line goes to standard
        // error.
        if (tls_.Reload(&error)) {
            Say("TLS certificate, key and CA loaded again; new connections use them");
        } else {
            Say(error + "; new connections go on with the files loaded before");
        }
    }

    // Nothing new is started: the pending waits end (aborted) and the run's loop runs out of work.
    void BeginStop() {
        // Readers queued for room are forgotten first, so that none starts a read after the
        // sockets are cancelled.
        filler_.ForgetWaitingReaders();
        tcp_.StopReading();
        udp_.StopReading();
    }

    // The stop's one drain, over every connection and socket together.
    void Drain() {
        // TCP and UDP sources go into one list, so one drain shares the deadline fairly among all
        // of them.
        std::vector<DrainSource*> sources = tcp_.DrainSources();
        for (DrainSource* source : udp_.DrainSources()) {
            sources.push_back(source);
        }
        DrainLimits limits;
        // The deadline is counted from the moment the drain begins, kDrainTime (10 s) at most.
        limits.deadline = Clock::now() + kDrainTime;
        const auto stopNow = [this] { return controls_.stopNow && controls_.stopNow(); };
        // With 3 s left, room is awaited in 50 ms slices, so stopNow and the deadline are checked
        // between slices.
        const auto waitForRoom = [this, &stopNow](Clock::time_point deadline) {
            // In short waits, so that a second stop request ends it at once.
            while (!filler_.WaitForRoom(std::min(deadline, Clock::now() + kStopPoll))) {
                if (stopNow() || Clock::now() >= deadline) {
                    return false;
                }
            }
            return true;
        };
        // The total comes from DrainFairly; the two lines below split it by kind, using each
        // side's own count.
        counters_.notReadAtStop = DrainFairly(sources, limits, waitForRoom, stopNow);
        if (tcp_.NotRead() != 0) {
            Say("not read at stop: " + std::to_string(tcp_.NotRead()) + " connections");
        }
        if (udp_.NotRead() != 0) {
            Say("not read at stop: " + std::to_string(udp_.NotRead()) + " UDP sockets");
        }
    }

    static void Say(const std::string& message) {
        std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
    }

    // A reference: the options must outlive this object.
    const ListenOptions& options_;
    // The concurrency hint of 1 matches the single thread that runs it.
    asio::io_context io_{1};
    BatchFiller filler_;
    TlsServer tls_;
    TcpConnections tcp_;
    UdpReceivers udp_;
    asio::steady_timer stopTimer_;
    NetworkControls controls_;
};

ListenNetwork::ListenNetwork(const ListenOptions& options, BatchQueue* queue)
    : impl_(new Impl(options, queue)) {}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
ListenNetwork::~ListenNetwork() = default;

bool ListenNetwork::Open(std::string* error) {
    return impl_->Open(error);
}

std::vector<std::string> ListenNetwork::Addresses() const {
    // Returns a copy, which stays valid after this object is gone.
    return impl_->addresses_;
}

std::vector<std::string> ListenNetwork::Notes() const {
    return impl_->notes_;
}

void ListenNetwork::Run(const NetworkControls& controls) {
    impl_->Run(controls);
}

void ListenNetwork::OnBatchFree() {
    impl_->OnBatchFree();
}

void ListenNetwork::OnDecoderIdle() {
    impl_->OnDecoderIdle();
}

const NetworkCounters& ListenNetwork::Counters() const {
    // The reference points into impl_ and stays valid only while this object lives.
    return impl_->counters_;
}
