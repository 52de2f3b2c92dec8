#include "host/listen/record_decoding.h"

#include "host/module/decoder_module.h"
#include "host/cli/host_platform.h"
#include "host/listen/listen_platform.h"
#include "host/text/utf8_conversion.h"

#include <chrono>
#include <cstdio>

namespace {

// A decoding thread's records and message object keep their storage from batch to batch, up to this.
constexpr size_t kKeptStorage = 4 * 1024 * 1024;

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

} // namespace

RecordDecoding::RecordDecoding(const ListenOptions& options, BatchQueue* queue, RecordWriter* writer,
                               size_t threads, const OutputTemplate* outputTemplate)
    : options_(options), queue_(queue), writer_(writer), threadCount_(threads < 1 ? 1 : threads),
      outputTemplate_(outputTemplate) {}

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
    BatchRecords batchRecords(options_.format);
    std::unique_ptr<RecordRouter> router;
    RoutedRecords routes;
    if (outputTemplate_ != nullptr) {
        router.reset(new RecordRouter(*outputTemplate_, options_.localTime));
        batchRecords.RouteTo(router.get(), &routes);
    }
    for (;;) {
        bool closed = false;
        std::unique_ptr<MessageBatch> batch =
            queue_->Pop(std::chrono::steady_clock::now() + std::chrono::seconds(10), &closed);
        if (batch == nullptr) {
            if (closed) {
                std::lock_guard<std::mutex> lock(mutex_);
                formats_ += batchRecords.Formats();
                return;
            }
            continue;
        }
        // Once the writer has given up the records are dropped; the batches still go round so that
        // the network thread can stop.
        if (!writer_->Failed()) {
            const uint64_t failuresBefore = batchRecords.DecodeFailures();
            batchRecords.Append(decoder, *batch, &records);
            const uint64_t failures = batchRecords.DecodeFailures() - failuresBefore;
            // One message for the whole listener; further failures are only counted.
            if (failures > 0 && decodeFailures_.fetch_add(failures) == 0) {
                Complain("Decode failed on a message from " + batchRecords.FirstFailureFrom() + ": " +
                         StatusText(batchRecords.FirstFailure()) +
                         " (its record has no decoded fields; further failures are only counted)");
            }
        }
        const uint64_t sequence = batch->sequence;
        queue_->Recycle(std::move(batch));
        writer_->Write(sequence, &records, router ? &routes : nullptr);
        // Storage that a large message grew goes back; ordinary batches keep theirs.
        bool released = batchRecords.ReleaseStorageBeyond(kKeptStorage);
        if (records.capacity() > kKeptStorage) {
            std::string().swap(records);
            released = true;
        }
        if (released) {
            ReturnFreedMemory();
        }
    }
}
