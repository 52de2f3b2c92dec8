// What the program writes on standard error while it runs as a service, kept for the event log: a
// service has no console, so the listener's lines (its addresses, why it failed, its counters) would
// otherwise be lost.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class StderrCapture {
public:
    // Keeps the first and the last `keep` bytes of what is written; between them, a note of how much
    // was left out.
    explicit StderrCapture(size_t keep = 8192) : keep_(keep) {}
    ~StderrCapture() { Stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Sends standard error (the C stream and the process's handle) into a pipe read by a thread of
    // its own. False when that cannot be set up.
    bool Start();
    // Waits until the reading thread has taken everything written to the stream, which then goes to
    // the null device.
    void Stop();
    // The text taken so far (everything, after Stop).
    std::string Text() const;
    // Everything written to the stream before this call, once the reader has taken it (or what it
    // has taken after `limit`). A NUL byte marks the point in the pipe; NULs are left out of the text.
    std::string TextUpToNow(std::chrono::milliseconds limit);

private:
    void Read();

    const size_t keep_;
    HANDLE readEnd_ = nullptr;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable marked_;
    unsigned long long marks_ = 0;
    std::string head_;
    std::string tail_;
    unsigned long long skipped_ = 0;
};
