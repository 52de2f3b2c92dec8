#include "host/output/templated_output.h"

#include "host/text/byte_search.h"

#include <algorithm>
#include <ctime>

namespace {

// The storage the emptied texts may hold: a few blocks' worth.
constexpr size_t kSpareStorage = 4 * 1024 * 1024;

} // namespace

TemplatedOutput::TemplatedOutput(const OutputTemplate& output, bool localTime, size_t maxOpenFiles,
                                 unsigned keepDays, std::function<Clock::time_point()> now,
                                 std::function<int64_t()> wallSeconds)
    : files_(maxOpenFiles, std::move(now)), wallSeconds_(std::move(wallSeconds)) {
    if (keepDays != 0) {
        removal_.reset(new OldFileRemoval(output, localTime, keepDays));
    }
    if (!wallSeconds_) {
        wallSeconds_ = [] { return int64_t(std::time(nullptr)); };
    }
}

void TemplatedOutput::Add(std::string* records, const RoutedRecords& routes) {
    size_t begin = 0;
    for (const RoutedRecords::Run& run : routes.runs) {
        const std::string& path = routes.files[run.file];
        auto found = pending_.find(path);
        if (found == pending_.end()) {
            std::string text;
            if (!spare_.empty()) {
                text.swap(spare_.back());
                spareBytes_ -= text.capacity();
                spare_.pop_back();
            }
            found = pending_.emplace(path, Pending{std::move(text), 0}).first;
            order_.push_back(path);
        }
        std::string& text = found->second.text;
        if (routes.runs.size() == 1 && text.empty() && run.end == records->size()) {
            text.swap(*records);
        } else {
            text.append(*records, begin, run.end - begin);
        }
        found->second.records += run.records;
        largestPending_ = std::max(largestPending_, text.size());
        pendingBytes_ += run.end - begin;
        begin = run.end;
    }
    records->clear();
}

bool TemplatedOutput::Flush(OutputError* error, uint64_t* records) {
    // In the order the files first got records; a file that fails stays first for the next try.
    size_t flushed = 0;
    for (; flushed < order_.size(); ++flushed) {
        const auto found = pending_.find(order_[flushed]);
        std::string& text = found->second.text;
        size_t done = 0;
        while (done < text.size()) {
            const size_t taken = files_.Write(found->first, text.data() + done, text.size() - done, error);
            if (taken == 0) {
                if (done > 0) {
                    // The rest begins inside a record when the written part did not end one.
                    if (text[done - 1] != '\n') {
                        cutFile_ = found->first;
                    } else if (cutFile_ == found->first) {
                        cutFile_.clear();
                    }
                    // The records that reached the file whole: those whose end was written.
                    const uint64_t whole = CountByte(text.data(), done, '\n');
                    *records += whole;
                    found->second.records -= whole;
                    text.erase(0, done);
                    pendingBytes_ -= done;
                }
                // The failing file stays first (it is the only one that can be cut).
                order_.erase(order_.begin(), order_.begin() + std::ptrdiff_t(flushed));
                return false;
            }
            done += taken;
        }
        // The rest of the text reached the file: every record still counted for it did so whole.
        *records += found->second.records;
        pendingBytes_ -= text.size();
        if (cutFile_ == found->first) {
            cutFile_.clear();
        }
        text.clear();
        // Emptied texts are kept for reuse, up to a bound on the storage they hold: many files'
        // worth would only hold memory.
        if (spareBytes_ + text.capacity() <= kSpareStorage) {
            spareBytes_ += text.capacity();
            spare_.push_back(std::move(text));
        }
        pending_.erase(found);
    }
    order_.clear();
    largestPending_ = 0;
    return true;
}

bool TemplatedOutput::Reopen(std::string* error) {
    return files_.ReopenAll(error);
}

void TemplatedOutput::Maintain(std::vector<std::string>* said) {
    for (std::string& failure : files_.TakeCloseFailures()) {
        said->push_back(std::move(failure));
    }
    std::string error;
    if (!files_.CloseIdle(&error)) {
        said->push_back(error);
    }
    if (removal_) {
        const std::vector<std::string> words =
            removal_->RunIfDue(wallSeconds_(), [this](const std::string& path) {
                return files_.IsOpen(path) || pending_.count(path) != 0;
            });
        said->insert(said->end(), words.begin(), words.end());
    }
}

bool TemplatedOutput::Close(std::string* error) {
    return files_.CloseAll(error);
}
