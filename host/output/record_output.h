// Where the listener's records go: standard output or a file opened for appending, written in large
// blocks. The file can be reopened under the same name (log rotation).
#pragma once

#include <cstdio>
#include <string>

class RecordOutput {
public:
    RecordOutput() = default;
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;
    ~RecordOutput();

    // Empty path: standard output. False with a message in *error.
    bool Open(const std::string& path, std::string* error);
    // Writes every byte of `records` and flushes them to the system. False with a message in *error.
    bool Write(const std::string& records, std::string* error);
    // Closes the file and opens the same name again (appending); nothing for standard output.
    bool Reopen(std::string* error);
    // Closes the file (standard output is flushed). False with a message in *error.
    bool Close(std::string* error);

private:
    bool OpenFile(std::string* error);

    std::string path_;
    FILE* file_ = nullptr;
};
