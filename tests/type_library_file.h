// Where the tests find the component's type library: under Windows the DLL, loaded for the
// duration of the program as a host would load it; on Linux the module's description.
#pragma once

#include "platform/platform.h"

#include <string>

typedef std::basic_string<OLECHAR> TypeLibraryPath;

// The full path that LoadTypeLib takes.
TypeLibraryPath TypeLibraryFile();

// The system kind the component's library is built for, and the platform key that registration
// writes for it: the 64-bit DLL carries a library compiled for 64-bit Windows.
#ifdef _WIN64
constexpr SYSKIND kTypeLibrarySystem = SYS_WIN64;
#define RFC_TYPE_LIBRARY_SYSTEM_KEY "win64"
#else
constexpr SYSKIND kTypeLibrarySystem = SYS_WIN32;
#define RFC_TYPE_LIBRARY_SYSTEM_KEY "win32"
#endif
