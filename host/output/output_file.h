// The listener's output as the system holds it: a file opened for appending, or standard output,
// written with the system's own calls so that a partial write shows as one. output_file_posix.cpp
// or output_file_windows.cpp is built, chosen by CMake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why a call failed, in words with the system's name and number of its code, and whether the output's
// reader has closed it for good (a pipe whose reader ended), which no retry mends.
struct OutputError {
    std::string text;
    bool readerGone = false;
};

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens the file named in UTF-8 for appending, creating it: readable and writable by its owner,
    // readable by its group (0640 before the umask) on POSIX; with the access its folder hands down on
    // Windows. False with *error.
    bool OpenAppend(const std::string& path, OutputError* error);
    // The process's standard output, which Close leaves open.
    void UseStandardOutput();
    bool IsOpen() const { return open_; }
    // Writes up to `size` bytes (at least one): how many the system took, or 0 with *error.
    size_t Write(const char* data, size_t size, OutputError* error);
    // True when the file holds bytes and its last one is not LF: a line that an earlier writer left
    // unended. False when that cannot be read (standard output, a pipe, a file it may not read).
    bool EndsInsideLine() const;
    // False with *error when the system reports a failure at the close (the file is closed all the same).
    bool Close(OutputError* error);
    void Swap(OutputFile& other);

private:
    intptr_t handle_ = -1; // a file descriptor on POSIX, a HANDLE on Windows
    bool open_ = false;
    bool standard_ = false;
    std::string path_;
};
