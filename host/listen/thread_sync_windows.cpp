#include "host/listen/thread_sync.h"

#include <windows.h>

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "each is one pointer, zero when fresh");

namespace {

PSRWLOCK Lock(void** lock) {
    return reinterpret_cast<PSRWLOCK>(lock);
}

PCONDITION_VARIABLE Condition(void** condition) {
    return reinterpret_cast<PCONDITION_VARIABLE>(condition);
}

} // namespace

void ThreadMutex::lock() {
    AcquireSRWLockExclusive(Lock(&lock_));
}

bool ThreadMutex::try_lock() {
    return TryAcquireSRWLockExclusive(Lock(&lock_)) != FALSE;
}

void ThreadMutex::unlock() {
    ReleaseSRWLockExclusive(Lock(&lock_));
}

void ThreadCondition::notify_one() {
    WakeConditionVariable(Condition(&condition_));
}

void ThreadCondition::notify_all() {
    WakeAllConditionVariable(Condition(&condition_));
}

void ThreadCondition::wait(std::unique_lock<ThreadMutex>& lock) {
    SleepConditionVariableSRW(Condition(&condition_), Lock(&lock.mutex()->lock_), INFINITE, 0);
}

std::cv_status ThreadCondition::wait_until(std::unique_lock<ThreadMutex>& lock,
                                           std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
        return std::cv_status::timeout;
    }
    // Rounded up, so that a wait does not end before its deadline for want of a millisecond. A
    // deadline further off than one wait can say (INFINITE would never end) ends this wait early.
    const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const DWORD milliseconds = left < 0x7FFFFFFF ? DWORD(left) : DWORD(0x7FFFFFFF);
    SleepConditionVariableSRW(Condition(&condition_), Lock(&lock.mutex()->lock_), milliseconds, 0);
    return std::chrono::steady_clock::now() >= deadline ? std::cv_status::timeout
                                                        : std::cv_status::no_timeout;
}
