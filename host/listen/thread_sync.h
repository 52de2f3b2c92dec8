// The mutex and condition variable of the hand-overs between the listener's threads (batches to the
// decoding threads and back, records to the writer). On POSIX they are the standard library's. On
// Windows they are the system's slim lock and condition variable: MinGW's standard ones sit on its
// pthread emulation, which waits on kernel semaphores, and under Wine every such wait and wake-up is
// a round trip to Wine's server (a hand-over took several times longer than with these).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#if !defined(_WIN32)

using ThreadMutex = std::mutex;
using ThreadCondition = std::condition_variable;

#else

// The system's objects are kept as the pointer each is, so that this header needs no windows.h
// (which must not come before Asio's Winsock headers).
class ThreadMutex {
public:
    ThreadMutex() = default;
    ThreadMutex(const ThreadMutex&) = delete;
    ThreadMutex& operator=(const ThreadMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class ThreadCondition;
    void* lock_ = nullptr; // an SRWLOCK, unlocked
};

// As std::condition_variable, for a std::unique_lock<ThreadMutex>; waits may end early, as there.
class ThreadCondition {
public:
    ThreadCondition() = default;
    ThreadCondition(const ThreadCondition&) = delete;
    ThreadCondition& operator=(const ThreadCondition&) = delete;

    void notify_one();
    void notify_all();

    void wait(std::unique_lock<ThreadMutex>& lock);
    template <typename Predicate> void wait(std::unique_lock<ThreadMutex>& lock, Predicate ready) {
        while (!ready()) {
            wait(lock);
        }
    }

    std::cv_status wait_until(std::unique_lock<ThreadMutex>& lock,
                              std::chrono::steady_clock::time_point deadline);
    template <typename Predicate>
    bool wait_until(std::unique_lock<ThreadMutex>& lock, std::chrono::steady_clock::time_point deadline,
                    Predicate ready) {
        while (!ready()) {
            if (wait_until(lock, deadline) == std::cv_status::timeout) {
                return ready();
            }
        }
        return true;
    }
    template <typename Rep, typename Period, typename Predicate>
    bool wait_for(std::unique_lock<ThreadMutex>& lock, const std::chrono::duration<Rep, Period>& duration,
                  Predicate ready) {
        return wait_until(lock, std::chrono::steady_clock::now() + duration, std::move(ready));
    }

private:
    void* condition_ = nullptr; // a CONDITION_VARIABLE, with no waiter
};

#endif
