#include "host/output/record_output.h"

#include "host/cli/error_text.h"
#include "host/listen/listen_platform.h"

#include <cerrno>

namespace {

std::string SystemError(const std::string& what, int error) {
    return what + ": " + ErrnoText(error);
}

} // namespace

RecordOutput::~RecordOutput() {
    std::string ignored;
    Close(&ignored);
}

bool RecordOutput::Open(const std::string& path, std::string* error) {
    path_ = path;
    if (path_.empty()) {
        file_ = stdout;
        return true;
    }
    return OpenFile(error);
}

bool RecordOutput::OpenFile(std::string* error) {
    file_ = OpenAppendFile(path_);
    if (file_ == nullptr) {
        *error = SystemError("cannot open " + path_, errno);
        return false;
    }
    // Records come in large blocks already: each goes to the system as it is.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
}

bool RecordOutput::Write(const std::string& records, std::string* error) {
    if (file_ == nullptr) {
        *error = "cannot write " + (path_.empty() ? std::string("standard output") : path_) + ": not open";
        return false;
    }
    errno = 0;
    if (std::fwrite(records.data(), 1, records.size(), file_) != records.size() || std::fflush(file_) != 0) {
        *error = SystemError("cannot write " + (path_.empty() ? std::string("standard output") : path_),
                             errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool RecordOutput::Reopen(std::string* error) {
    if (path_.empty()) {
        return true;
    }
    if (!Close(error)) {
        return false;
    }
    return OpenFile(error);
}

bool RecordOutput::Close(std::string* error) {
    if (file_ == nullptr) {
        return true;
    }
    FILE* file = file_;
    file_ = nullptr;
    if (file == stdout) {
        if (std::fflush(file) != 0) {
            *error = SystemError("cannot write standard output", errno);
            return false;
        }
        return true;
    }
    if (std::fclose(file) != 0) {
        *error = SystemError("cannot write " + path_, errno);
        return false;
    }
    return true;
}
