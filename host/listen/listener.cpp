#include "host/listen/listener.h"

#include "host/network/listen_network.h"
#include "host/listen/listen_platform.h"
#include "host/listen/record_decoding.h"
#include "host/output/record_output.h"
#include "host/output/record_writer.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Plain flags: a signal handler may set them. Cleared when a run has taken them.
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_reopenRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from signal handlers");

// Enough batches that the decoding thread always has the next one while the network thread fills
// another; few enough that memory stays small when the output is slow.
constexpr size_t kBatches = 4;

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

void WriteCounters(const NetworkCounters& counters, uint64_t decodeFailures) {
    std::fprintf(stderr,
                 "rfc3164-host: messages: tcp %llu, udp %llu; truncated %llu; framing errors %llu; "
                 "refused connections %llu; dropped by --allow %llu; decode failures %llu\n",
                 static_cast<unsigned long long>(counters.tcpMessages),
                 static_cast<unsigned long long>(counters.udpMessages),
                 static_cast<unsigned long long>(counters.truncated),
                 static_cast<unsigned long long>(counters.framingErrors),
                 static_cast<unsigned long long>(counters.refusedConnections),
                 static_cast<unsigned long long>(counters.droppedByAllow),
                 static_cast<unsigned long long>(decodeFailures));
}

ListenOutcome Run(const ListenOptions& options, const std::function<void()>& onReady) {
    // Every connection is a file; the sockets, the output and the module a few more.
    AllowOpenFiles(options.maxConnections + options.udp.size() + options.tcp.size() + 64);
    ReturnLargeBlocksToTheSystem();
    RecordOutput output;
    std::string error;
    if (!output.Open(options.outputPath, &error)) {
        Complain(error);
        return ListenOutcome::OutputFailed;
    }
    ListenNetwork* network = nullptr;
    BatchQueue queue(
        kBatches, [&network] { network->OnBatchFree(); }, [&network] { network->OnDecoderIdle(); });
    ListenNetwork openNetwork(options, &queue);
    network = &openNetwork;
    if (!network->Open(&error)) {
        Complain(error);
        return ListenOutcome::AddressFailed;
    }
    std::atomic<bool> outputFailed{false};
    RecordWriter writer(
        &output, [] { return g_reopenRequested.exchange(false); }, [&outputFailed] { outputFailed = true; });
    writer.Start();
    const size_t decodingThreads = options.decodingThreads != 0
                                       ? options.decodingThreads
                                       : DefaultDecodingThreads(std::thread::hardware_concurrency());
    RecordDecoding decoding(options, &queue, &writer, decodingThreads);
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
    NetworkControls controls;
    controls.stopRequested = [&outputFailed] { return g_stopRequested.load() || outputFailed.load(); };
    network->Run(controls);
    decoding.Join();
    writer.Finish();
    if (!output.Close(&error) && !writer.Failed()) {
        Complain(error);
        outputFailed = true;
    }
    WriteCounters(network->Counters(), decoding.DecodeFailures());
    if (decoding.ModuleFailed()) {
        return ListenOutcome::ModuleFailed;
    }
    return outputFailed ? ListenOutcome::OutputFailed : ListenOutcome::Stopped;
}

} // namespace

ListenOutcome RunListener(const ListenOptions& options, const std::function<void()>& onReady) {
    ListenOutcome outcome = ListenOutcome::RuntimeFailed;
    try {
        outcome = Run(options, onReady);
    } catch (const std::exception& failure) {
        Complain(std::string("the listener failed: ") + failure.what());
    }
    // This run has taken the requests made so far.
    g_stopRequested = false;
    g_reopenRequested = false;
    return outcome;
}

void RequestListenerStop() {
    g_stopRequested = true;
}

void RequestListenerReopen() {
    g_reopenRequested = true;
}
