// A decoding thread of the listener, alone: batches of wire messages like the listener benchmark's
// payloads turned into JSON records through the module, as a program of the target platform (under
// Wine for the Windows builds). Beside the whole work on RFC 3164 messages, parts of it alone, so that
// a change shows where it saves: the PRI and the text converted to UTF-16 (as the decode command does
// it); the PRI and Decode; then all of it, with the record. Last, all of it on RFC 5424 messages with
// structured data, which the host reads itself. Runs are interleaved and the best of each is kept
// (run by hand).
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

// `count` wire messages of 150 to 300 bytes each, as senders put them on the wire: RFC 3164, or RFC 5424
// with two elements of structured data.
MessageBatch MakeBatch(size_t count, bool rfc5424) {
    MessageBatch batch;
    Random random{3164};
    char header[256];
    for (size_t i = 0; i < count; ++i) {
        if (rfc5424) {
            std::snprintf(
                header, sizeof header,
                "<%u>1 2026-%02u-%02uT%02u:%02u:%02u.%06u+00:00 host%03u %s %u ID%u [origin@32473 "
                "ip=\"192.0.2.%u\" software=\"bench\"][meta@32473 sequenceId=\"%zu\" sysUpTime=\"%u\"] ",
                random.Next(192), 1 + random.Next(12), 1 + random.Next(28), random.Next(24), random.Next(60),
                random.Next(60), random.Next(1000000), random.Next(500), kPrograms[random.Next(5)],
                1 + random.Next(65535), random.Next(100), random.Next(256), i, random.Next(1u << 20));
        } else {
            std::snprintf(
                header, sizeof header, "<%u>%s %2u %02u:%02u:%02u host%03u %s[%u]: ", random.Next(192),
                kMonths[random.Next(12)], 1 + random.Next(28), random.Next(24), random.Next(60),
                random.Next(60), random.Next(500), kPrograms[random.Next(6)], 1 + random.Next(65535));
        }
        std::string line = header;
        const size_t size = rfc5424 ? 30 + random.Next(80) : 120 + random.Next(140);
        const size_t until = rfc5424 ? line.size() + size : size + 40;
        while (line.size() < until) {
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

constexpr int kStages = 4;

struct Measured {
    Stage stages[kStages] = {{"PRI and the text in UTF-16"},
                             {"PRI and Decode"},
                             {"PRI, Decode, JSON record (all)"},
                             {"RFC 5424: PRI, read, JSON record"}};
    double recordBytes = 0; // per message, RFC 3164
    double rfc5424RecordBytes = 0;
    size_t checksum = 0;
    std::string error;
};

// One decoding thread's work: its own apartment, module and decoder, as in the listener.
void Measure(const Utf16String& modulePath, const MessageBatch& batch, const MessageBatch& rfc5424Batch,
             long runs, Measured* measured) {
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
                if (stage == 3) {
                    whole.Append(decoder, rfc5424Batch, &records);
                    measured->rfc5424RecordBytes = double(records.size()) / messages;
                } else if (stage == 2) {
                    whole.Append(decoder, batch, &records);
                    measured->recordBytes = double(records.size()) / messages;
                } else {
                    for (const ReceivedMessage& received : batch.messages) {
                        const char* data = batch.bytes.data() + received.offset;
                        const PriPrefix pri = ParsePri(data, received.size);
                        if (stage == 0) {
                            text.clear();
                            AppendUtf16FromUtf8(data + pri.length, received.size - pri.length, &text);
                            measured->checksum += text.size();
                        } else {
                            message.ResetReceivedUtf8(data + pri.length, received.size - pri.length);
                            VARIANT_BOOL handled;
                            decoder->Decode(&message, &handled);
                            measured->checksum += bool(message.FindFieldText(SyslogFieldMessage));
                        }
                    }
                }
                const double perMessage = (Seconds() - start) / messages;
                Stage& best = measured->stages[stage];
                best.best = perMessage < best.best ? perMessage : best.best;
            }
        }
        if (whole.DecodeFailures() != 0) {
            measured->error = "Decode failed";
        }
        if (whole.Formats().rfc5424 != size_t(runs) * rfc5424Batch.messages.size()) {
            measured->error = "RFC 5424 messages were not read as such";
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
    const MessageBatch batch = MakeBatch(MessageBatch::kFullMessages, false);
    const MessageBatch rfc5424Batch = MakeBatch(MessageBatch::kFullMessages, true);
    std::vector<Measured> measured{size_t(threads)};
    std::vector<std::thread> running;
    for (long i = 0; i < threads; ++i) {
        running.emplace_back(Measure, std::cref(modulePath), std::cref(batch), std::cref(rfc5424Batch), runs,
                             &measured[size_t(i)]);
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    std::printf(
        "%zu messages, %.0f bytes each on average, %.0f record bytes (RFC 5424: %.0f and %.0f); best of %ld "
        "runs on each of %ld thread(s) at once\n",
        batch.messages.size(), double(batch.bytes.size()) / double(batch.messages.size()),
        measured[0].recordBytes, double(rfc5424Batch.bytes.size()) / double(rfc5424Batch.messages.size()),
        measured[0].rfc5424RecordBytes, runs, threads);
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
