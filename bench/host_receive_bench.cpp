// The listener's pure pieces per message: cutting a TCP stream into messages (LF and octet-counted
// framing, read in 64 KiB chunks as from a socket), the PRI, and the received record in each format.
// Items are messages.
#include "host/records/record_formats.h"
#include "host/network/syslog_framing.h"
#include "host/network/syslog_pri.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kMessages = 100000;
constexpr size_t kChunk = 64 * 1024;

const char* const kWireMessages[] = {
    "<34>Oct 11 22:14:15 mymachine su: 'su root' failed for lonvick on /dev/pts/8",
    "<13>Dec  3 07:01:44 gate01 sshd[4721]: Accepted publickey for ops from 192.0.2.17 port 52114 ssh2",
    "<190>Jan 30 23:59:59 web-02 nginx[911]: 198.51.100.4 - - \"GET /healthz HTTP/1.1\" 200 2",
};

std::string Stream(bool octetCounted) {
    std::string stream;
    for (int i = 0; i < kMessages; ++i) {
        const std::string message = kWireMessages[i % 3];
        stream += octetCounted ? std::to_string(message.size()) + " " + message : message + "\n";
    }
    return stream;
}

void Frame(benchmark::State& state, bool octetCounted) {
    const std::string stream = Stream(octetCounted);
    for (auto _ : state) {
        StreamFramer framer(65536);
        size_t messages = 0;
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            const size_t size = std::min(kChunk, stream.size() - at);
            framer.Feed(stream.data() + at, size, [&messages](const FramedMessage& m) {
                benchmark::DoNotOptimize(m.data);
                ++messages;
            });
        }
        if (messages != size_t(kMessages)) {
            state.SkipWithError("lost messages");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_FrameLineEnds(benchmark::State& state) {
    Frame(state, false);
}

void BM_FrameOctetCounted(benchmark::State& state) {
    Frame(state, true);
}

void BM_ParsePri(benchmark::State& state) {
    for (auto _ : state) {
        for (const char* message : kWireMessages) {
            benchmark::DoNotOptimize(ParsePri(message, 8));
        }
    }
    state.SetItemsProcessed(state.iterations() * 3);
}

// One record per message of a realistic size, appended to a block that is emptied as a writer would.
void ReceivedRecords(benchmark::State& state, RecordFormat format) {
    const Utf16String timestamp = u"Oct 11 22:14:15";
    const Utf16String hostName = u"mymachine";
    const Utf16String message = u"sshd[4721]: Accepted publickey for ops from 192.0.2.17 port 52114 ssh2";
    const DecodedFields fields{&timestamp, &hostName, &message};
    ReceivedInfo info{1797123723123456, "tcp 127.0.0.1:41234", 34, false};
    std::string out;
    out.reserve(kChunk + 4096);
    for (auto _ : state) {
        info.receivedMicroseconds += 3; // many records a second, as under load
        AppendReceivedRecord(format, info, fields, &out);
        if (out.size() >= kChunk) {
            out.clear();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReceivedRecordJson(benchmark::State& state) {
    ReceivedRecords(state, RecordFormat::JsonLines);
}

void BM_ReceivedRecordTsv(benchmark::State& state) {
    ReceivedRecords(state, RecordFormat::Tsv);
}

BENCHMARK(BM_FrameLineEnds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOctetCounted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePri);
BENCHMARK(BM_ReceivedRecordJson);
BENCHMARK(BM_ReceivedRecordTsv);

} // namespace
