/*
 * Answers the platform's system queries from four atomics that the test controls in posix_platform
 * can change: the platform identifier and major version, a processor count where 0 means the
 * machine's own, and a switch that hides processor features. GetVersionExW, GetSystemInfo and
 * IsProcessorFeaturePresent read them on each call. ResetSystemInformation goes through the same
 * setters to restore the defaults. IsWow64Process accepts only the pseudo handle from
 * GetCurrentProcess.
 */
#include "platform/posix/system_information.h"
#include "platform/posix/last_error.h"
#include "platform/posix/test_controls.h"

#include <atomic>
#include <cstdint>
#include <unistd.h>

namespace {

// This layer presents itself as a current NT-family platform unless a test says otherwise.
constexpr DWORD DefaultPlatformId = VER_PLATFORM_WIN32_NT;
constexpr DWORD DefaultMajorVersion = 10;

std::atomic<DWORD> platformId{DefaultPlatformId};
std::atomic<DWORD> majorVersion{DefaultMajorVersion};
// Read on each GetSystemInfo call, so a test can change it between calls without a reset.
std::atomic<DWORD> processorCount{0}; // 0: ask the system
std::atomic<bool> featuresHidden{false};

// x86-64 always has SSE2, so that case and any build with __SSE2__ are settled at compile time.
// Only 32-bit x86 asks the processor at run time; every other architecture reports it absent.
bool HasSse2() {
#if defined(__x86_64__) || defined(__SSE2__)
    return true;
#elif defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

} // namespace

namespace posix_platform {
void SetPlatformVersion(DWORD id, DWORD major) {
    platformId.store(id, std::memory_order_relaxed);
    majorVersion.store(major, std::memory_order_relaxed);
}
void SetProcessorCount(DWORD count) {
    processorCount.store(count, std::memory_order_relaxed);
}
void HideProcessorFeatures(bool hidden) {
    featuresHidden.store(hidden, std::memory_order_relaxed);
}
void ResetSystemInformation() {
    SetPlatformVersion(DefaultPlatformId, DefaultMajorVersion);
    SetProcessorCount(0);
    HideProcessorFeatures(false);
}
} // namespace posix_platform

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    // The size field must name exactly this record; a caller that leaves it zero gets FALSE and
    // nothing is written.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        return FALSE;
    }
    info->dwMajorVersion = majorVersion.load(std::memory_order_relaxed);
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformId = platformId.load(std::memory_order_relaxed);
    info->szCSDVersion[0] = 0;
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    *info = SYSTEM_INFO{};
    DWORD count = processorCount.load(std::memory_order_relaxed);
    if (count == 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf gives -1 on failure; the count then falls back to 1, so it is never 0.
        count = online > 0 ? DWORD(online) : 1;
    }
    info->dwNumberOfProcessors = count;
    long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? DWORD(page) : 4096;
    // The granularity is the page size, for example 4096 and 4096.
    info->dwAllocationGranularity = info->dwPageSize;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    if (featuresHidden.load(std::memory_order_relaxed)) {
        return FALSE;
    }
    // Hiding is checked first, so it overrides SSE2 support. Without it, only the SSE2 feature can
    // give TRUE.
    return feature == PF_XMMI64_INSTRUCTIONS_AVAILABLE && HasSse2() ? TRUE : FALSE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(intptr_t(-1));
}

BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
    // Only the pseudo handle -1 is known; any other handle fails without touching *wow64.
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *wow64 = FALSE;
    return TRUE;
}
