#include "host/output/templated_output.h"

#include <ctime>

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

void TemplatedOutput::Add(const std::string& records, const RoutedRecords& routes) {
    size_t begin = 0;
    for (const RoutedRecords::Run& run : routes.runs) {
        const std::string& path = routes.files[run.file];
        auto found = pending_.find(path);
        if (found == pending_.end()) {
            std::string text;
            if (!spare_.empty()) {
                text.swap(spare_.back());
                spare_.pop_back();
            }
            found = pending_.emplace(path, std::move(text)).first;
            order_.push_back(path);
        }
        found->second.append(records, begin, run.end - begin);
        pendingBytes_ += run.end - begin;
        begin = run.end;
    }
}

bool TemplatedOutput::Flush(std::string* error) {
    // In the order the files first got records; a file that fails stays first for the next try.
    size_t done = 0;
    bool flushed = true;
    for (; done < order_.size(); ++done) {
        const auto found = pending_.find(order_[done]);
        if (!files_.Write(found->first, found->second, error)) {
            flushed = false;
            break;
        }
        pendingBytes_ -= found->second.size();
        found->second.clear();
        // A few emptied texts are kept for reuse; many files' worth would only hold memory.
        if (spare_.size() < 16 && found->second.capacity() <= 512 * 1024) {
            spare_.push_back(std::move(found->second));
        }
        pending_.erase(found);
    }
    order_.erase(order_.begin(), order_.begin() + std::ptrdiff_t(done));
    return flushed;
}

bool TemplatedOutput::Reopen(std::string* error) {
    return files_.ReopenAll(error);
}

void TemplatedOutput::Maintain(std::vector<std::string>* said) {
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
