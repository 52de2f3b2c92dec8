// Decode beside a floor that does only the unavoidable work of a decoded message: GetRawText, three
// exact-size copies, three SetField calls and the frees, with none of the checks.
#include "bench/decode_floor.h"
#include "decoder/header_decoder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

typedef std::basic_string<OLECHAR> Text;

// 80 characters, as a typical line.
const Text kTypical =
    OLESTR("Oct 11 22:14:15 gate1.example.net sshd[4721]: Accepted publickey for ops port 22");
const Text kNotDecoded =
    OLESTR("<34>1 2003-10-11T22:14:15.003Z mymachine.example.com su - ID47 - BOM'su root' failed");

void BM_Decode(benchmark::State& state, const Text* line) {
    CountingMessage message(*line);
    VARIANT_BOOL handled;
    for (auto _ : state) {
        Decode(&message, &handled);
    }
    benchmark::DoNotOptimize(message.checksum);
    state.SetItemsProcessed(state.iterations());
}

// The unavoidable work for kTypical: the split points are known in advance.
void BM_Floor(benchmark::State& state) {
    CountingMessage counting(kTypical);
    // Called through the interface, as Decode must: the compiler may not see the object's type.
    ISyslogMessage* message = &counting;
    benchmark::DoNotOptimize(message);
    const UINT hostNameLength = UINT(kTypical.find(' ', 16) - 16);
    for (auto _ : state) {
        DecodeFloor(message, hostNameLength);
    }
    benchmark::DoNotOptimize(counting.checksum);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Floor);
BENCHMARK_CAPTURE(BM_Decode, typical_80, &kTypical);
BENCHMARK_CAPTURE(BM_Decode, not_decoded, &kNotDecoded);

} // namespace
