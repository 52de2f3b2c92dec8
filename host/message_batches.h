// Received messages on their way from the network thread to the decoding thread, in batches: a
// fixed number of batches goes round, so a slow decoder stops the network thread from reading
// (back-pressure) instead of letting memory grow.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ReceivedMessage {
    size_t offset; // in MessageBatch::bytes
    size_t size;
    size_t source; // index in MessageBatch::sources
    int64_t receivedMicroseconds;
    bool truncated;
};

struct MessageBatch {
    // A batch takes messages while it holds less than this; one read may take it somewhat beyond.
    static constexpr size_t kFullBytes = 256 * 1024;
    static constexpr size_t kFullMessages = 4096;

    std::string bytes;
    std::vector<ReceivedMessage> messages;
    // "tcp 127.0.0.1:41234": one entry per run of messages from the same sender.
    std::vector<std::string> sources;

    bool Full() const { return bytes.size() >= kFullBytes || messages.size() >= kFullMessages; }
    void Add(const std::string& from, const char* data, size_t size, int64_t receivedMicroseconds,
             bool truncated);
    void Clear();
};

class BatchQueue {
public:
    // `onSpace` is called (on the decoding thread) when a batch comes back after TakeFree found none.
    BatchQueue(size_t batches, std::function<void()> onSpace);
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

    // Network side.
    // An empty batch, or null when every batch is full or being decoded (then onSpace follows).
    std::unique_ptr<MessageBatch> TakeFree();
    // The same, waiting for one; for the stop, when the network thread has nothing else to do.
    std::unique_ptr<MessageBatch> WaitFree();
    void Submit(std::unique_ptr<MessageBatch> batch);
    // No more batches will come.
    void Close();
    // True while the decoding thread waits for a batch: a batch then goes at once, however small.
    bool ConsumerWaiting() const;

    // Decoding side.
    // The next batch; null at `deadline`, or when the queue is closed and empty (*closed set).
    std::unique_ptr<MessageBatch> Pop(std::chrono::steady_clock::time_point deadline, bool* closed);
    void Recycle(std::unique_ptr<MessageBatch> batch);

private:
    mutable std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<MessageBatch>> free_;
    std::vector<std::unique_ptr<MessageBatch>> queued_; // oldest first
    size_t queuedHead_ = 0;
    bool closed_ = false;
    bool consumerWaiting_ = false;
    bool networkWaiting_ = false;
    std::function<void()> onSpace_;
};
