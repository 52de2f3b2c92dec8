/*
 * Runs the listener's decoding on its own thread. Start launches Run and waits until the module
 * has opened or failed. Run then decodes each popped batch into one record buffer, which goes to
 * the output at kOutputBlock bytes, at the flush deadline, before a reopen and when the queue
 * closes. After a write or reopen failure, batches are still drained but their records are
 * dropped.
 */
#include "host/record_decoding.h"

#include "host/decoder_module.h"
#include "host/host_platform.h"
#include "host/listen_platform.h"
#include "host/syslog_pri.h"
#include "host/utf8_conversion.h"

#include <cstdio>

namespace {

// The buffer is written once it holds at least this many bytes (256 KiB), without waiting for the
// flush deadline.
constexpr size_t kOutputBlock = 256 * 1024;

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

} // namespace

RecordDecoding::RecordDecoding(const ListenOptions& options, BatchQueue* queue, RecordOutput* output,
                               std::function<bool()> takeReopenRequest, std::function<void()> onOutputFailed)
    : options_(options), queue_(queue), output_(output), takeReopenRequest_(std::move(takeReopenRequest)),
      onOutputFailed_(std::move(onOutputFailed)) {}

RecordDecoding::~RecordDecoding() {
    Join();
}

bool RecordDecoding::Start() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(startMutex_);
    started_.wait(lock, [this] { return startAnswered_; });
    if (moduleFailed_) {
        lock.unlock();
        // Run skips DecodeAll when the module failed, so this join does not wait for the queue to
        // close.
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
    // Kept apart from ready, which later also means the module opened, so EndDecodingThread runs
    // exactly when BeginDecodingThread succeeded.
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
        // moduleFailed_ is set before this flag, under the same lock, so Start reads the final
        // answer once its wait ends.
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
        if (takeReopenRequest_()) {
            std::string error;
            // What came before the request belongs to the file as it was.
            if (WriteOut(&records) && !outputFailed_ && !output_->Reopen(&error)) {
                Complain(error);
                outputFailed_ = true;
                onOutputFailed_();
            }
        }
        // Woken at least this often, so that a reopen request is seen while nothing arrives.
        const Clock::time_point now = Clock::now();
        const Clock::time_point wakeBy = std::min(flushBy, now + kFlushInterval);
        bool closed = false;
        std::unique_ptr<MessageBatch> batch = queue_->Pop(wakeBy, &closed);
        if (batch != nullptr) {
            // After an output failure, batches are still popped and recycled so the queue keeps
            // draining, but nothing is decoded.
            if (!outputFailed_) {
                DecodeBatch(decoder, *batch, &records);
            }
            queue_->Recycle(std::move(batch));
            // The deadline starts with the first record after a write, so a record waits at most
            // about kFlushInterval.
            if (flushBy == Clock::time_point::max() && !records.empty()) {
                flushBy = Clock::now() + kFlushInterval;
            }
        }
        if (closed || records.size() >= kOutputBlock || Clock::now() >= flushBy) {
            WriteOut(&records);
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
    // size_t(-1) matches no source index, so the first message sets info.from. Later messages from
    // the same source reuse it.
    size_t source = size_t(-1);
    for (const ReceivedMessage& received : batch.messages) {
        if (received.source != source) {
            source = received.source;
            info.from = batch.sources[source];
        }
        const char* data = batch.bytes.data() + received.offset;
        // The PRI prefix (pri.length bytes) is cut from the text. A negative pri later means no
        // PRI in the record.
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

bool RecordDecoding::WriteOut(std::string* records) {
    // With nothing to write, or after a failure, the buffer is still emptied. The result tells
    // DecodeAll whether a reopen may follow.
    if (records->empty() || outputFailed_) {
        records->clear();
        return !outputFailed_;
    }
    std::string error;
    const bool written = output_->Write(*records, &error);
    records->clear();
    if (!written) {
        Complain(error);
        // Set before the callback and checked by every later write and reopen, so onOutputFailed_
        // runs only once.
        outputFailed_ = true;
        onOutputFailed_();
    }
    return written;
}
