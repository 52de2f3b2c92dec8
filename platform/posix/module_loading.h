// Module loading by path: LoadLibraryW, GetProcAddress and FreeLibrary over the dynamic loader.
// An HMODULE is the loader's handle.
#pragma once

#include "platform/posix/types.h"

typedef void (*FARPROC)();

// Loads the shared object at `path` (UTF-16, converted to UTF-8), resolving every symbol now.
// Null on failure; LastModuleLoadingError then says why.
HMODULE LoadLibraryW(LPCWSTR path);
// The address of an exported function, or null (LastModuleLoadingError says why).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Drops one load of the module. FALSE on failure.
BOOL FreeLibrary(HMODULE module);

namespace posix_platform {

// The loader's text for the last failure of the three calls above on this thread; empty when none
// failed yet.
const char* LastModuleLoadingError();

} // namespace posix_platform
