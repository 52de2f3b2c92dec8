// The decoder class's keys that the 32-bit and the 64-bit registry views have in common, kept for the
// other bitness's DLL while that DLL stays registered. Both views share the ProgID keys, and the
// platform's type-library unregistration removes the interface key from both views; unregistering
// one DLL would otherwise take them from the other.
#pragma once

#include "platform/platform.h"

#include <cstddef>

// A copy of keys with their values and subkeys, held in the module's heap pool.
struct SavedKeys {
    BYTE* data;
    size_t size;
    size_t capacity;
    REGSAM view; // the other bitness's view; 0 where the platform has one view
};

// The registry view of the other bitness: KEY_WOW64_32KEY for a 64-bit program, KEY_WOW64_64KEY for a
// 32-bit program on a 64-bit platform, 0 on a platform that has one view.
REGSAM OtherRegistryView();

// When the other view holds the class (its InprocServer32 key), copies the shared keys as that view
// sees them. S_OK when they are copied or nothing is to be kept; a failure, with nothing kept, when
// the other view cannot be asked or a key cannot be read whole (the registry's status), or memory
// runs out (E_OUTOFMEMORY).
HRESULT SaveSharedClassKeys(SavedKeys* saved);
// Writes the copy back, each key in the view it was read in, then frees it; a write that fails is skipped. Nothing is
// written for an empty copy.
void RestoreSharedClassKeys(SavedKeys* saved);
// Frees the copy without writing it.
void FreeSavedKeys(SavedKeys* saved);
