// The listener's one writer: a thread of its own writes the records that the decoding threads hand
// over, one block per batch, in the order the batches were received (a later block waits for the
// earlier ones), coalesced into large writes at least every kFlushInterval. A decoding thread that
// is far ahead waits, so memory stays bounded. The output is reopened on request (log rotation).
#pragma once

#include "host/output/record_output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordWriter {
public:
    static constexpr std::chrono::milliseconds kFlushInterval{200};

    // `takeReopenRequest` answers (and clears) whether the output is to be reopened; it is asked
    // after each write and at least every kFlushInterval. `onFailed` is called once when the output
    // cannot be written or reopened (after a message on standard error); later records are dropped.
    RecordWriter(RecordOutput* output, std::function<bool()> takeReopenRequest,
                 std::function<void()> onFailed);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter();

    void Start();
    // The records of the batch numbered `sequence` (from 0, as the batches were submitted); every
    // number is handed over once, an empty block included. *records is left empty.
    void Write(uint64_t sequence, std::string* records);
    // Writes everything handed over and ends the thread.
    void Finish();
    bool Failed() const { return failed_; }

private:
    void Run();
    // Writes *data unless the output failed before, then empties it.
    void WriteOut(std::string* data);
    void Fail(const std::string& error);

    RecordOutput* output_;
    std::function<bool()> takeReopenRequest_;
    std::function<void()> onFailed_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Blocks handed over ahead of their turn.
    std::map<uint64_t, std::string> waiting_;
    uint64_t nextSequence_ = 0;
    // Emptied blocks, given back to the decoding threads for their next records.
    std::vector<std::string> spare_;
    bool finishing_ = false;
    std::atomic<bool> failed_{false};
};
