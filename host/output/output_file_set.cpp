#include "host/output/output_file_set.h"

#include "host/output/output_platform.h"

#include <cerrno>

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

} // namespace

bool CreateFoldersOf(const std::string& path, std::string* error) {
    // The prefixes that name no folder to make: a root ("", "C:") and, for \\server\share\..., the
    // server and the share.
    size_t skipped = path.compare(0, 2, "\\\\") == 0 ? 4 : 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!IsSeparator(path[i])) {
            continue;
        }
        if (skipped > 0) {
            --skipped;
            continue;
        }
        const std::string folder = path.substr(0, i);
        if (folder.empty() || folder.back() == ':' || IsSeparator(folder.back())) {
            continue;
        }
        std::string why;
        if (!CreateOutputFolder(folder, &why)) {
            *error = "cannot create the folder " + folder + ": " + why;
            return false;
        }
    }
    return true;
}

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
        if (!CloseOldest(error)) {
            return nullptr;
        }
    }
    std::unique_ptr<RecordOutput> output(new RecordOutput);
    bool opened = output->Open(path, error);
    if (!opened && errno == ENOENT) {
        // A folder is missing (a new sender, a new day): made on demand.
        opened = CreateFoldersOf(path, error) && output->Open(path, error);
    }
    // Out of file handles (the system's or the C library's): the least recently used give theirs.
    while (!opened && (errno == EMFILE || errno == ENFILE) && !files_.empty()) {
        if (!CloseOldest(error)) {
            return nullptr;
        }
        opened = output->Open(path, error);
    }
    if (!opened) {
        return nullptr;
    }
    files_.push_front(OpenFile{path, std::move(output), now_()});
    byPath_[path] = files_.begin();
    return files_.front().output.get();
}

bool OutputFileSet::Write(const std::string& path, const std::string& records, std::string* error) {
    RecordOutput* output = Find(path, error);
    if (output == nullptr) {
        return false;
    }
    files_.front().lastWrite = now_();
    return output->Write(records, error);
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
        // The new handle first: when it cannot be had, the old one is kept.
        std::unique_ptr<RecordOutput> output(new RecordOutput);
        std::string why;
        bool opened = output->Open(file.path, &why);
        if (!opened && errno == ENOENT) {
            // Its folder was moved away with it: made again, as for a new file.
            opened = CreateFoldersOf(file.path, &why) && output->Open(file.path, &why);
        }
        if (!opened) {
            if (reopened) {
                *error = why + "; records go on to the file it had";
                reopened = false;
            }
            continue;
        }
        if (!file.output->Close(&why) && reopened) {
            *error = why;
            reopened = false;
        }
        file.output = std::move(output);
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
