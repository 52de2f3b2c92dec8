// The platform version, processor count and processor features: GetVersionExW, GetSystemInfo and
// IsProcessorFeaturePresent.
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
