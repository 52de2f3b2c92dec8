// The platform version, processor count and processor features: GetVersionExW, GetSystemInfo and
// IsProcessorFeaturePresent; and the current process, which is a 64-bit program (IsWow64Process).
#pragma once

#include "platform/posix/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// SSE2.
#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;

// Fills the platform identifier and version. FALSE when the size field does not name this record.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
// Fills the processor count and the page size.
void GetSystemInfo(LPSYSTEM_INFO info);
// Whether the processor has a feature. Only PF_XMMI64_INSTRUCTIONS_AVAILABLE is known; any other
// feature is absent.
BOOL IsProcessorFeaturePresent(DWORD feature);
// The pseudo handle of the current process, (HANDLE)-1.
HANDLE GetCurrentProcess();
// Whether the process is a 32-bit program on a 64-bit platform: FALSE for the current process, which
// is 64-bit. Any other handle fails with ERROR_INVALID_HANDLE.
BOOL IsWow64Process(HANDLE process, BOOL* wow64);
