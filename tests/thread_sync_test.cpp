#include "host/listen/thread_sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Two threads hand a turn back and forth: every hand-over is seen, none is lost or seen twice.
TEST(ThreadSync, HandOversAreNeitherLostNorDoubled) {
    constexpr int kTurns = 20000;
    ThreadMutex mutex;
    ThreadCondition changed;
    int turn = 0; // even: the main thread's, odd: the other's
    int otherSaw = 0;
    std::thread other([&] {
        for (int i = 0; i < kTurns; ++i) {
            std::unique_lock<ThreadMutex> lock(mutex);
            changed.wait(lock, [&] { return turn % 2 == 1; });
            ++otherSaw;
            ++turn;
            lock.unlock();
            changed.notify_one();
        }
    });
    for (int i = 0; i < kTurns; ++i) {
        std::unique_lock<ThreadMutex> lock(mutex);
        changed.wait(lock, [&] { return turn % 2 == 0; });
        ++turn;
        lock.unlock();
        changed.notify_one();
    }
    {
        std::unique_lock<ThreadMutex> lock(mutex);
        changed.wait(lock, [&] { return turn == 2 * kTurns; });
    }
    other.join();
    EXPECT_EQ(turn, 2 * kTurns);
    EXPECT_EQ(otherSaw, kTurns);
}

TEST(ThreadSync, ExcludesOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50000;
    ThreadMutex mutex;
    int64_t count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard<ThreadMutex> lock(mutex);
                // Not atomic: a second thread inside would lose increments.
                const int64_t seen = count;
                count = seen + 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(count, int64_t(kThreads) * kEach);
}

TEST(ThreadSync, TryLockFailsWhileAnotherThreadHoldsIt) {
    ThreadMutex mutex;
    std::unique_lock<ThreadMutex> held(mutex);
    bool took = true;
    std::thread([&] { took = mutex.try_lock(); }).join();
    EXPECT_FALSE(took);
    held.unlock();
    std::thread([&] {
        took = mutex.try_lock();
        if (took) {
            mutex.unlock();
        }
    }).join();
    EXPECT_TRUE(took);
}

TEST(ThreadSync, DeadlinesEndWaitsNotBefore) {
    ThreadMutex mutex;
    ThreadCondition changed;
    std::unique_lock<ThreadMutex> lock(mutex);
    // Passed already: at once, holding the lock.
    EXPECT_EQ(changed.wait_until(lock, Clock::now() - std::chrono::seconds(1)), std::cv_status::timeout);
    EXPECT_TRUE(lock.owns_lock());
    // Nobody notifies: false at the deadline, not earlier (early returns are waited out).
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(30);
    EXPECT_FALSE(changed.wait_until(lock, deadline, [] { return false; }));
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_TRUE(lock.owns_lock());
    const Clock::time_point before = Clock::now();
    EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(20), [] { return false; }));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(20));
}

TEST(ThreadSync, NotifyEndsATimedWaitWithItsCondition) {
    ThreadMutex mutex;
    ThreadCondition changed;
    bool ready = false;
    std::thread other([&] {
        {
            std::lock_guard<ThreadMutex> lock(mutex);
            ready = true;
        }
        changed.notify_all();
    });
    std::unique_lock<ThreadMutex> lock(mutex);
    // A deadline no machine reaches, beyond what one system wait can say: only the notice ends the
    // wait with true.
    EXPECT_TRUE(changed.wait_until(lock, Clock::now() + std::chrono::hours(24 * 365), [&] { return ready; }));
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::hours(1), [&] { return ready; }));
    lock.unlock();
    other.join();
}

} // namespace
