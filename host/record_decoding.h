// The listener's decoding thread: it loads the module and creates its own decoder, then turns each
// batch of received messages into records (PRI stripped, text decoded) and writes them out in large
// blocks, at least every kFlushInterval.
#pragma once

#include "host/listen_options.h"
#include "host/message_batches.h"
#include "host/record_output.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class RecordDecoding {
public:
    static constexpr std::chrono::milliseconds kFlushInterval{200};

    // `takeReopenRequest` answers (and clears) whether the output is to be reopened; `onOutputFailed`
    // is called once when the output cannot be written (the records that follow are dropped).
    RecordDecoding(const ListenOptions& options, BatchQueue* queue, RecordOutput* output,
                   std::function<bool()> takeReopenRequest, std::function<void()> onOutputFailed);
    RecordDecoding(const RecordDecoding&) = delete;
    RecordDecoding& operator=(const RecordDecoding&) = delete;
    ~RecordDecoding();

    // Starts the thread and waits until its decoder is created. False after a message on standard error.
    bool Start();
    // Waits for the thread, which ends once the queue is closed and every record is written.
    void Join();

    // After Join.
    bool OutputFailed() const { return outputFailed_; }
    bool ModuleFailed() const { return moduleFailed_; }
    uint64_t DecodeFailures() const { return decodeFailures_; }

private:
    void Run();
    void DecodeAll(IMessageDecoder* decoder);
    void DecodeBatch(IMessageDecoder* decoder, const MessageBatch& batch, std::string* records);
    bool WriteOut(std::string* records);

    const ListenOptions& options_;
    BatchQueue* queue_;
    RecordOutput* output_;
    std::function<bool()> takeReopenRequest_;
    std::function<void()> onOutputFailed_;
    std::thread thread_;

    std::mutex startMutex_;
    std::condition_variable started_;
    bool startAnswered_ = false;

    std::atomic<bool> moduleFailed_{false};
    bool outputFailed_ = false;
    uint64_t decodeFailures_ = 0;
};
