#include "host/output/record_writer.h"

#include "host/listen/listener.h"
#include "host/text/byte_search.h"

#include <algorithm>

namespace {

typedef std::chrono::steady_clock Clock;

constexpr size_t kWriteBlock = 256 * 1024;
// A templated output's records are spread over its files: they are written when one file holds a
// write's worth, or when all hold this much, so that the writes are not many small ones.
constexpr size_t kTemplatedWriteBlock = 1024 * 1024;
// Blocks that may wait ahead of their turn (a decoding thread far ahead waits for the others).
constexpr size_t kMaxWaiting = 2;

std::string DurationText(Clock::duration duration) {
    const long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return milliseconds < 1000 ? std::to_string(milliseconds) + " ms"
                               : std::to_string(milliseconds / 1000) + " s";
}

} // namespace

RecordWriter::RecordWriter(RecordOutput* output, std::function<bool()> takeReopenRequest,
                           std::function<void(const std::string&)> say, std::function<void()> onReaderGone,
                           std::chrono::milliseconds retryInterval)
    : output_(output), takeReopenRequest_(std::move(takeReopenRequest)), say_(std::move(say)),
      onReaderGone_(std::move(onReaderGone)), retryInterval_(retryInterval) {}

RecordWriter::~RecordWriter() {
    Finish();
}

void RecordWriter::Start() {
    thread_ = std::thread([this] {
        Run();
        std::lock_guard<ThreadMutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    });
}

void RecordWriter::Write(uint64_t sequence, std::string* records, RoutedRecords* routes) {
    {
        std::unique_lock<ThreadMutex> lock(mutex_);
        // The block the writer waits for always goes in.
        changed_.wait(lock,
                      [&] { return givenUp_ || sequence == nextSequence_ || waiting_.size() < kMaxWaiting; });
        if (givenUp_) {
            records->clear();
            if (routes != nullptr) {
                routes->Clear();
            }
            return;
        }
        waiting_[sequence].swap(*records);
        records->clear();
        if (!spare_.empty()) {
            records->swap(spare_.back());
            spare_.pop_back();
        }
        if (routes != nullptr) {
            std::swap(waitingRoutes_[sequence], *routes);
            routes->Clear();
            if (!spareRoutes_.empty()) {
                std::swap(*routes, spareRoutes_.back());
                spareRoutes_.pop_back();
            }
        }
    }
    changed_.notify_all();
}

bool RecordWriter::Finish() {
    if (leftRunning_) {
        return false;
    }
    if (!thread_.joinable()) {
        return true;
    }
    std::unique_lock<ThreadMutex> lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
    Clock::time_point graceEnds = Clock::time_point::max();
    while (!ended_) {
        if (givenUp_ && graceEnds == Clock::time_point::max()) {
            graceEnds = Clock::now() + kGiveUpGrace;
        }
        // GiveUp wakes this wait; the grace is counted from then.
        if (graceEnds == Clock::time_point::max()) {
            changed_.wait(lock);
        } else {
            changed_.wait_until(lock, graceEnds);
        }
        if (!ended_ && Clock::now() >= graceEnds) {
            lock.unlock();
            thread_.detach();
            leftRunning_ = true;
            return false;
        }
    }
    lock.unlock();
    thread_.join();
    return true;
}

