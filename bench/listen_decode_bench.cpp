// A decoding thread of the listener, alone: batches of wire messages like the listener benchmark's
// payload turned into JSON records through the module, as a program of the target platform (under
// Wine for the Windows builds). Beside the whole work, parts of it alone, so that a change shows where
// it saves: the PRI and the text converted to UTF-16 (as the decode command does it); the PRI and
// Decode; then all of it, with the record. Runs are interleaved and the best of each is kept (run by
// hand).
//
// listen_decode_bench [--module PATH] [--runs N] [--threads T]   (T decoding threads at once)
#include "host/records/batch_records.h"
#include "host/module/decoder_module.h"
#include "host/cli/host_platform.h"
#include "host/listen/listen_platform.h"
#include "host/network/syslog_pri.h"
#include "host/text/utf8_conversion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kPrograms[] = {"sshd", "systemd", "cron", "postfix/smtpd", "kernel", "nginx"};
const char* const kWords[] = {"connection", "from",     "user",  "session", "failed", "accepted",
                              "publickey",  "password", "root",  "admin",   "port",   "51234",
                              "192.0.2.17", "relay",    "queue", "message", "status", "sent",
                              "delivered",  "timeout",  "retry", "reload",  "signal", "stopping",
                              "notice",     "warning",  "error", "uid",     "0"};

// A small generator of our own, so that both builds measure the same messages.
struct Random {
    uint32_t state;
    uint32_t Next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

// `count` wire messages of 150 to 300 bytes each, as senders put them on the wire.
MessageBatch MakeBatch(size_t count) {
    MessageBatch batch;
    Random random{3164};
    char header[128];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(header, sizeof header, "<%u>%s %2u %02u:%02u:%02u host%03u %s[%u]: ", random.Next(192),
                      kMonths[random.Next(12)], 1 + random.Next(28), random.Next(24), random.Next(60),
                      random.Next(60), random.Next(500), kPrograms[random.Next(6)], 1 + random.Next(65535));
        std::string line = header;
        const size_t size = 120 + random.Next(140);
        while (line.size() < size + 40) {
            line += kWords[random.Next(sizeof kWords / sizeof kWords[0])];
            line += ' ';
        }
        line += "#" + std::to_string(i);
        batch.Add("tcp 127.0.0.1:41234", line.data(), line.size(), 1797123723123456 + int64_t(i), false);
    }
    return batch;
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Stage {
    const char* name;
    double best = 1e9; // seconds per message
};

constexpr int kStages = 3;

struct Measured {
    Stage stages[kStages] = {
        {"PRI and the text in UTF-16"}, {"PRI and Decode"}, {"PRI, Decode, JSON record (all)"}};
    double recordBytes = 0; // per message
    size_t checksum = 0;
    std::string error;
};

// One decoding thread's work: its own apartment, module and decoder, as in the listener.
void Measure(const Utf16String& modulePath, const MessageBatch& batch, long runs, Measured* measured) {
    if (!BeginDecodingThread(&measured->error)) {
        return;
    }
    DecoderModule module;
    if (module.Open(modulePath, &measured->error)) {
        IMessageDecoder* const decoder = module.Decoder();
        const double messages = double(batch.messages.size());
        BatchRecords whole(RecordFormat::JsonLines);
        SyslogMessage message;
        Utf16String text;
        std::string records;
        for (long run = 0; run < runs; ++run) {
            for (int stage = 0; stage < kStages; ++stage) {
                records.clear();
                const double start = Seconds();
                if (stage == 2) {
                    whole.Append(decoder, batch, &records);
                } else {
                    for (const ReceivedMessage& received : batch.messages) {
                        const char* data = batch.bytes.data() + received.offset;
                        const PriPrefix pri = ParsePri(data, received.size);
                        if (stage == 0) {
                            text.clear();
                            AppendUtf16FromUtf8(data + pri.length, received.size - pri.length, &text);
                            measured->checksum += text.size();
                        } else {
                            message.ResetUtf8(data + pri.length, received.size - pri.length);
                            VARIANT_BOOL handled;
                            decoder->Decode(&message, &handled);
                            measured->checksum += message.FindField(SyslogFieldMessage) != nullptr;
                        }
                    }
                }
                const double perMessage = (Seconds() - start) / messages;
                Stage& best = measured->stages[stage];
                best.best = perMessage < best.best ? perMessage : best.best;
            }
            measured->recordBytes = double(records.size()) / messages;
        }
        if (whole.DecodeFailures() != 0) {
            measured->error = "Decode failed";
        }
        module.ReleaseObjects();
        // Another thread may still hold a decoder, which keeps the module loaded: not a failure here.
        std::string ignored;
        module.Close(&ignored);
    }
    EndDecodingThread();
}

} // namespace

int main(int argc, char** argv) {
#ifdef RFC_MODULE_PATH
    Utf16String modulePath = Utf16FromUtf8(RFC_MODULE_PATH);
#else
    Utf16String modulePath = DefaultModulePath();
#endif
    long runs = 41;
    long threads = 1;
    const std::vector<std::string> args = Utf8Arguments(argc, argv);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--module" && i + 1 < args.size()) {
            modulePath = Utf16FromUtf8(args[++i]);
        } else if (args[i] == "--runs" && i + 1 < args.size()) {
            runs = std::strtol(args[++i].c_str(), nullptr, 10);
        } else if (args[i] == "--threads" && i + 1 < args.size()) {
            threads = std::max(1L, std::strtol(args[++i].c_str(), nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: listen_decode_bench [--module PATH] [--runs N] [--threads T]\n");
            return 2;
        }
    }
    const MessageBatch batch = MakeBatch(MessageBatch::kFullMessages);
    std::vector<Measured> measured{size_t(threads)};
    std::vector<std::thread> running;
    for (long i = 0; i < threads; ++i) {
        running.emplace_back(Measure, std::cref(modulePath), std::cref(batch), runs, &measured[size_t(i)]);
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    std::printf(
        "%zu messages, %.0f bytes each on average, %.0f record bytes; best of %ld runs on each of %ld "
        "thread(s) at once\n",
        batch.messages.size(), double(batch.bytes.size()) / double(batch.messages.size()),
        measured[0].recordBytes, runs, threads);
    for (int stage = 0; stage < kStages; ++stage) {
        double total = 0; // messages/s of all threads together
        for (const Measured& m : measured) {
            if (!m.error.empty()) {
                std::fprintf(stderr, "listen_decode_bench: %s\n", m.error.c_str());
                return 1;
            }
            total += 1 / m.stages[stage].best;
        }
        std::printf("%-32s %7.1f ns/message on the first thread, %10.0f messages/s in all\n",
                    measured[0].stages[stage].name, measured[0].stages[stage].best * 1e9, total);
    }
    return 0;
}
