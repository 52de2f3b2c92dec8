// The open files of a templated output: a file is opened when a record is written to it (its folders
// created when missing), and closed after a minute without records or, the least recently used first,
// when opening another would pass the limit. Used by the writer thread only.
#pragma once

#include "host/output/record_output.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class OutputFileSet {
public:
    typedef std::chrono::steady_clock Clock;
    static constexpr std::chrono::seconds kIdleTime{60};

    // At most `maxOpen` files are open at once. `now` is the clock (tests inject theirs).
    explicit OutputFileSet(size_t maxOpen, std::function<Clock::time_point()> now = Clock::now);
    OutputFileSet(const OutputFileSet&) = delete;
    OutputFileSet& operator=(const OutputFileSet&) = delete;

    // Appends up to `size` bytes of `data` to the file at `path`, opening it (and making its folders)
    // if needed: how many bytes it took (at least one), or 0 with *error, whose text names the file
    // or folder and says why.
    size_t Write(const std::string& path, const char* data, size_t size, OutputError* error);
    // Closes the files that had no record for kIdleTime. False with the first failure in *error.
    bool CloseIdle(std::string* error);
    // Closes each open file and opens its name again (log rotation; a folder moved away with it is
    // made again). A file that cannot be opened again stays as it was, written on; false with the
    // first failure in *error. True with a message in *error when only a close failed.
    bool ReopenAll(std::string* error);
    // Closes every file. False with the first failure in *error.
    bool CloseAll(std::string* error);

    // Failures of closes made to make room (the records had been written), for the log; cleared.
    std::vector<std::string> TakeCloseFailures() { return std::move(closeFailures_); }

    size_t OpenCount() const { return files_.size(); }
    bool IsOpen(const std::string& path) const { return byPath_.count(path) != 0; }

private:
    struct OpenFile {
        std::string path;
        std::unique_ptr<RecordOutput> output;
        Clock::time_point lastWrite;
    };
    typedef std::list<OpenFile> FileList;

    // The open file for `path`, opened (and its folders made) when needed; null with *error.
    RecordOutput* Find(const std::string& path, std::string* error);
    bool CloseOldest(std::string* error);

    const size_t maxOpen_;
    std::function<Clock::time_point()> now_;
    // Most recently written first.
    FileList files_;
    std::unordered_map<std::string, FileList::iterator> byPath_;
    std::vector<std::string> closeFailures_;
};
