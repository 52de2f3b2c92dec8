/*
 * Hands batches between the network thread and the decoding threads under one mutex. TakeFree or
 * WaitFree lends an empty batch from free_, Submit queues it filled, Pop takes the oldest, and
 * Recycle clears it and puts it back in free_. The batches the constructor made move between
 * free_, queued_ and the callers.
 */
#include "host/message_batches.h"

void MessageBatch::Add(const std::string& from, const char* data, size_t size, int64_t receivedMicroseconds,
                       bool truncated) {
    // Consecutive messages from one sender share a source entry: from a, a, b, a the sources are
    // a, b, a, and the messages point at 0, 0, 1, 2.
    if (sources.empty() || sources.back() != from) {
        sources.push_back(from);
    }
    messages.push_back({bytes.size(), size, sources.size() - 1, receivedMicroseconds, truncated});
    bytes.append(data, size);
}

void MessageBatch::Clear() {
    bytes.clear();
    messages.clear();
    sources.clear();
}

BatchQueue::BatchQueue(size_t batches, std::function<void()> onSpace) : onSpace_(std::move(onSpace)) {
    for (size_t i = 0; i < batches; ++i) {
        free_.push_back(std::unique_ptr<MessageBatch>(new MessageBatch));
    }
}

std::unique_ptr<MessageBatch> BatchQueue::TakeFree() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) {
        networkWaiting_ = true;
        return nullptr;
    }
    std::unique_ptr<MessageBatch> batch = std::move(free_.back());
    free_.pop_back();
    return batch;
}

std::unique_ptr<MessageBatch> BatchQueue::WaitFree() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return !free_.empty(); });
    std::unique_ptr<MessageBatch> batch = std::move(free_.back());
    free_.pop_back();
    return batch;
}

void BatchQueue::Submit(std::unique_ptr<MessageBatch> batch) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(std::move(batch));
    }
    filled_.notify_one();
}

void BatchQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    filled_.notify_one();
}

bool BatchQueue::ConsumerWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return consumerWaiting_;
}

std::unique_ptr<MessageBatch> BatchQueue::Pop(std::chrono::steady_clock::time_point deadline, bool* closed) {
    std::unique_lock<std::mutex> lock(mutex_);
    *closed = false;
    // This is a loop, so a spurious wakeup waits again. After Close, the batches still queued are
    // handed out before the null with *closed.
    while (queuedHead_ == queued_.size()) {
        if (closed_) {
            *closed = true;
            return nullptr;
        }
        consumerWaiting_ = true;
        const bool timedOut = filled_.wait_until(lock, deadline) == std::cv_status::timeout;
        consumerWaiting_ = false;
        // A timeout that raced with a Submit still returns that batch.
        if (timedOut && queuedHead_ == queued_.size()) {
            *closed = closed_;
            return nullptr;
        }
    }
    // The oldest batch is taken by index instead of erasing the vector's front. Once all are
    // taken, for example head 3 of 3, the vector is emptied and the index reset.
    std::unique_ptr<MessageBatch> batch = std::move(queued_[queuedHead_++]);
    if (queuedHead_ == queued_.size()) {
        queued_.clear();
        queuedHead_ = 0;
    }
    return batch;
}

void BatchQueue::Recycle(std::unique_ptr<MessageBatch> batch) {
    batch->Clear();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(batch));
        wake = networkWaiting_;
        networkWaiting_ = false;
    }
    freed_.notify_one();
    // onSpace_ runs after the mutex is released, so it may call back into the queue. It runs once
    // per shortage that TakeFree found, since the flag was cleared under the lock.
    if (wake && onSpace_) {
        onSpace_();
    }
}
