#include "host/listen/listener.h"

#include "host/network/listen_network.h"
#include "host/listen/listen_platform.h"
#include "host/listen/record_decoding.h"
#include "host/output/output_folders.h"
#include "host/output/output_template.h"
#include "host/output/record_output.h"
#include "host/output/templated_output.h"
#include "host/output/record_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

typedef std::chrono::steady_clock Clock;

// Plain atomics: a signal handler may change them. Cleared when a run has taken them.
std::atomic<int> g_stopRequests{0};
std::atomic<bool> g_reopenRequested{false};
// The same signal, for the network's TLS files.
std::atomic<bool> g_tlsReloadRequested{false};
// Set by the writer's thread when the output's reader has closed it.
std::atomic<bool> g_outputGone{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the stop requests are counted from signal handlers");

// Enough batches that the decoding thread always has the next one while the network thread fills
// another; few enough that memory stays small when the output is slow.
constexpr size_t kBatches = 4;
// How often the stop watch looks at the requests, which a signal handler can only count.
constexpr std::chrono::milliseconds kStopWatchPoll{50};

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

void WriteCounters(const NetworkCounters& counters, const FormatCounts& formats, uint64_t decodeFailures,
                   uint64_t notWritten) {
    std::fprintf(
        stderr,
        "rfc3164-host: messages: tcp %llu, udp %llu; formats: rfc5424 %llu, rfc3164 %llu, "
        "rfc3164 without a header %llu; truncated %llu; framing errors %llu; "
        "refused connections %llu; dropped by --allow %llu; decode failures %llu; dropped while "
        "the output failed %llu; not read at stop %llu; records not written %llu; tls %llu; tls "
        "handshake failures %llu\n",
        static_cast<unsigned long long>(counters.tcpMessages),
        static_cast<unsigned long long>(counters.udpMessages),
        static_cast<unsigned long long>(formats.rfc5424), static_cast<unsigned long long>(formats.rfc3164),
        static_cast<unsigned long long>(formats.rfc3164WithoutHeader),
        static_cast<unsigned long long>(counters.truncated),
        static_cast<unsigned long long>(counters.framingErrors),
        static_cast<unsigned long long>(counters.refusedConnections),
        static_cast<unsigned long long>(counters.droppedByAllow),
        static_cast<unsigned long long>(decodeFailures),
        static_cast<unsigned long long>(counters.datagramsDroppedWhileOutputFailed),
        static_cast<unsigned long long>(counters.notReadAtStop), static_cast<unsigned long long>(notWritten),
        static_cast<unsigned long long>(counters.tlsMessages),
        static_cast<unsigned long long>(counters.tlsHandshakeFailures));
}

// The output and its writer, which the end of a run may have to leave to the end of the process: a
// writer thread blocked in a write that never returns (a pipe that nobody reads) still uses both.
struct OutputSide {
    template <typename... Hooks>
    OutputSide(Hooks&&... hooks) : writer(&output, std::forward<Hooks>(hooks)...) {}
    // With placeholders in --output, the files it names take the place of the output.
    OutputTemplate outputTemplate;
    std::unique_ptr<TemplatedOutput> templated;
    RecordOutput output;
    RecordWriter writer; // last: it goes first
};

struct LeaveBlockedWriter {
    void operator()(OutputSide* side) const {
        if (side->writer.Finish()) {
            delete side;
        }
    }
};

// The stop's time limit for the output: the records have kListenerOutputTime to reach the output once
// the network has stopped, and never more than the network's drain time plus that from the first stop
// request (a drain that waits for the output ends so). Past that, or at once on a second request, the
// writer gives up.
class StopWatch {
public:
    explicit StopWatch(RecordWriter* writer) : writer_(writer), thread_([this] { Run(); }) {}
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    ~StopWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void NetworkStopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        networkStopped_ = Clock::now();
    }
    // Why the watch made the writer give up; empty when it did not.
    std::string Reason() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reason_;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        Clock::time_point giveUpAt = Clock::time_point::max();
        while (!ended_) {
            changed_.wait_for(lock, kStopWatchPoll);
            const Clock::time_point now = Clock::now();
            if (giveUpAt == Clock::time_point::max() && (g_stopRequests.load() > 0 || g_outputGone.load() ||
                                                         networkStopped_ != Clock::time_point())) {
                giveUpAt = now + ListenNetwork::kDrainTime + kListenerOutputTime;
                if (g_stopRequests.load() == 1) {
                    Complain("stopping; a second stop request ends the run at once");
                    std::fflush(stderr);
                }
            }
            if (networkStopped_ != Clock::time_point()) {
                giveUpAt = std::min(giveUpAt, networkStopped_ + kListenerOutputTime);
            }
            if (g_outputGone.load()) {
                return; // the writer has given up already
            }
            if (ListenerStopNow()) {
                reason_ = "a second stop request ended the run at once";
            } else if (now >= giveUpAt) {
                reason_ = "the stop's time for the output ran out";
            } else {
                continue;
            }
            lock.unlock();
            writer_->GiveUp();
            return;
        }
    }

    RecordWriter* writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    Clock::time_point networkStopped_;
    std::string reason_;
    std::thread thread_; // last: it starts once the rest is there
};

