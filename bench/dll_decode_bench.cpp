// Decode as a host sees it: the module loaded by path, a decoder made through its class object, and
// one message object handed to Decode again and again. Beside it, in the same process and with the
// same system string functions, a floor that does only the unavoidable work of a decoded line:
// GetRawText, three exact-size copies, three SetField calls and the frees. Runs are interleaved and
// the best of each is kept; by default each run is shorter than a scheduler's time slice, so that on a
// busy machine the best runs are the ones that ran undisturbed. Beside the ratio of the bests, the
// median of each run's ratio to the floor's run just before it: it holds when the machine's speed
// drifts while the program runs.
//
// dll_decode_bench [--module PATH] [--runs N] [--messages M]
#include "bench/decode_floor.h"
#include "decoder/header_decoder.h"
#include "host/module/decoder_module.h"
#include "host/cli/host_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 80 characters, as a typical line.
const OLECHAR kTypicalLine[] =
    OLESTR("Oct 11 22:14:15 gate1.example.net sshd[4721]: Accepted publickey for ops port 22");

double Seconds() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

struct FloorWork {
    ISyslogMessage* message;
    UINT hostNameLength;
    void operator()() const { DecodeFloor(message, hostNameLength); }
};

struct ModuleDecodeWork {
    IMessageDecoder* decoder;
    ISyslogMessage* message;
    void operator()() const {
        VARIANT_BOOL handled;
        decoder->Decode(message, &handled);
    }
};

// Decode of the component linked into this program, on the scans a test control forces.
struct LinkedDecodeWork {
    ISyslogMessage* message;
    ScanPath path;
    void operator()() const {
        VARIANT_BOOL handled;
        Decode(message, &handled);
    }
};

// One timed candidate: a name, the work of one message and the best time per message seen so far.
struct Candidate {
    std::string name;
    void (*run)(const void* work, long messages);
    const void* work;
    ScanPath path; // forced before each run of linked-in work; Unchosen for the others
    double best = 1e9;
    std::vector<double> toFloor; // each run's time over the floor's in the same round
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Work> void RunMessages(const void* work, long messages) {
    const Work& w = *static_cast<const Work*>(work);
    for (long i = 0; i < messages; ++i) {
        w();
    }
}

long Argument(const std::vector<std::string>& args, size_t& i, long fallback) {
    if (i + 1 >= args.size()) {
        return fallback;
    }
    const long value = std::strtol(args[++i].c_str(), nullptr, 10);
    return value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv) {
    Utf16String modulePath = DefaultModulePath();
    long runs = 201;
    long messages = 20000;
    const std::vector<std::string> args = Utf8Arguments(argc, argv);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--module" && i + 1 < args.size()) {
            const std::string& path = args[++i];
            modulePath.assign(path.begin(), path.end());
        } else if (args[i] == "--runs") {
            runs = Argument(args, i, runs);
        } else if (args[i] == "--messages") {
            messages = Argument(args, i, messages);
        } else {
            std::fprintf(stderr, "usage: dll_decode_bench [--module PATH] [--runs N] [--messages M]\n");
            return 2;
        }
    }

    DecoderModule module;
    std::string error;
    if (!module.Open(modulePath, &error)) {
        std::fprintf(stderr, "dll_decode_bench: %s\n", error.c_str());
        return 1;
    }

    CountingMessage counting(kTypicalLine);
    // Called through the interface, as the module must: the compiler may not see the object's type.
    ISyslogMessage* volatile opaque = &counting;
    ISyslogMessage* message = opaque;
    const Utf16String line = kTypicalLine;
    const UINT hostNameLength = UINT(line.find(OLECHAR(' '), 16) - 16);

    const FloorWork floor{message, hostNameLength};
    const ModuleDecodeWork moduleDecode{module.Decoder(), message};
    const LinkedDecodeWork linkedPlain{message, ScanPath::Plain};
    const LinkedDecodeWork linkedVector{message, ScanPath::Vector};

    // The module must split the line as the floor does, or the comparison means nothing.
    counting.checksum = 0;
    floor();
    const UINT expected = counting.checksum;
    counting.checksum = 0;
    moduleDecode();
    if (counting.checksum != expected) {
        std::fprintf(stderr, "dll_decode_bench: the module's fields differ from the floor's\n");
        return 1;
    }

    std::vector<Candidate> candidates = {
        {"floor: GetRawText, 3 copies, 3 SetField, frees", RunMessages<FloorWork>, &floor,
         ScanPath::Unchosen},
        {"Decode through the module", RunMessages<ModuleDecodeWork>, &moduleDecode, ScanPath::Unchosen},
        {"Decode linked in, plain scans", RunMessages<LinkedDecodeWork>, &linkedPlain, ScanPath::Plain},
    };
    if (ScanPathAvailable(ScanPath::Vector)) {
        candidates.push_back({"Decode linked in, vector scans", RunMessages<LinkedDecodeWork>, &linkedVector,
                              ScanPath::Vector});
    }

    for (long run = 0; run < runs; ++run) {
        for (Candidate& c : candidates) {
            SetScanPath(c.path);
            const double start = Seconds();
            c.run(c.work, messages);
            const double perMessage = (Seconds() - start) / double(messages) * 1e9;
            if (perMessage < c.best) {
                c.best = perMessage;
            }
            c.toFloor.push_back(perMessage);
        }
        const double floorRun = candidates[0].toFloor.back();
        for (Candidate& c : candidates) {
            c.toFloor.back() /= floorRun;
        }
    }
    SetScanPath(ScanPath::Unchosen);

    std::printf("%u-character line, best of %ld runs of %ld messages, %d-bit process\n",
                unsigned(line.size()), runs, messages, int(sizeof(void*) * 8));
    const double floorBest = candidates[0].best;
    std::printf("%-50s %11s  %5s  %s\n", "", "best", "ratio", "median ratio of a round");
    for (const Candidate& c : candidates) {
        std::printf("%-50s %8.1f ns  %5.2fx  %5.2fx\n", c.name.c_str(), c.best, c.best / floorBest,
                    Median(c.toFloor));
    }
    return 0;
}
