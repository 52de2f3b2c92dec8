// The listener's one writer: a thread of its own writes the records that the decoding threads hand
// over, one block per batch, in the order the batches were received (a later block waits for the
// earlier ones), coalesced into large writes at least every kFlushInterval, and as soon as no block
// has come for kQuietInterval: the end of a burst does not wait for the interval. A decoding thread
// that is far ahead waits, so memory stays bounded.
//
// When the output fails (a full disk, an I/O error), the writer says so once, keeps what it holds and
// tries again every retry interval, going on from the byte where the output stopped: no record is
// lost, written twice or cut. Meanwhile the decoding threads wait in Write, the batches stop coming
// back and the network stops reading TCP. When the output's reader has closed it (a pipe), or when
// told to give up, the writer drops what it holds and every block handed over later. The output is
// reopened on request (log rotation), always between two records.
//
// With a templated output (UseTemplate) each block comes with the files its records go to: the
// writer gathers them per file and writes them alike, a file that fails holding up the whole output
// until it takes writes again; idle files are closed and old ones deleted as time goes on.
#pragma once

#include "host/listen/thread_sync.h"
#include "host/output/record_output.h"
#include "host/output/routed_records.h"
#include "host/output/templated_output.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

class RecordWriter {
public:
    static constexpr std::chrono::milliseconds kFlushInterval{200};
    // Records held are written once no block has come for this long. Blocks that keep coming sooner
    // (a steady trickle) are still gathered, up to kFlushInterval.
    static constexpr std::chrono::milliseconds kQuietInterval{10};
    // How often a failed write or reopen is tried again.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};
    // After GiveUp, how long Finish waits for a write in progress to return.
    static constexpr std::chrono::milliseconds kGiveUpGrace{1000};

    // `takeReopenRequest` answers (and clears) whether the output is to be reopened; it is asked at
    // least every kFlushInterval. `say` gets each message about the output, in words, once per event:
    // a failure, the output taking writes again, a reopen that failed. `onReaderGone` is called once
    // when the output's reader has closed it; the writer has given up then.
    RecordWriter(RecordOutput* output, std::function<bool()> takeReopenRequest,
                 std::function<void(const std::string&)> say, std::function<void()> onReaderGone,
                 std::chrono::milliseconds retryInterval = kRetryInterval);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    // Finishes (see Finish); never to be destroyed while Finish answers false.
    ~RecordWriter();

    // Before Start: the records go to the files of `templated` instead of the output; `name` (the
    // template) names them in messages.
    void UseTemplate(TemplatedOutput* templated, std::string name) {
        templated_ = templated;
        templateName_ = std::move(name);
    }

    // Before Start: other intervals than kFlushInterval and kQuietInterval (tests).
    void SetWriteIntervals(std::chrono::milliseconds flush, std::chrono::milliseconds quiet) {
        flushInterval_ = flush;
        quietInterval_ = quiet;
    }

    void Start();
    // The records of the batch numbered `sequence` (from 0, as the batches were submitted); every
    // number is handed over once, an empty block included. *records is left empty. With a template,
    // `routes` says the file of each record (and is left empty too).
    void Write(uint64_t sequence, std::string* records, RoutedRecords* routes = nullptr);
    // Writes everything handed over and ends the thread; true once it has ended. False when the
    // writer has given up and its thread is still in a write after kGiveUpGrace (standard output a
    // pipe that nobody reads: such a write may never return): the thread is left to the end of the
    // process, and this object and its output must stay as they are until then (every later call
    // answers false too).
    bool Finish();
    // From any thread: what is held and every later block are dropped; waits for the output end.
    void GiveUp();

    // True from a failed write until a write succeeds again; from any thread.
    bool OutputFailing() const { return failing_; }
    // The writer has given up (GiveUp, or the output's reader has gone): records are dropped.
    bool Failed() const { return givenUp_; }
    // Records (lines) that reached the output whole; from any thread.
    uint64_t RecordsWritten() const { return recordsWritten_; }

private:
    void Run();
    // Writes all of *data, through failures, then empties it. False when the writer gave up first.
    bool WriteOut(std::string* data);
    // Writes every record a templated output holds, through failures. False when the writer gave up.
    bool FlushTemplated();
    // The records reached the output again after a failure: said once.
    void WritesAgain();
    // A failed write: said once, then a wait of the retry interval. False when the writer gives up.
    bool AfterFailure(const OutputError& error);
    void ReopenIfAsked();
    const std::string& OutputName() const { return templated_ != nullptr ? templateName_ : output_->Name(); }
    void Say(const std::string& message) { say_(message); }

    RecordOutput* output_;
    std::function<bool()> takeReopenRequest_;
    std::function<void(const std::string&)> say_;
    std::function<void()> onReaderGone_;
    const std::chrono::milliseconds retryInterval_;
    std::chrono::milliseconds flushInterval_ = kFlushInterval;
    std::chrono::milliseconds quietInterval_ = kQuietInterval;
    std::thread thread_;
    ThreadMutex mutex_;
    ThreadCondition changed_;
    // Blocks handed over ahead of their turn.
    std::map<uint64_t, std::string> waiting_;
    uint64_t nextSequence_ = 0;
    // Emptied blocks, given back to the decoding threads for their next records.
    std::vector<std::string> spare_;
    // With a template: the routes of the blocks waiting, and emptied ones.
    TemplatedOutput* templated_ = nullptr;
    std::string templateName_;
    std::map<uint64_t, RoutedRecords> waitingRoutes_;
    std::vector<RoutedRecords> spareRoutes_;
    bool finishing_ = false;
    bool ended_ = false;       // the thread has left Run
    bool leftRunning_ = false; // Finish gave up waiting for it

    std::atomic<bool> givenUp_{false};
    std::atomic<bool> failing_{false};
    std::atomic<uint64_t> recordsWritten_{0};

    // The writer thread's own.
    std::chrono::steady_clock::time_point failingSince_;
    bool reopenAsked_ = false;
    bool reopenFailing_ = false;
    std::chrono::steady_clock::time_point nextReopen_;
};
