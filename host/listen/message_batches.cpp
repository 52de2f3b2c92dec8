/*
 * Moves batches of received messages between the network thread and the decoding threads. A fixed
 * pool of empty batches is made up front. The network side takes one with TakeFree, or WaitFree at
 * a stop, fills it and submits it. Decoding threads pop batches in the order they were submitted,
 * then recycle each one, which clears it and puts it back in the pool. One mutex guards both lists
 * and every flag. `filled_` wakes the decoders and `freed_` wakes WaitFree. Both callbacks run
 * with the lock released.
 */
#include "host/listen/message_batches.h"

size_t MessageBatch::Source(const std::string& from) {
    // Only the last entry is compared, so a sender that comes back after another gets a new entry:
    // senders A, B, A give three entries.
    if (sources.empty() || sources.back() != from) {
        sources.push_back(from);
    }
    return sources.size() - 1;
}

void MessageBatch::Clear() {
    // `clear()` alone keeps capacity, so a batch that a large read pushed past twice kFullBytes
    // gets fresh storage instead.
    if (bytes.capacity() > 2 * kFullBytes) {
        std::string().swap(bytes);
    }
    bytes.clear();
    messages.clear();
    sources.clear();
}

BatchQueue::BatchQueue(size_t batches, std::function<void()> onSpace, std::function<void()> onIdle)
    : onSpace_(std::move(onSpace)), onIdle_(std::move(onIdle)) {
    for (size_t i = 0; i < batches; ++i) {
        free_.push_back(std::unique_ptr<MessageBatch>(new MessageBatch));
    }
}

std::unique_ptr<MessageBatch> BatchQueue::TakeFree() {
    std::lock_guard<ThreadMutex> lock(mutex_);
    if (free_.empty()) {
        // Remembered so that the next Recycle calls onSpace_ and the network side resumes.
        networkWaiting_ = true;
        return nullptr;
    }
    std::unique_ptr<MessageBatch> batch = std::move(free_.back());
    free_.pop_back();
    return batch;
}

std::unique_ptr<MessageBatch> BatchQueue::WaitFree(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<ThreadMutex> lock(mutex_);
    if (!freed_.wait_until(lock, deadline, [this] { return !free_.empty(); })) {
        return nullptr;
    }
    std::unique_ptr<MessageBatch> batch = std::move(free_.back());
    free_.pop_back();
    return batch;
}

void BatchQueue::Submit(std::unique_ptr<MessageBatch> batch) {
    {
        std::lock_guard<ThreadMutex> lock(mutex_);
        // Numbered under the lock, so sequence order is the order in queued_.
        batch->sequence = nextSequence_++;
        queued_.push_back(std::move(batch));
    }
    filled_.notify_one();
}

void BatchQueue::Close() {
    {
        std::lock_guard<ThreadMutex> lock(mutex_);
        closed_ = true;
    }
    filled_.notify_all();
}

bool BatchQueue::ConsumerWaiting() const {
    std::lock_guard<ThreadMutex> lock(mutex_);
    return consumersWaiting_ != 0;
}

std::unique_ptr<MessageBatch> BatchQueue::Pop(std::chrono::steady_clock::time_point deadline, bool* closed) {
    std::unique_lock<ThreadMutex> lock(mutex_);
    *closed = false;
    // A loop, because a wait can end early or another decoder can take the batch first.
    while (queuedHead_ == queued_.size()) {
        if (closed_) {
            *closed = true;
            return nullptr;
        }
        // Called once per idle stretch, since idleAnnounced_ is reset only when a batch is popped.
        // The lock is dropped around the call and the queue is checked again, because the callback
        // can lead to a Submit.
        if (!idleAnnounced_ && onIdle_) {
            idleAnnounced_ = true;
            lock.unlock();
            onIdle_();
            lock.lock();
            continue;
        }
        ++consumersWaiting_;
        const bool timedOut = filled_.wait_until(lock, deadline) == std::cv_status::timeout;
        --consumersWaiting_;
        // A timeout still takes a batch that arrived meanwhile. Otherwise it returns null, and
        // *closed reports whether the queue is closed.
        if (timedOut && queuedHead_ == queued_.size()) {
            *closed = closed_;
            return nullptr;
        }
    }
    idleAnnounced_ = false;
    std::unique_ptr<MessageBatch> batch = std::move(queued_[queuedHead_++]);
    // The head advances instead of erasing the front. Once every batch is taken, the vector is
    // emptied and the head goes back to 0.
    if (queuedHead_ == queued_.size()) {
        queued_.clear();
        queuedHead_ = 0;
    }
    return batch;
}

void BatchQueue::Recycle(std::unique_ptr<MessageBatch> batch) {
    // Cleared before the lock, so any memory is given back outside it.
    batch->Clear();
    bool wake = false;
    {
        std::lock_guard<ThreadMutex> lock(mutex_);
        free_.push_back(std::move(batch));
        wake = networkWaiting_;
        networkWaiting_ = false;
    }
    freed_.notify_one();
    if (wake && onSpace_) {
        onSpace_();
    }
}
