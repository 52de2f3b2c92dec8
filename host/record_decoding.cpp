#include "host/record_decoding.h"

#include "host/decoder_module.h"
#include "host/host_platform.h"
#include "host/listen_platform.h"
#include "host/syslog_pri.h"
#include "host/utf8_conversion.h"

#include <cstdio>

namespace {

constexpr size_t kOutputBlock = 256 * 1024;

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

} // namespace

RecordDecoding::RecordDecoding(const ListenOptions& options, BatchQueue* queue, RecordWriter* writer)
    : options_(options), queue_(queue), writer_(writer) {}

RecordDecoding::~RecordDecoding() {
    Join();
}

bool RecordDecoding::Start() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(startMutex_);
    started_.wait(lock, [this] { return startAnswered_; });
    if (moduleFailed_) {
        lock.unlock();
        Join();
        return false;
    }
    return true;
}

void RecordDecoding::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RecordDecoding::Run() {
    std::string error;
    DecoderModule module;
    bool ready = BeginDecodingThread(&error);
    const bool threadBegun = ready;
    if (ready) {
        const Utf16String modulePath =
            options_.modulePath.empty() ? DefaultModulePath() : Utf16FromUtf8(options_.modulePath);
        ready = options_.progId.empty() ? module.Open(modulePath, &error)
                                        : module.OpenByProgId(Utf16FromUtf8(options_.progId), &error);
    }
    if (!ready) {
        Complain(error);
        moduleFailed_ = true;
    }
    {
        std::lock_guard<std::mutex> lock(startMutex_);
        startAnswered_ = true;
    }
    started_.notify_all();
    if (ready) {
        DecodeAll(module.Decoder());
        if (!module.Close(&error)) {
            Complain(error);
            moduleFailed_ = true;
        }
    }
    if (threadBegun) {
        EndDecodingThread();
    }
}

void RecordDecoding::DecodeAll(IMessageDecoder* decoder) {
    typedef std::chrono::steady_clock Clock;
    std::string records;
    records.reserve(kOutputBlock + 64 * 1024);
    Clock::time_point flushBy = Clock::time_point::max();
    for (;;) {
        bool closed = false;
        // Nothing to flush: any wait will do (a far deadline, not the clock's end, which some
        // condition variables cannot take).
        const Clock::time_point wakeBy =
            flushBy != Clock::time_point::max() ? flushBy : Clock::now() + std::chrono::seconds(10);
        std::unique_ptr<MessageBatch> batch = queue_->Pop(wakeBy, &closed);
        if (batch != nullptr) {
            // Once the output failed the records are dropped; the batches still go round so that
            // the network thread can stop.
            if (!writer_->Failed()) {
                DecodeBatch(decoder, *batch, &records);
            }
            queue_->Recycle(std::move(batch));
            if (flushBy == Clock::time_point::max() && !records.empty()) {
                flushBy = Clock::now() + kFlushInterval;
            }
        }
        if (closed || records.size() >= kOutputBlock || Clock::now() >= flushBy) {
            writer_->Write(&records);
            flushBy = Clock::time_point::max();
        }
        if (closed) {
            return;
        }
    }
}

void RecordDecoding::DecodeBatch(IMessageDecoder* decoder, const MessageBatch& batch, std::string* records) {
    static const DecodedFields kNoFields = {nullptr, nullptr, nullptr};
    SyslogMessage message;
    Utf16String text;
    ReceivedInfo info;
    size_t source = size_t(-1);
    for (const ReceivedMessage& received : batch.messages) {
        if (received.source != source) {
            source = received.source;
            info.from = batch.sources[source];
        }
        const char* data = batch.bytes.data() + received.offset;
        const PriPrefix pri = ParsePri(data, received.size);
        info.receivedMicroseconds = received.receivedMicroseconds;
        info.pri = pri.pri;
        info.truncated = received.truncated;
        text.clear();
        AppendUtf16FromUtf8(data + pri.length, received.size - pri.length, &text);
        message.Reset(std::move(text));
        VARIANT_BOOL handled = VARIANT_FALSE;
        const HRESULT status = decoder->Decode(&message, &handled);
        if (FAILED(status)) {
            // The message still gets its record, without decoded fields.
            if (decodeFailures_++ == 0) {
                Complain("Decode failed on a message from " + info.from + ": " + StatusText(status) +
                         " (its record has no decoded fields; further failures are only counted)");
            }
            AppendReceivedRecord(options_.format, info, kNoFields, records);
            continue;
        }
        AppendReceivedRecord(options_.format, info, FieldsOf(message), records);
    }
}
