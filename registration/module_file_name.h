// Reading a module's own file name.
#pragma once

#include "platform/platform.h"

// The longest module path read, in UTF-16 units, without the NUL.
inline constexpr DWORD kMaxModulePathUnits = 260;

// The full file name of instance into path (room for kMaxModulePathUnits units at least) and its
// length. A name that cannot be read, or that fills the buffer (cut, perhaps without its NUL), is a
// failure: nothing may be registered or searched under it.
HRESULT ReadModuleFileName(HINSTANCE instance, LPOLESTR path, DWORD* length);
