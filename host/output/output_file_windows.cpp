#include "host/output/output_file.h"

#include "host/output/output_platform.h"

#include "host/cli/error_text.h"
#include "host/text/utf8_conversion.h"

#include <windows.h>

#include <utility>

namespace {

OutputError ErrorOf(DWORD code) {
    OutputError error;
    error.text = SystemErrorText(code);
    // The reader of a pipe has closed its end (Wine says the pipe is not connected).
    error.readerGone = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
    return error;
}

HANDLE HandleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

OutputFile::~OutputFile() {
    OutputError ignored;
    Close(&ignored);
}

bool OutputFile::OpenAppend(const std::string& path, OutputError* error) {
    // Append access alone: every write goes to the end, whoever else writes there. No security
    // descriptor of our own: the file takes the access that its folder hands down.
    const HANDLE file =
        CreateFileW(SystemPath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ErrorOf(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    open_ = true;
    standard_ = false;
    path_ = path;
    return true;
}

void OutputFile::UseStandardOutput() {
    handle_ = reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
    open_ = true;
    standard_ = true;
    path_.clear();
}

size_t OutputFile::Write(const char* data, size_t size, OutputError* error) {
    // A call takes a 32-bit size: 1 GiB at a time.
    const DWORD asked = size > 0x40000000u ? DWORD(0x40000000u) : DWORD(size);
    DWORD written = 0;
    const BOOL done = WriteFile(HandleOf(handle_), data, asked, &written, nullptr);
    // Bytes taken before a failure are taken: the next write fails again, and they are not repeated.
    if (written > 0) {
        return written;
    }
    if (!done) {
        *error = ErrorOf(GetLastError());
        return 0;
    }
    if (written == 0) {
        *error = ErrorOf(ERROR_DISK_FULL);
        return 0;
    }
    return written;
}

bool OutputFile::EndsInsideLine() const {
    LARGE_INTEGER size;
    if (!open_ || standard_ || GetFileType(HandleOf(handle_)) != FILE_TYPE_DISK ||
        !GetFileSizeEx(HandleOf(handle_), &size) || size.QuadPart == 0) {
        return false;
    }
    const HANDLE file = CreateFileW(SystemPath(path_).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char last = '\n';
    OVERLAPPED at = {};
    at.Offset = DWORD(uint64_t(size.QuadPart - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(uint64_t(size.QuadPart - 1) >> 32);
    DWORD read = 0;
    if (!ReadFile(file, &last, 1, &read, &at) || read != 1) {
        last = '\n';
    }
    CloseHandle(file);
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
    if (!CloseHandle(HandleOf(handle_))) {
        *error = ErrorOf(GetLastError());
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
