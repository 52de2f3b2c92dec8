// The platform's own libraries, as far as the component reaches them by name at run time: on this
// side LoadLibraryW or GetModuleHandleW of "oleaut32.dll" or "kernel32.dll" gives a handle whose
// GetProcAddress finds this layer's functions of that library (UnRegisterTypeLib, IsWow64Process).
// Nothing is loaded and FreeLibrary of the handle does nothing.
#pragma once

#include "platform/posix/types.h"

typedef void (*FARPROC)();

namespace posix_platform {

// The handle of the system library of that name ("oleaut32.dll", "kernel32.dll", with or without
// the extension, any case), or null.
HMODULE FindSystemLibrary(LPCWSTR name);
bool IsSystemLibrary(HMODULE module);
// The library's export of that name, or null.
FARPROC SystemLibraryExport(HMODULE module, LPCSTR name);

} // namespace posix_platform
