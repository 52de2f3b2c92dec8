// The listener's decoding threads: each loads the module and creates its own decoder (the class is
// apartment-threaded: the thread that creates a decoder calls it), then turns whole batches of
// received messages into records (PRI stripped, text decoded) and hands each batch's records to the
// writer, which puts them in the order the batches were received. Each counts its records by format.
#pragma once

#include "host/listen/listen_options.h"
#include "host/listen/message_batches.h"
#include "host/output/output_template.h"
#include "host/output/record_writer.h"
#include "host/records/batch_records.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordDecoding {
public:
    // With `outputTemplate`, each record's file is worked out as it is made and handed to the writer
    // with its block.
    RecordDecoding(const ListenOptions& options, BatchQueue* queue, RecordWriter* writer, size_t threads,
                   const OutputTemplate* outputTemplate = nullptr);
    RecordDecoding(const RecordDecoding&) = delete;
    RecordDecoding& operator=(const RecordDecoding&) = delete;
    ~RecordDecoding();

    // Starts the threads and waits until each has created its decoder. False after a message on
    // standard error; the queue is then closed and every thread has ended.
    bool Start();
    // Waits for the threads, which end once the queue is closed and every batch is decoded; each
    // releases its decoder, and the module is unloaded once no thread holds a decoder.
    void Join();

    // After Join.
    bool ModuleFailed() const { return moduleFailed_; }
    uint64_t DecodeFailures() const { return decodeFailures_; }
    // The records made, by the format their message was read in.
    FormatCounts Formats() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return formats_;
    }

private:
    void Run();
    void DecodeAll(IMessageDecoder* decoder);

    const ListenOptions& options_;
    BatchQueue* queue_;
    RecordWriter* writer_;
    const size_t threadCount_;
    const OutputTemplate* outputTemplate_;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t answered_ = 0;  // threads that have tried to create their decoder
    size_t ready_ = 0;     // ... and did
    size_t released_ = 0;  // threads that have released their decoder at the end
    FormatCounts formats_; // of the threads that have ended

    std::atomic<bool> moduleFailed_{false};
    std::atomic<uint64_t> decodeFailures_{0};
};
