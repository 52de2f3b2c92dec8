#include "host/network/batch_filler.h"

#include <algorithm>

namespace {

constexpr size_t kSmallestRead = 64 * 1024;
constexpr size_t kNoSource = size_t(-1);

// Full, or with less room left than the smallest read. A read of a batch's whole room leaves the
// framer's partial message behind, so the batch ends a few hundred bytes short of full: a second read
// for those would cost as much as the first (under Wine three requests to its server) for little.
bool Filled(const MessageBatch& batch) {
    return batch.Full() || batch.bytes.size() > MessageBatch::kFullBytes - kSmallestRead;
}

} // namespace

int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool BatchFiller::MakeRoom() {
    if (current_ != nullptr && Filled(*current_)) {
        queue_->Submit(std::move(current_));
    }
    if (current_ == nullptr) {
        current_ = queue_->TakeFree();
    }
    return current_ != nullptr && !Filled(*current_);
}

bool BatchFiller::WaitForRoom(std::chrono::steady_clock::time_point deadline) {
    if (MakeRoom()) {
        return true;
    }
    current_ = queue_->WaitFree(deadline);
    return current_ != nullptr;
}

size_t BatchFiller::ReadSize(size_t most) const {
    const size_t held = current_ != nullptr ? current_->bytes.size() : 0;
    const size_t room = held < MessageBatch::kFullBytes ? MessageBatch::kFullBytes - held : 0;
    return std::min(most, std::max(kSmallestRead, room));
}

void BatchFiller::Take(size_t source, const FramedMessage& message, int64_t receivedMicroseconds,
                       uint64_t* counter, NetworkCounters* counters) {
    current_->Add(source, message.data, message.size, receivedMicroseconds, message.truncated);
    ++*counter;
    if (message.truncated) {
        ++counters->truncated;
    }
}

void BatchFiller::TakeStream(StreamFramer* framer, const std::string& from, const char* data, size_t size,
                             int64_t receivedMicroseconds, uint64_t* counter, NetworkCounters* counters) {
    // One read's messages all go to the same batch: its sender is looked up once.
    size_t source = kNoSource;
    framer->Feed(data, size, [&](const FramedMessage& message) {
        if (source == kNoSource) {
            source = SourceOf(from);
        }
        Take(source, message, receivedMicroseconds, counter, counters);
    });
}

void BatchFiller::TakeStreamEnd(StreamFramer* framer, const std::string& from, bool cut,
                                int64_t receivedMicroseconds, uint64_t* counter, NetworkCounters* counters) {
    framer->Finish([&](FramedMessage message) {
        message.truncated = message.truncated || cut;
        Take(SourceOf(from), message, receivedMicroseconds, counter, counters);
    });
}

void BatchFiller::AfterInput() {
    if (current_ != nullptr && !current_->messages.empty() &&
        (Filled(*current_) || queue_->ConsumerWaiting())) {
        queue_->Submit(std::move(current_));
        current_ = queue_->TakeFree();
    }
}

void BatchFiller::HandOver() {
    if (current_ != nullptr && !current_->messages.empty()) {
        queue_->Submit(std::move(current_));
        current_ = queue_->TakeFree();
        Resume();
    }
}

void BatchFiller::Resume() {
    while (!waiting_.empty() && MakeRoom()) {
        std::function<void()> resume = std::move(waiting_.front());
        waiting_.pop_front();
        resume();
    }
}

void BatchFiller::Finish() {
    waiting_.clear();
    if (current_ != nullptr && !current_->messages.empty()) {
        queue_->Submit(std::move(current_));
    }
    current_.reset();
    queue_->Close();
}
