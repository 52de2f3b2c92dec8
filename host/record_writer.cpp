/*
 * Writes handed-over blocks on a thread of its own. Write swaps the caller's string into the one
 * pending slot, and Run swaps it out, writes it and clears it, so storage passes back and forth
 * between the two threads. After each wake Run asks whether to reopen the output. Finish drains
 * the slot and then joins the thread.
 */
#include "host/record_writer.h"

#include <chrono>
#include <cstdio>

namespace {

// While nothing comes, a reopen request is still taken this soon, so the old file is let go.
constexpr std::chrono::milliseconds kReopenCheck{200};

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

void RecordWriter::Write(std::string* records) {
    if (records->empty()) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Blocks the handing thread until Run has taken the previous block, so at most one block
        // waits.
        changed_.wait(lock, [this] { return !hasPending_; });
        pending_.swap(*records);
        hasPending_ = true;
    }
    records->clear();
    changed_.notify_all();
}

void RecordWriter::Finish() {
    // Without Start, or after an earlier Finish, there is no thread to stop.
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

void RecordWriter::Run() {
    std::string block;
    for (;;) {
        bool finishing = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, kReopenCheck, [this] { return hasPending_ || finishing_; });
            if (hasPending_) {
                block.swap(pending_);
                hasPending_ = false;
            }
            // If a block was just taken, the loop runs once more after writing it, so the thread
            // ends only when the slot is empty.
            finishing = finishing_ && block.empty();
        }
        // Wakes a Write that is waiting for the slot to free.
        changed_.notify_all();
        std::string error;
        // After a failure, later blocks are dropped and Reopen is skipped, so Fail runs only once.
        if (!block.empty() && !failed_ && !output_->Write(block, &error)) {
            Fail(error);
        }
        block.clear();
        // Records handed over before the request went to the file as it was.
        if (takeReopenRequest_() && !failed_ && !output_->Reopen(&error)) {
            Fail(error);
        }
        if (finishing) {
            return;
        }
    }
}
