#include "host/record_decoding.h"

#include "host/decoder_module.h"
#include "host/host_platform.h"
#include "host/listen_platform.h"
#include "host/syslog_pri.h"
#include "host/utf8_conversion.h"

#include <chrono>
#include <cstdio>

namespace {

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

} // namespace

RecordDecoding::RecordDecoding(const ListenOptions& options, BatchQueue* queue, RecordWriter* writer,
                               size_t threads)
    : options_(options), queue_(queue), writer_(writer), threadCount_(threads < 1 ? 1 : threads) {}

RecordDecoding::~RecordDecoding() {
    // Left early (an exception of the network side): the threads wait for batches that will not come.
    queue_->Close();
    Join();
}

bool RecordDecoding::Start() {
    for (size_t i = 0; i < threadCount_; ++i) {
        threads_.emplace_back([this] { Run(); });
    }
    bool ready = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return answered_ == threadCount_; });
        ready = ready_ == threadCount_;
    }
    if (!ready) {
        // The threads that have a decoder wait for batches: none will come.
        queue_->Close();
        Join();
    }
    return ready;
}

void RecordDecoding::Join() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++answered_;
        if (ready) {
            ++ready_;
        } else if (!moduleFailed_.exchange(true)) {
            // One message, though every thread fails alike.
            Complain(error);
        }
    }
    changed_.notify_all();
    if (ready) {
        DecodeAll(module.Decoder());
        module.ReleaseObjects();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++released_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_ == ready_; });
        }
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
    std::string records;
    for (;;) {
        bool closed = false;
        std::unique_ptr<MessageBatch> batch =
            queue_->Pop(std::chrono::steady_clock::now() + std::chrono::seconds(10), &closed);
        if (batch == nullptr) {
            if (closed) {
                return;
            }
            continue;
        }
        // Once the output failed the records are dropped; the batches still go round so that the
        // network thread can stop.
        if (!writer_->Failed()) {
            DecodeBatch(decoder, *batch, &records);
        }
        const uint64_t sequence = batch->sequence;
        queue_->Recycle(std::move(batch));
        writer_->Write(sequence, &records);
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
