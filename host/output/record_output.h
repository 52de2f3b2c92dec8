// Where the listener's records go: standard output or a file opened for appending. A write says how
// many bytes the output took, so that the writer goes on after a partial write instead of repeating
// it. A file that an earlier run left inside a line (its last record cut by a failure) gets an LF
// before the first bytes written to it, so that no record is appended onto the cut one. The file can
// be reopened under its name (log rotation); when that fails, the file it had stays.
#pragma once

#include "host/output/output_file.h"

#include <functional>
#include <string>
#include <utility>

class RecordOutput {
public:
    // A test's faults: asked before each write with the size about to be written, it may make it
    // smaller (a partial write; never 0), or answer true with *error, and the write fails so.
    typedef std::function<bool(size_t* size, OutputError* error)> WriteFault;

    explicit RecordOutput(WriteFault fault = nullptr) : fault_(std::move(fault)) {}
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;

    // Empty path: standard output. False with a message in *error.
    bool Open(const std::string& path, std::string* error);
    // "standard output" or the file's name, for messages.
    const std::string& Name() const { return name_; }
    // Writes up to `size` bytes of `data`: how many the output took (at least one), or 0 with *error.
    size_t Write(const char* data, size_t size, OutputError* error);
    // Opens the file's name again (appending), then closes the file it had; nothing for standard
    // output. False with a message in *error when the name cannot be opened: the file it had stays
    // and is written on. True with a message in *error when only the close of the old file failed.
    bool Reopen(std::string* error);
    // Closes the file. False with a message in *error.
    bool Close(std::string* error);

private:
    bool OpenFile(OutputFile* file, const char* step, std::string* error) const;
    size_t WriteSome(const char* data, size_t size, OutputError* error);

    WriteFault fault_;
    std::string path_;
    std::string name_;
    OutputFile file_;
    // The file ends inside a line: an LF goes before the next bytes.
    bool endLine_ = false;
};
