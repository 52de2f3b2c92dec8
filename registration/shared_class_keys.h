// The decoder class's registration beside the other bitness's DLL of the class. Both registry views
// share the ProgID keys, and the platform's type-library unregistration removes the interface key
// from both views: unregistering one DLL must leave them to the other while it stays registered.
#pragma once

#include "platform/platform.h"

#include <cstddef>

typedef BOOL(WINAPI* IsWow64ProcessFunction)(HANDLE process, BOOL* wow64);

// The registry view of the other bitness: KEY_WOW64_32KEY for a 64-bit program; for a 32-bit program
// KEY_WOW64_64KEY when isWow64 says that it runs on a 64-bit platform, else 0, one view (isWow64 is
// null where the platform lacks the function, or it fails).
REGSAM OtherRegistryViewOf(bool program64, IsWow64ProcessFunction isWow64);
// The same for this program. IsWow64Process is looked up at run time: older systems lack it, and a
// missing import would keep the whole DLL from loading.
REGSAM OtherRegistryView();

// The other view when it holds the class (its InprocServer32 key), else 0: S_OK, or the registry's
// failure, with 0, when the other view cannot be asked.
HRESULT OtherViewHoldingClass(REGSAM* view);

// A copy of a key with its values and subkeys, held in the module's heap pool.
struct SavedKey {
    BYTE* data;
    size_t size;
    size_t capacity;
    REGSAM view; // the registry view the key was read in and is written back to
};

// The room that one value record of a copy takes, for a key whose longest value name (units, without
// the NUL) and data (bytes) are these; 0 when they are beyond what a copy holds (a name longer than
// the registry allows, data above a gigabyte).
size_t ValueRecordRoom(DWORD longestValueName, DWORD longestData);

// Copies the interface key of the other view, when there is one, into *saved (emptied first). A
// failure, with nothing kept, when a key cannot be read whole (the registry's status), memory runs
// out or a size is beyond what can be held (E_OUTOFMEMORY), or the tree is deeper than the copy goes.
HRESULT SaveInterfaceKey(REGSAM view, SavedKey* saved);
// Writes the copy back, then frees it: S_OK, or the status of a write that failed in a second pass
// too. Nothing is written for an empty copy.
HRESULT RestoreSavedKey(SavedKey* saved);
// Frees the copy without writing it.
void FreeSavedKey(SavedKey* saved);
