#include "host/output/record_writer.h"

#include <cstdio>

namespace {

typedef std::chrono::steady_clock Clock;

constexpr size_t kWriteBlock = 256 * 1024;
// Blocks that may wait ahead of their turn (a decoding thread far ahead waits for the others).
constexpr size_t kMaxWaiting = 2;

} // namespace

RecordWriter::RecordWriter(RecordOutput* output, std::function<bool()> takeReopenRequest,
                           std::function<void()> onFailed)
    : output_(output), takeReopenRequest_(std::move(takeReopenRequest)), onFailed_(std::move(onFailed)) {}

RecordWriter::~RecordWriter() {
    Finish();
}

void RecordWriter::Start() {
    thread_ = std::thread([this] { Run(); });
}

void RecordWriter::Write(uint64_t sequence, std::string* records) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The block the writer waits for always goes in.
        changed_.wait(lock, [&] { return sequence == nextSequence_ || waiting_.size() < kMaxWaiting; });
        waiting_[sequence].swap(*records);
        records->clear();
        if (!spare_.empty()) {
            records->swap(spare_.back());
            spare_.pop_back();
        }
    }
    changed_.notify_all();
}

void RecordWriter::Finish() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RecordWriter::Fail(const std::string& error) {
    std::fprintf(stderr, "rfc3164-host: %s\n", error.c_str());
    failed_ = true;
    onFailed_();
}

void RecordWriter::WriteOut(std::string* data) {
    std::string error;
    if (!data->empty() && !failed_ && !output_->Write(*data, &error)) {
        Fail(error);
    }
    data->clear();
}

void RecordWriter::Run() {
    // Small blocks are gathered into one write; a large one goes out as it is, without a copy.
    std::string buffer;
    buffer.reserve(kWriteBlock + 1024 * 1024);
    std::vector<std::string> ready; // blocks taken in their order, written outside the lock
    Clock::time_point flushBy = Clock::time_point::max();
    for (;;) {
        bool finishing = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const Clock::time_point now = Clock::now();
            const Clock::time_point wakeBy = std::min(flushBy, now + kFlushInterval);
            changed_.wait_until(lock, wakeBy,
                                [this] { return finishing_ || waiting_.count(nextSequence_) != 0; });
            // In order; at the end whatever is there (every block has come by then).
            for (auto next = waiting_.begin();
                 next != waiting_.end() && (next->first == nextSequence_ || finishing_);
                 next = waiting_.begin()) {
                ready.push_back(std::move(next->second));
                nextSequence_ = next->first + 1;
                waiting_.erase(next);
            }
            finishing = finishing_;
        }
        changed_.notify_all();
        for (std::string& block : ready) {
            if (block.size() >= kWriteBlock) {
                WriteOut(&buffer);
                WriteOut(&block);
                flushBy = Clock::time_point::max();
            } else {
                buffer += block;
                block.clear();
            }
        }
        if (!ready.empty()) {
            // The emptied blocks go back to the decoding threads, for their next records.
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::string& block : ready) {
                spare_.push_back(std::move(block));
            }
            ready.clear();
        }
        const Clock::time_point now = Clock::now();
        if (!buffer.empty() && flushBy == Clock::time_point::max()) {
            flushBy = now + kFlushInterval;
        }
        if (!buffer.empty() && (finishing || buffer.size() >= kWriteBlock || now >= flushBy)) {
            WriteOut(&buffer);
            flushBy = Clock::time_point::max();
        }
        // Records written before the request went to the file as it was.
        std::string error;
        if (takeReopenRequest_() && !failed_ && !output_->Reopen(&error)) {
            Fail(error);
        }
        if (finishing) {
            return;
        }
    }
}
