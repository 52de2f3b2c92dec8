#include "host/output/output_file.h"

#include "host/cli/error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

OutputError ErrorOf(int code) {
    OutputError error;
    error.text = ErrnoText(code);
    error.readerGone = code == EPIPE;
    return error;
}

} // namespace

OutputFile::~OutputFile() {
    OutputError ignored;
    Close(&ignored);
}

bool OutputFile::OpenAppend(const std::string& path, OutputError* error) {
    // Records of every sender's logs: not for every user of the machine.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        *error = ErrorOf(errno);
        return false;
    }
    handle_ = fd;
    open_ = true;
    standard_ = false;
    path_ = path;
    return true;
}

void OutputFile::UseStandardOutput() {
    handle_ = STDOUT_FILENO;
    open_ = true;
    standard_ = true;
    path_.clear();
}

size_t OutputFile::Write(const char* data, size_t size, OutputError* error) {
    for (;;) {
        const ssize_t written = write(int(handle_), data, size);
        if (written > 0) {
            return size_t(written);
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of some bytes that takes none and says nothing: a device that is full.
        *error = ErrorOf(written < 0 ? errno : ENOSPC);
        return 0;
    }
}

bool OutputFile::EndsInsideLine() const {
    struct stat written;
    if (!open_ || standard_ || fstat(int(handle_), &written) != 0 || !S_ISREG(written.st_mode) ||
        written.st_size == 0) {
        return false;
    }
    // The file is open for appending only; the same file (not another of the name by now) is read.
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat read;
    char last = '\n';
    if (fstat(fd, &read) == 0 && read.st_dev == written.st_dev && read.st_ino == written.st_ino &&
        read.st_size > 0 && pread(fd, &last, 1, read.st_size - 1) != 1) {
        last = '\n';
    }
    close(fd);
    return last != '\n';
}

bool OutputFile::Close(OutputError* error) {
    if (!open_) {
        return true;
    }
    open_ = false;
    if (standard_) {
        return true;
    }
    if (close(int(handle_)) != 0 && errno != EINTR) {
        *error = ErrorOf(errno);
        return false;
    }
    return true;
}

void OutputFile::Swap(OutputFile& other) {
    std::swap(handle_, other.handle_);
    std::swap(open_, other.open_);
    std::swap(standard_, other.standard_);
    std::swap(path_, other.path_);
}
