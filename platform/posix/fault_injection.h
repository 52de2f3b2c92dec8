// A counter that makes the Nth call of one kind of platform operation fail, for tests.
#pragma once

#include <atomic>

namespace posix_platform {

class FaultCounter {
public:
    // Fail the nth call from now on (1 is the next call); 0 disarms.
    void FailNth(long n) { remaining_.store(n, std::memory_order_relaxed); }
    // Fail every call from now on while armed.
    void FailAll(bool on) { all_.store(on, std::memory_order_relaxed); }
    // Fail the nth call from now on and every call after it: a fault that does not go away.
    void FailFrom(long n) {
        sticky_.store(true, std::memory_order_relaxed);
        FailNth(n);
    }
    void Reset() {
        FailNth(0);
        FailAll(false);
        sticky_.store(false, std::memory_order_relaxed);
        calls_.store(0, std::memory_order_relaxed);
        hook_.store(nullptr, std::memory_order_relaxed);
    }
    long Calls() const { return calls_.load(std::memory_order_relaxed); }
    // Runs hook(argument) once, on the thread of the next call that fails, before that call returns:
    // a test can let another thread act at that very point.
    void OnNextFault(void (*hook)(void*), void* argument) {
        hookArgument_.store(argument, std::memory_order_relaxed);
        hook_.store(hook, std::memory_order_release);
    }

    bool ShouldFail() {
        if (!Fails()) {
            return false;
        }
        if (void (*hook)(void*) = hook_.exchange(nullptr, std::memory_order_acquire)) {
            hook(hookArgument_.load(std::memory_order_relaxed));
        }
        return true;
    }

private:
    bool Fails() {
        calls_.fetch_add(1, std::memory_order_relaxed);
        if (all_.load(std::memory_order_relaxed)) {
            return true;
        }
        long n = remaining_.load(std::memory_order_relaxed);
        while (n > 0) {
            if (remaining_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
                if (n == 1 && sticky_.load(std::memory_order_relaxed)) {
                    all_.store(true, std::memory_order_relaxed);
                }
                return n == 1;
            }
        }
        return false;
    }

    std::atomic<long> remaining_{0};
    std::atomic<long> calls_{0};
    std::atomic<bool> all_{false};
    std::atomic<bool> sticky_{false};
    std::atomic<void (*)(void*)> hook_{nullptr};
    std::atomic<void*> hookArgument_{nullptr};
};

} // namespace posix_platform
