// Test controls of the POSIX platform layer. Component code never includes this header.
#pragma once

#include "platform/posix/fault_injection.h"
#include "platform/posix/registry.h"

#include <string>
#include "platform/posix/types.h"

namespace posix_platform {

// SysAllocString and SysAllocStringLen.
FaultCounter& StringAllocationFaults();

// HeapCreate.
FaultCounter& HeapCreationFaults();
// HeapAlloc and HeapReAlloc, counted together.
FaultCounter& HeapAllocationFaults();
// The number of blocks still allocated in a heap.
size_t HeapBlockCount(HANDLE heap);
// Blocks of every heap, allocated and neither freed nor destroyed with their heap.
long HeapBlocksInUse();

// What GetVersionExW reports (platform identifier and major version).
void SetPlatformVersion(DWORD platformId, DWORD majorVersion);
// What GetSystemInfo reports as the processor count; 0 reports the machine's own.
void SetProcessorCount(DWORD count);
// Back to the defaults: an NT-family platform of version 10 and the machine's processor count.
void ResetSystemInformation();

// CoTaskMemAlloc and CoTaskMemRealloc (one counter for both).
FaultCounter& TaskMemoryFaults();
// Task-allocator blocks allocated and not yet freed.
long TaskMemoryBlocksInUse();

// The registry. ResetRegistry empties every root key, forgets every handle and denial and resets
// the registry's fault counters.
void ResetRegistry();
// RegCreateKeyExW fails with ERROR_ACCESS_DENIED and creates nothing.
FaultCounter& RegistryCreateFaults();
// RegCloseKey of an opened handle reports ERROR_INVALID_HANDLE; the handle is released all the same.
FaultCounter& RegistryCloseFaults();
// Handles opened or created and not yet closed.
long RegistryOpenHandles();
// Opening (or creating) the existing key at path below root asking for any of rights fails with
// ERROR_ACCESS_DENIED; DELETE among them also refuses RegDeleteKeyW of it. 0 lifts the denial.
// False when the key does not exist.
bool DenyRegistryAccess(HKEY root, LPCWSTR path, REGSAM rights);
// The whole store as text: one line per key ("HKCR\CLSID\x"), each followed by one line per value
// ("HKCR\x @ = REG_SZ \"text\"", "HKCR\x [name] = REG_DWORD [2a 00 00 00]"), keys and values in
// order of their case-folded names; empty for an empty store.
std::string DumpRegistry();

// What CoCreateInstance calls for the category manager; null (the default) refuses it.
typedef HRESULT (*CategoryManagerCreator)(REFIID iid, void** object);
void InstallCategoryManager(CategoryManagerCreator creator);
// Fails the allocation that LoadLibraryExW makes for a data file.
FaultCounter& DataFileAllocationFaults();

} // namespace posix_platform
