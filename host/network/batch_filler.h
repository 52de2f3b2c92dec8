// The batch the network thread fills: room for what a read brings, the hand-over of batches to the
// decoding threads, and the readers that wait for room, resumed in turn when a batch comes back.
// Network thread only, but for the notices that the queue's callbacks post to it.
#pragma once

#include "host/listen/message_batches.h"
#include "host/network/network_counters.h"
#include "host/network/syslog_framing.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class BatchFiller {
public:
    explicit BatchFiller(BatchQueue* queue) : queue_(queue) {}
    BatchFiller(const BatchFiller&) = delete;
    BatchFiller& operator=(const BatchFiller&) = delete;

    // Takes the first batch; before anything is read.
    void Start() { current_ = queue_->TakeFree(); }

    // True when the current batch can take more; a full one is handed over and a free one taken
    // first, if there is one. A batch with less than 64 KiB of room left counts as full.
    bool MakeRoom();
    // The same, waiting for a free batch until `deadline`; for the stop, when there is nothing else
    // to do.
    bool WaitForRoom(std::chrono::steady_clock::time_point deadline);
    // Readers that found no room queue here; each is called once, in the order they queued, as room
    // comes back (one after another while there is room).
    void QueueForRoom(std::function<void()> resume) { waiting_.push_back(std::move(resume)); }
    bool ReadersWaiting() const { return !waiting_.empty(); }
    // The stop reads every source itself: queued readers are forgotten.
    void ForgetWaitingReaders() { waiting_.clear(); }

    // How much one read may take: the current batch's room, from 64 KiB to `most`, so that a batch
    // never grows much beyond full.
    size_t ReadSize(size_t most) const;

    // The current batch's index of the sender `from`, for the messages of one read.
    size_t SourceOf(const std::string& from) { return current_->Source(from); }
    // A message of sources[source]; there is room (MakeRoom answered true).
    void Take(size_t source, const FramedMessage& message, int64_t receivedMicroseconds, uint64_t* counter,
              NetworkCounters* counters);

    // Bytes read from one connection (decrypted, with TLS) through its framer: the messages they
    // complete go to the current batch, which has room, as from `from`, each counted in *counter.
    void TakeStream(StreamFramer* framer, const std::string& from, const char* data, size_t size,
                    int64_t receivedMicroseconds, uint64_t* counter, NetworkCounters* counters);
    // The connection ended: the frame in progress of its framer, if any, as in TakeStream; marked
    // truncated when `cut` (the stop ended it while the sender was still sending it).
    void TakeStreamEnd(StreamFramer* framer, const std::string& from, bool cut, int64_t receivedMicroseconds,
                       uint64_t* counter, NetworkCounters* counters);

    // After input: a waiting decoder gets what there is at once; a busy one gets full batches.
    void AfterInput();
    // The decoding threads have nothing to do: the batch being filled goes now, however small.
    void HandOver();
    // A batch came back: readers waiting for room go on, in turn.
    void Resume();
    // The last batch goes; no more will come.
    void Finish();

private:
    BatchQueue* queue_;
    std::unique_ptr<MessageBatch> current_;
    std::deque<std::function<void()>> waiting_;
};

// Microseconds since 1970-01-01 UTC: a message's time of arrival.
int64_t NowMicroseconds();