void RecordWriter::GiveUp() {
    {
        std::lock_guard<ThreadMutex> lock(mutex_);
        givenUp_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
}

bool RecordWriter::AfterFailure(const OutputError& error) {
    // A templated output's error names its file.
    const std::string failure =
        templated_ != nullptr ? error.text : "cannot write " + output_->Name() + ": " + error.text;
    if (error.readerGone) {
        Say(failure + "; its reader has closed it, so the listener stops");
        GiveUp();
        onReaderGone_();
        return false;
    }
    if (!failing_) {
        failing_ = true;
        failingSince_ = Clock::now();
        Say(failure + "; the listener keeps its records, stops reading TCP meanwhile and tries again every " +
            DurationText(retryInterval_));
    }
    std::unique_lock<ThreadMutex> lock(mutex_);
    changed_.wait_for(lock, retryInterval_, [this] { return givenUp_.load(); });
    return !givenUp_;
}

bool RecordWriter::WriteOut(std::string* data) {
    size_t done = 0;
    while (done < data->size()) {
        if (givenUp_) {
            return false;
        }
        OutputError error;
        const size_t taken = output_->Write(data->data() + done, data->size() - done, &error);
        if (taken > 0) {
            const char* written = data->data() + done;
            recordsWritten_ += CountByte(written, taken, '\n');
            ListenerProgress().fetch_add(taken, std::memory_order_relaxed);
            done += taken;
            WritesAgain();
            continue;
        }
        if (!AfterFailure(error)) {
            return false;
        }
        // A reopen asked for meanwhile (the new file may take writes), between two records only.
        if (done == 0 || (*data)[done - 1] == '\n') {
            ReopenIfAsked();
        }
    }
    data->clear();
    return true;
}

void RecordWriter::WritesAgain() {
    if (failing_) {
        failing_ = false;
        Say(OutputName() + " takes writes again, after " + DurationText(Clock::now() - failingSince_) +
            "; the records kept go on from where it stopped");
    }
}

bool RecordWriter::FlushTemplated() {
    for (;;) {
        if (givenUp_) {
            return false;
        }
        OutputError error;
        uint64_t records = 0;
        const size_t pendingBefore = templated_->PendingBytes();
        const bool flushed = templated_->Flush(&error, &records);
        const size_t written = pendingBefore - templated_->PendingBytes();
        recordsWritten_ += records;
        ListenerProgress().fetch_add(written, std::memory_order_relaxed);
        if (written > 0) {
            WritesAgain();
        }
        if (flushed) {
            return true;
        }
        if (!AfterFailure(error)) {
            return false;
        }
        // A reopen asked for meanwhile, between two records only.
        if (!templated_->InsideRecord()) {
            ReopenIfAsked();
        }
    }
}

void RecordWriter::ReopenIfAsked() {
    if (takeReopenRequest_()) {
        reopenAsked_ = true;
        // A new request is tried at once, even after a failed one.
        nextReopen_ = Clock::time_point();
    }
    if (!reopenAsked_ || Clock::now() < nextReopen_) {
        return;
    }
    std::string error;
    if (templated_ != nullptr ? templated_->Reopen(&error) : output_->Reopen(&error)) {
        reopenAsked_ = false;
        if (!error.empty()) {
            Say(error);
        }
        if (reopenFailing_) {
            reopenFailing_ = false;
            Say("reopened " + OutputName());
        }
        return;
    }
    nextReopen_ = Clock::now() + retryInterval_;
    if (!reopenFailing_) {
        reopenFailing_ = true;
        Say(error + "; records go on to the file it had, and the reopen is tried again every " +
            DurationText(retryInterval_));
    }
}

void RecordWriter::Run() {
    // Small blocks are gathered into one write; a large one goes out as it is, without a copy.
    std::string buffer;
    buffer.reserve(kWriteBlock + 1024 * 1024);
    std::vector<std::string> ready;         // blocks taken in their order, written outside the lock
    std::vector<RoutedRecords> readyRoutes; // with a template, their routes
    // While records are held: when they are written at the latest, and when if no block comes first.
    Clock::time_point flushBy = Clock::time_point::max();
    Clock::time_point quietBy = Clock::time_point::max();
    for (;;) {
        bool finishing = false;
        {
            std::unique_lock<ThreadMutex> lock(mutex_);
            const Clock::time_point now = Clock::now();
            const Clock::time_point wakeBy = std::min({flushBy, quietBy, now + flushInterval_});
            changed_.wait_until(lock, wakeBy, [this] {
                return finishing_ || givenUp_ || waiting_.count(nextSequence_) != 0;
            });
            if (givenUp_) {
                return;
            }
            // In order; at the end whatever is there (every block has come by then).
            for (auto next = waiting_.begin();
                 next != waiting_.end() && (next->first == nextSequence_ || finishing_);
                 next = waiting_.begin()) {
                ready.push_back(std::move(next->second));
                if (templated_ != nullptr) {
                    const auto routes = waitingRoutes_.find(next->first);
                    readyRoutes.emplace_back();
                    if (routes != waitingRoutes_.end()) {
                        std::swap(readyRoutes.back(), routes->second);
                        waitingRoutes_.erase(routes);
                    }
                }
                nextSequence_ = next->first + 1;
                waiting_.erase(next);
            }
            finishing = finishing_;
        }
        changed_.notify_all();
        for (size_t i = 0; templated_ != nullptr && i < ready.size(); ++i) {
            templated_->Add(&ready[i], readyRoutes[i]);
        }
        for (std::string& block : ready) {
            if (templated_ != nullptr) {
                break;
            }
            if (block.size() >= kWriteBlock) {
                if (!WriteOut(&buffer) || !WriteOut(&block)) {
                    return;
                }
                flushBy = Clock::time_point::max();
            } else {
                buffer += block;
                block.clear();
            }
        }
        const bool blocksCame = !ready.empty();
        if (blocksCame) {
            // The emptied blocks go back to the decoding threads, for their next records.
            std::lock_guard<ThreadMutex> lock(mutex_);
            for (std::string& block : ready) {
                block.clear();
                spare_.push_back(std::move(block));
            }
            ready.clear();
            for (RoutedRecords& routes : readyRoutes) {
                routes.Clear();
                spareRoutes_.push_back(std::move(routes));
            }
            readyRoutes.clear();
        }
        const Clock::time_point now = Clock::now();
        const size_t pending = templated_ != nullptr ? templated_->PendingBytes() : buffer.size();
        if (pending == 0) {
            flushBy = Clock::time_point::max();
            quietBy = Clock::time_point::max();
        } else {
            if (flushBy == Clock::time_point::max()) {
                flushBy = now + flushInterval_;
            }
            if (blocksCame || quietBy == Clock::time_point::max()) {
                quietBy = now + quietInterval_;
            }
        }
        const bool enough = templated_ != nullptr ? pending >= kTemplatedWriteBlock ||
                                                        templated_->LargestPending() >= kWriteBlock
                                                  : pending >= kWriteBlock;
        if (pending > 0 && (finishing || enough || now >= flushBy || now >= quietBy)) {
            if (!(templated_ != nullptr ? FlushTemplated() : WriteOut(&buffer))) {
                return;
            }
            flushBy = Clock::time_point::max();
            quietBy = Clock::time_point::max();
        }
        // Records written before the request went to the file as it was; between two writes the file
        // ends with a whole record.
        ReopenIfAsked();
        if (templated_ != nullptr) {
            // Idle files closed, old ones deleted (at the first turn, and when the day changes).
            std::vector<std::string> said;
            templated_->Maintain(&said);
            for (const std::string& words : said) {
                Say(words);
            }
        }
        if (finishing) {
            return;
        }
    }
}
