#include "host/output/output_file_set.h"

#include "host/output/output_folders.h"

OutputFileSet::OutputFileSet(size_t maxOpen, std::function<Clock::time_point()> now)
    : maxOpen_(maxOpen < 1 ? 1 : maxOpen), now_(std::move(now)) {}

bool OutputFileSet::CloseOldest(std::string* error) {
    OpenFile& oldest = files_.back();
    const bool closed = oldest.output->Close(error);
    byPath_.erase(oldest.path);
    files_.pop_back();
    return closed;
}

RecordOutput* OutputFileSet::Find(const std::string& path, std::string* error) {
    const auto found = byPath_.find(path);
    if (found != byPath_.end()) {
        files_.splice(files_.begin(), files_, found->second);
        return files_.front().output.get();
    }
    // Room first, so that never more than the limit are open.
    while (files_.size() >= maxOpen_) {
        std::string why;
        if (!CloseOldest(&why)) {
            // Its records were written; the close's failure is said, and this file goes on.
            closeFailures_.push_back(why);
        }
    }
    std::unique_ptr<RecordOutput> output(new RecordOutput);
    // A missing folder (a new sender, a new day) is made on demand: after a failed open only, so that
    // the usual open costs nothing more.
    if (!output->Open(path, error) && (!CreateFoldersOf(path, error) || !output->Open(path, error))) {
        return nullptr;
    }
    files_.push_front(OpenFile{path, std::move(output), now_()});
    byPath_[path] = files_.begin();
    return files_.front().output.get();
}

size_t OutputFileSet::Write(const std::string& path, const char* data, size_t size, OutputError* error) {
    std::string why;
    RecordOutput* output = Find(path, &why);
    if (output == nullptr) {
        error->text = why;
        error->readerGone = false;
        return 0;
    }
    files_.front().lastWrite = now_();
    const size_t taken = output->Write(data, size, error);
    if (taken == 0) {
        error->text = "cannot write " + path + ": " + error->text;
    }
    return taken;
}

bool OutputFileSet::CloseIdle(std::string* error) {
    const Clock::time_point idleBefore = now_() - kIdleTime;
    bool closed = true;
    while (!files_.empty() && files_.back().lastWrite <= idleBefore) {
        std::string why;
        if (!CloseOldest(&why) && closed) {
            *error = why;
            closed = false;
        }
    }
    return closed;
}

bool OutputFileSet::ReopenAll(std::string* error) {
    bool reopened = true;
    for (OpenFile& file : files_) {
        std::string why;
        // The old handle stays when the name cannot be opened again.
        if (!file.output->Reopen(&why) && (!CreateFoldersOf(file.path, &why) || !file.output->Reopen(&why))) {
            if (reopened) {
                *error = why;
                reopened = false;
            }
            continue;
        }
        if (!why.empty() && reopened && error->empty()) {
            *error = why;
        }
    }
    return reopened;
}

bool OutputFileSet::CloseAll(std::string* error) {
    bool closed = true;
    while (!files_.empty()) {
        std::string why;
        if (!CloseOldest(&why) && closed) {
            *error = why;
            closed = false;
        }
    }
    return closed;
}
