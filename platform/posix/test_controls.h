// Test controls of the POSIX platform layer. Component code never includes this header.
#pragma once

#include "platform/posix/fault_injection.h"
#include "platform/posix/types.h"

namespace posix_platform {

// SysAllocString and SysAllocStringLen.
FaultCounter& StringAllocationFaults();

// HeapCreate.
FaultCounter& HeapCreationFaults();
// HeapAlloc and HeapReAlloc, counted together.
FaultCounter& HeapAllocationFaults();

// What GetVersionExW reports (platform identifier and major version).
void SetPlatformVersion(DWORD platformId, DWORD majorVersion);
// What GetSystemInfo reports as the processor count; 0 reports the machine's own.
void SetProcessorCount(DWORD count);
// Back to the defaults: an NT-family platform of version 10 and the machine's processor count.
void ResetSystemInformation();

} // namespace posix_platform
