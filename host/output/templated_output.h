// The writer's side of a templated output: blocks of routed records gathered per file, written to
// the open-file set, idle files closed and old ones deleted (--keep-days). A file that cannot be
// written keeps its records: the next Flush goes on from there, so that nothing is lost or doubled.
// Used by the writer thread only.
#pragma once

#include "host/output/old_file_removal.h"
#include "host/output/output_file_set.h"
#include "host/output/output_template.h"
#include "host/output/routed_records.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TemplatedOutput {
public:
    typedef std::chrono::steady_clock Clock;

    // `now` is the steady clock for idle files, `wallSeconds` the time of day (seconds since 1970 UTC)
    // for --keep-days; tests inject both.
    TemplatedOutput(const OutputTemplate& output, bool localTime, size_t maxOpenFiles, unsigned keepDays,
                    std::function<Clock::time_point()> now = Clock::now,
                    std::function<int64_t()> wallSeconds = nullptr);
    TemplatedOutput(const TemplatedOutput&) = delete;
    TemplatedOutput& operator=(const TemplatedOutput&) = delete;

    // Takes a block's records, each run to its file's pending text. A block bound for one file with
    // nothing pending is taken whole, without a copy: *records then holds an emptied text to reuse.
    void Add(std::string* records, const RoutedRecords& routes);
    size_t PendingBytes() const { return pendingBytes_; }
    // The most that one file holds pending.
    size_t LargestPending() const { return largestPending_; }
    // Writes every file's pending records; *records counts the records (lines) that reached their
    // files. False with *error (its text names the file and says why): what was not written stays
    // pending, from the byte where its file stopped, and the next Flush goes on from there.
    bool Flush(OutputError* error, uint64_t* records);
    // True while a file's pending records begin inside a record (a write stopped there): a reopen
    // waits, so that no record is split between two files.
    bool InsideRecord() const { return !cutFile_.empty(); }
    // Closes and opens again every open file (log rotation); false with the first failure (the files
    // that could not be opened again are written on as they were). True with a message in *error
    // when only a close failed.
    bool Reopen(std::string* error);
    // The steps that come with time: files idle for a minute are closed, and --keep-days deletes at
    // the first call and when the day changes. What it did or could not do, in words, to *said.
    void Maintain(std::vector<std::string>* said);
    // Closes every file (the pending records should be flushed first). False with the first failure.
    bool Close(std::string* error);

    size_t OpenFiles() const { return files_.OpenCount(); }

private:
    OutputFileSet files_;
    std::unique_ptr<OldFileRemoval> removal_;
    std::function<int64_t()> wallSeconds_;
    // Pending records by path (their text and how many records begin in it), and the paths in the
    // order they first got records.
    struct Pending {
        std::string text;
        uint64_t records = 0;
    };
    std::unordered_map<std::string, Pending> pending_;
    std::vector<std::string> order_;
    size_t pendingBytes_ = 0;
    size_t largestPending_ = 0;
    // The file whose pending records begin inside a record, or empty.
    std::string cutFile_;
    // Emptied texts, reused for the next files, and the storage they hold.
    std::vector<std::string> spare_;
    size_t spareBytes_ = 0;
};
