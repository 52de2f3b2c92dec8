// Received messages on their way from the network thread to the decoding thread, in batches: a
// fixed number of batches goes round, so a slow decoder stops the network thread from reading
// (back-pressure) instead of letting memory grow.
#pragma once

#include "host/listen/thread_sync.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    static constexpr size_t kFullBytes = 512 * 1024;
    static constexpr size_t kFullMessages = 8192;

    // Given by Submit: batches are numbered from 0 in the order they were received, so that their
    // records are written in that order whichever decoding thread takes them.
    uint64_t sequence = 0;
    std::string bytes;
    std::vector<ReceivedMessage> messages;
    // "tcp 127.0.0.1:41234": one entry per run of messages from the same sender.
    std::vector<std::string> sources;

    bool Full() const { return bytes.size() >= kFullBytes || messages.size() >= kFullMessages; }
    // The index in `sources` for messages from `from`: the last entry when it is the same sender, else
    // a new one. Messages of one read share it, so that the sender is compared once per read.
    size_t Source(const std::string& from);
    // A message from sources[source], which is the last entry.
    void Add(size_t source, const char* data, size_t size, int64_t receivedMicroseconds, bool truncated) {
        messages.push_back({bytes.size(), size, source, receivedMicroseconds, truncated});
        bytes.append(data, size);
    }
    void Add(const std::string& from, const char* data, size_t size, int64_t receivedMicroseconds,
             bool truncated) {
        Add(Source(from), data, size, receivedMicroseconds, truncated);
    }
    // Empties the batch; memory that a large message took beyond a full batch's is given back.
    void Clear();
};

class BatchQueue {
public:
    // `onSpace` is called (on a decoding thread) when a batch comes back after TakeFree found none;
    // `onIdle` when a decoding thread finds no batch and starts waiting, so that the network thread
    // hands over the batch it is filling, however small.
    BatchQueue(size_t batches, std::function<void()> onSpace, std::function<void()> onIdle);
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

    // Network side.
    // An empty batch, or null when every batch is full or being decoded (then onSpace follows).
    std::unique_ptr<MessageBatch> TakeFree();
    // The same, waiting for one until `deadline` (null then); for the stop, when the network thread
    // has nothing else to do.
    std::unique_ptr<MessageBatch> WaitFree(std::chrono::steady_clock::time_point deadline);
    void Submit(std::unique_ptr<MessageBatch> batch);
    // No more batches will come.
    void Close();
    // True while a decoding thread waits for a batch: a batch then goes at once, however small.
    bool ConsumerWaiting() const;

    // Decoding side.
    // The next batch; null at `deadline`, or when the queue is closed and empty (*closed set).
    std::unique_ptr<MessageBatch> Pop(std::chrono::steady_clock::time_point deadline, bool* closed);
    void Recycle(std::unique_ptr<MessageBatch> batch);

private:
    mutable ThreadMutex mutex_;
    ThreadCondition filled_;
    ThreadCondition freed_;
    std::vector<std::unique_ptr<MessageBatch>> free_;
    std::vector<std::unique_ptr<MessageBatch>> queued_; // oldest first
    size_t queuedHead_ = 0;
    bool closed_ = false;
    uint64_t nextSequence_ = 0;
    size_t consumersWaiting_ = 0;
    bool networkWaiting_ = false;
    bool idleAnnounced_ = false;
    std::function<void()> onSpace_;
    std::function<void()> onIdle_;
};
