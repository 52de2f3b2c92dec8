// Critical sections and the interlocked operations: what the module record, the class factory and
// the type-information lock rely on, answered alike by the POSIX layer and the real platform.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(SynchronizationContract, InterlockedOperationsReturnTheNewOrTheOldValue) {
    struct Case {
        LONG start;
        LONG incremented;
        LONG decremented;
    };
    const Case cases[] = {{0, 1, -1}, {-1, 0, -2}, {LONG(0x7FFFFFFF), LONG(0x80000000u), 0x7FFFFFFE}};
    for (const Case& c : cases) {
        LONG value = c.start;
        EXPECT_EQ(InterlockedIncrement(&value), c.incremented);
        EXPECT_EQ(value, c.incremented);
        value = c.start;
        EXPECT_EQ(InterlockedDecrement(&value), c.decremented);
        EXPECT_EQ(value, c.decremented);
    }
    LONG value = 5;
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 4), 5); // no match: unchanged
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 9, 5), 5);
    EXPECT_EQ(value, 9);
}

TEST(SynchronizationContract, CriticalSectionIsReentrantAndExclusive) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section); // the owner enters again
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    long plain = 0; // changed only inside the section
    LONG counted = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EnterCriticalSection(&section);
                ++plain;
                LeaveCriticalSection(&section);
                InterlockedIncrement(&counted);
                InterlockedDecrement(&counted);
                InterlockedIncrement(&counted);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(plain, long(kThreads) * kRounds);
    EXPECT_EQ(counted, LONG(kThreads * kRounds));
    DeleteCriticalSection(&section);
}

} // namespace