// Leaving the run early (an exception): the writer gives up, so that no decoding thread waits for it.
struct GiveUpOnEarlyExit {
    RecordWriter* writer;
    bool armed = true;
    ~GiveUpOnEarlyExit() {
        if (armed) {
            writer->GiveUp();
        }
    }
};

ListenOutcome Run(const ListenOptions& options, const std::function<void()>& onReady,
                  const std::function<void(const std::string&)>& onNotice) {
    // Every connection is a file; the sockets, the output's files and the module a few more.
    OutputTemplate outputTemplate;
    std::string error;
    if (!outputTemplate.Parse(options.outputPath, &error)) {
        Complain(error);
        return ListenOutcome::OutputFailed;
    }
    AllowOpenFiles(options.maxConnections + options.udp.size() + options.tcp.size() + options.tls.size() +
                   64 + (outputTemplate.IsPlain() ? 0 : options.maxOpenFiles));
    // A copy: a writer thread left blocked at the end may still say something after the run.
    auto say = [onNotice](const std::string& message) {
        Complain(message);
        std::fflush(stderr);
        if (onNotice) {
            onNotice(message);
        }
    };
    std::unique_ptr<OutputSide, LeaveBlockedWriter> outputSide(
        new OutputSide([] { return g_reopenRequested.exchange(false); }, say, [] { g_outputGone = true; }));
    RecordOutput& output = outputSide->output;
    RecordWriter& writer = outputSide->writer;
    outputSide->outputTemplate = outputTemplate;
    if (outputTemplate.IsPlain()) {
        if (!output.Open(options.outputPath, &error)) {
            Complain(error);
            return ListenOutcome::OutputFailed;
        }
    } else {
        // The files open as records come; the fixed folder is made now, so that a folder that cannot
        // be made is said at once.
        if (!CreateFoldersOf(outputTemplate.Folder(), &error)) {
            Complain(error);
            return ListenOutcome::OutputFailed;
        }
        outputSide->templated.reset(new TemplatedOutput(outputSide->outputTemplate, options.localTime,
                                                        options.maxOpenFiles, options.keepDays));
        writer.UseTemplate(outputSide->templated.get(), options.outputPath);
    }
    TemplatedOutput* templated = outputSide->templated.get();
    const std::string outputName = templated != nullptr ? options.outputPath : output.Name();
    ListenNetwork* network = nullptr;
    BatchQueue queue(
        kBatches, [&network] { network->OnBatchFree(); }, [&network] { network->OnDecoderIdle(); });
    ListenNetwork openNetwork(options, &queue);
    network = &openNetwork;
    if (!network->Open(&error)) {
        Complain(error);
        return ListenOutcome::AddressFailed;
    }
    writer.Start();
    const size_t decodingThreads = options.decodingThreads != 0
                                       ? options.decodingThreads
                                       : DefaultDecodingThreads(std::thread::hardware_concurrency());
    RecordDecoding decoding(options, &queue, &writer, decodingThreads,
                            templated != nullptr ? &outputSide->outputTemplate : nullptr);
    GiveUpOnEarlyExit giveUpOnEarlyExit{&writer};
    if (!decoding.Start()) {
        return ListenOutcome::ModuleFailed;
    }
    for (const std::string& note : network->Notes()) {
        std::fprintf(stderr, "rfc3164-host: %s\n", note.c_str());
    }
    for (const std::string& address : network->Addresses()) {
        std::fprintf(stderr, "listening on %s\n", address.c_str());
    }
    std::fflush(stderr);
    if (onReady) {
        onReady();
    }
    std::string giveUpReason;
    {
        StopWatch watch(&writer);
        NetworkControls controls;
        controls.stopRequested = [] { return g_stopRequests.load() > 0 || g_outputGone.load(); };
        controls.stopNow = [] { return ListenerStopNow(); };
        controls.outputFailing = [&writer] { return writer.OutputFailing(); };
        controls.tlsReloadRequested = [] { return g_tlsReloadRequested.exchange(false); };
        network->Run(controls);
        watch.NetworkStopped();
        // The decoding threads end once every batch is decoded and handed over (or dropped, once the
        // writer has given up); the writer, once everything is written or it gave up.
        decoding.Join();
        writer.Finish();
        giveUpReason = g_outputGone.load() ? "its reader has closed it" : watch.Reason();
    }
    giveUpOnEarlyExit.armed = false;
    bool outputFailed = g_outputGone.load();
    if (writer.Finish() && !(templated != nullptr ? templated->Close(&error) : output.Close(&error)) &&
        !writer.Failed()) {
        Complain(error);
        outputFailed = true;
    }
    // Every message taken from the network is one record; those that never reached the output whole
    // (still held at the end, or cut by a write that did not end) are counted here.
    const NetworkCounters& counters = network->Counters();
    const uint64_t received = counters.tcpMessages + counters.udpMessages + counters.tlsMessages;
    const uint64_t written = writer.RecordsWritten();
    const uint64_t notWritten = received > written ? received - written : 0;
    if (notWritten > 0) {
        Complain(std::to_string(notWritten) + (notWritten == 1 ? " record" : " records") +
                 " not written to " + outputName + (giveUpReason.empty() ? "" : ": " + giveUpReason));
        outputFailed = true;
    }
    WriteCounters(counters, decoding.Formats(), decoding.DecodeFailures(), notWritten);
    std::fflush(stderr);
    if (decoding.ModuleFailed()) {
        return ListenOutcome::ModuleFailed;
    }
    return outputFailed ? ListenOutcome::OutputFailed : ListenOutcome::Stopped;
}

} // namespace

ListenOutcome RunListener(const ListenOptions& options, const std::function<void()>& onReady,
                          const std::function<void(const std::string&)>& onNotice) {
    ListenOutcome outcome = ListenOutcome::RuntimeFailed;
    try {
        outcome = Run(options, onReady, onNotice);
    } catch (const std::exception& failure) {
        Complain(std::string("the listener failed: ") + failure.what());
    }
    // This run has taken the requests made so far.
    g_stopRequests = 0;
    g_reopenRequested = false;
    g_tlsReloadRequested = false;
    g_outputGone = false;
    return outcome;
}

void RequestListenerStop() {
    g_stopRequests.fetch_add(1);
}

bool ListenerStopNow() {
    return g_stopRequests.load() >= 2 || g_outputGone.load();
}

void RequestListenerReopen() {
    g_reopenRequested = true;
    g_tlsReloadRequested = true;
}
