// The listener's one writer: a thread of its own writes the blocks of records that the decoding
// thread hands over, so that decoding goes on while the system takes a block. At most one block
// waits; a second hand-over waits for the writer. The output is reopened on request (log rotation).
#pragma once

#include "host/record_output.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class RecordWriter {
public:
    // `takeReopenRequest` answers (and clears) whether the output is to be reopened; it is asked before
    // each block and at least every kReopenCheck. `onFailed` is called once when the output cannot be
    // written or reopened (after a message on standard error); later blocks are dropped.
    RecordWriter(RecordOutput* output, std::function<bool()> takeReopenRequest,
                 std::function<void()> onFailed);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter();

    void Start();
    // Hands the records over; *records is left empty (with room for the next ones).
    void Write(std::string* records);
    // Writes what was handed over and ends the thread.
    void Finish();
    bool Failed() const { return failed_; }

private:
    void Run();
    void Fail(const std::string& error);

    RecordOutput* output_;
    std::function<bool()> takeReopenRequest_;
    std::function<void()> onFailed_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool hasPending_ = false;
    bool finishing_ = false;
    std::atomic<bool> failed_{false};
};
