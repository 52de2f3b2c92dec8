// Throughput of the host tool's decode loop (read UTF-8 lines, Decode through the loaded module,
// write JSON lines) on a large generated log, beside a floor whose decoder writes no field, and the
// whole tool as a process. Items are lines.
#include "host/decode/decode_stream.h"
#include "host/module/decoder_module.h"
#include "host/text/utf8_conversion.h"
#include "tests/uncounted_decoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kLines = 300000;

// A realistic mix: mostly decodable lines of many hosts and programs, some with a PRI part or a
// foreign format, a few empty or non-ASCII.
std::string GenerateLog() {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const hosts[] = {"gate01", "web-02", "db1", "mail.example.net", "core-sw1", "nas"};
    static const char* const programs[] = {"sshd[4721]",           "CRON[18823]", "nginx[911]",
                                           "postfix/smtpd[30112]", "kernel",      "systemd[1]"};
    static const char* const texts[] = {
        "Accepted publickey for ops from 192.0.2.17 port 52114 ssh2",
        "(root) CMD (command -v debian-sa1 > /dev/null && debian-sa1 1 1)",
        "198.51.100.4 - - \"GET /healthz HTTP/1.1\" 200 2 \"-\" \"kube-probe/1.27\"",
        "connect from unknown[203.0.113.9]",
        "eth0: Link is Up - 1Gbps/Full - flow control rx/tx",
        // "... — überprüft", spelled in UTF-8 bytes.
        "Started Daily apt upgrade and clean activities \xE2\x80\x94 \xC3\xBC"
        "berpr\xC3\xBC"
        "ft",
    };
    std::string log;
    log.reserve(size_t(kLines) * 100);
    char line[256];
    unsigned state = 12345;
    for (int i = 0; i < kLines; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned r = state >> 8;
        if (r % 50 == 0) {
            log += "\n";
            continue;
        }
        const char* prefix = r % 20 == 1 ? "<13>" : "";
        std::snprintf(line, sizeof line, "%s%s %2u %02u:%02u:%02u %s %s: %s\n", prefix, months[r % 12],
                      1 + r % 28, r % 24, r % 60, (r / 7) % 60, hosts[(r / 3) % 6], programs[(r / 5) % 6],
                      texts[(r / 11) % 6]);
        log += line;
    }
    return log;
}

// The generated log in a temporary file, made on first use and removed at exit.
char logPath[] = "/tmp/rfc3164-host-bench-XXXXXX";
bool logWritten = false;

const char* LogPath() {
    if (!logWritten) {
        const int fd = mkstemp(logPath);
        const std::string log = GenerateLog();
        if (fd < 0 || write(fd, log.data(), log.size()) != ssize_t(log.size())) {
            std::fprintf(stderr, "cannot write %s\n", logPath);
            std::exit(1);
        }
        close(fd);
        logWritten = true;
    }
    return logPath;
}

struct RemoveLogAtExit {
    ~RemoveLogAtExit() {
        if (logWritten) {
            std::remove(logPath);
        }
    }
} removeLogAtExit;

// Decodes the whole log once with `decoder`, writing to /dev/null.
void DecodeLog(benchmark::State& state, IMessageDecoder* decoder) {
    FILE* output = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        FILE* input = std::fopen(LogPath(), "rb");
        uint64_t lines = 0;
        const DecodeStreamResult result =
            DecodeStream(decoder, input, RecordFormat::JsonLines, output, &lines);
        std::fclose(input);
        if (result.status != StreamStatus::Done || lines != uint64_t(kLines)) {
            state.SkipWithError("decode loop failed");
            break;
        }
    }
    std::fclose(output);
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_HostDecodeLoop(benchmark::State& state) {
    DecoderModule module;
    std::string error;
    if (!module.Open(Utf16FromUtf8(RFC_MODULE_PATH), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    DecodeLog(state, module.Decoder());
    if (!module.Close(&error)) {
        state.SkipWithError(error.c_str());
    }
}

// Floor: the same reading and writing around a decoder that only reads the text.
class ReadingDecoder final : public UncountedDecoder {
public:
    HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage* message, VARIANT_BOOL* handled) override {
        BSTR text = nullptr;
        if (SUCCEEDED(message->GetRawText(&text))) {
            SysFreeString(text);
        }
        *handled = VARIANT_TRUE;
        return S_OK;
    }
};

void BM_FloorReadWriteOnly(benchmark::State& state) {
    ReadingDecoder decoder;
    DecodeLog(state, &decoder);
}

// The tool as a user runs it: process start, module loading and unloading included.
void BM_ToolProcess(benchmark::State& state) {
    const std::string command =
        std::string("'") + RFC_HOST_TOOL_PATH + "' decode '" + LogPath() + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the tool failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_FloorReadWriteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostDecodeLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
