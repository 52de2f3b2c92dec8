// Module loading by path: LoadLibraryW, GetProcAddress and FreeLibrary over the dynamic loader.
// An HMODULE is the loader's handle.
#pragma once

#include "platform/posix/system_libraries.h"
#include "platform/posix/types.h"

// The name of a system library (see system_libraries.h) gives that library. Otherwise loads the
// shared object at `path` (UTF-16, converted to UTF-8; a relative path with a folder is taken from
// the working folder; a bare file name from the program's folder when it is there, else from the
// loader's search), resolving every symbol now. Null on failure, with the last error
// ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT (a file that is not a shared object),
// ERROR_INVALID_PARAMETER (no name) or ERROR_INVALID_NAME; LastModuleLoadingError says more.
HMODULE LoadLibraryW(LPCWSTR path);
// The handle of a library that is always loaded: the system libraries (system_libraries.h). Null
// for any other name, with the last error ERROR_MOD_NOT_FOUND. No load is counted.
HMODULE GetModuleHandleW(LPCWSTR name);
// The address of an exported function (null module: the program's), or null with the last error
// ERROR_PROC_NOT_FOUND. A name below 0x10000 is an ordinal, which shared objects never export.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Drops one load of the module, or closes a data file opened by LoadLibraryExW. FALSE on failure,
// with the last error ERROR_INVALID_HANDLE.
BOOL FreeLibrary(HMODULE module);
// The full file name of a loaded module (null: the program). Returns the units copied without the
// NUL; when the name does not fit, copies size - 1 units and a NUL, returns size and sets
// ERROR_INSUFFICIENT_BUFFER. 0 on failure: ERROR_MOD_NOT_FOUND (not a loaded module), or
// ERROR_INVALID_NAME for a name that is not UTF-8.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

namespace posix_platform {

// The loader's text for the last failure of the three calls above on this thread; empty when none
// failed yet.
const char* LastModuleLoadingError();

} // namespace posix_platform
