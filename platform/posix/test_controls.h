// Test controls of the POSIX platform layer. Component code never includes this header.
#pragma once

#include "platform/posix/fault_injection.h"
#include "platform/posix/registry.h"
#include "platform/posix/type_library.h"

#include <string>
#include "platform/posix/types.h"

namespace posix_platform {

// SysAllocString and SysAllocStringLen.
FaultCounter& StringAllocationFaults();
// Strings allocated and not yet freed.
long StringsInUse();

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
// IsProcessorFeaturePresent answers FALSE for every feature, as on a processor without SSE2.
void HideProcessorFeatures(bool hidden);
// Back to the defaults: an NT-family platform of version 10, the machine's processor count and its
// own processor features.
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
// Every registry function, counted together: RegOpenKeyExW, RegCreateKeyExW, RegSetValueExW,
// RegDeleteKeyW, RegDeleteValueW, RegEnumKeyExW, RegQueryInfoKeyW and RegEnumValueW fail with
// ERROR_ACCESS_DENIED and change nothing; RegCloseKey of an opened handle reports
// ERROR_INVALID_HANDLE and releases the handle all the same (closing a root key is not counted).
FaultCounter& RegistryFaults();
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
// MultiByteToWideChar into a buffer fails with ERROR_NO_UNICODE_TRANSLATION.
FaultCounter& TextConversionFaults();
// Fails the allocation that LoadLibraryExW makes for a data file.
FaultCounter& DataFileAllocationFaults();

// Faults of the type information services; S_OK (or -1 for an index) means none.
struct TypeInformationFaults {
    HRESULT loadRegTypeLib; // LoadRegTypeLib fails with it and loads nothing
    HRESULT typeInfoOfGuid; // ITypeLib::GetTypeInfoOfGuid fails with it
    bool refuseTypeInfo2;   // type information does not offer ITypeInfo2
    HRESULT typeAttr;       // ITypeInfo::GetTypeAttr fails with it
    int funcDescIndex;      // ITypeInfo::GetFuncDesc of this index fails with funcDesc
    HRESULT funcDesc;
    int documentationIndex; // ITypeInfo::GetDocumentation of the member id of the function at this
    HRESULT documentation;  // index fails with documentation, and still hands out the name
};
inline constexpr TypeInformationFaults kNoTypeInformationFaults = {S_OK, S_OK, false, S_OK,
                                                                   -1,   S_OK, -1,    S_OK};
// Set them before the calls they are meant for, not while other threads call.
void SetTypeInformationFaults(const TypeInformationFaults& faults);
const TypeInformationFaults& CurrentTypeInformationFaults();
// The allocations of loaded libraries and of the attributes and descriptions they hand out.
FaultCounter& TypeLibraryAllocationFaults();
// Calls into ITypeInfo objects since the last reset (total: every method but those of IUnknown).
struct TypeInformationCallCounts {
    long getTypeAttr;
    long getFuncDesc;
    long getDocumentation;
    long getIDsOfNames;
    long invoke;
    long total;
};
TypeInformationCallCounts TypeInformationCalls();
void ResetTypeInformationCalls();
// Loaded type libraries that are still referenced.
long TypeLibrariesAlive();

} // namespace posix_platform
