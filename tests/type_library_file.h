// Where the tests find the component's type library: under Windows the DLL, loaded for the
// duration of the program as a host would load it; on Linux the module's description.
#pragma once

#include "platform/platform.h"

#include <string>

typedef std::basic_string<OLECHAR> TypeLibraryPath;

// The full path that LoadTypeLib takes.
TypeLibraryPath TypeLibraryFile();
