// The exported registration entry points and the decoder class's registry updater.
#pragma once

#include "platform/platform.h"

// The resource id of the decoder class's registry script.
inline constexpr UINT kClassScriptResource = 101;

// Writes (nonzero) or removes the decoder class's keys by running its script resource.
HRESULT UpdateClassKeys(BOOL registering);

// Registers every class and the type library; the first failure, after which the keys that the
// other bitness's DLL of the class shares are as they were.
STDAPI DllRegisterServer();
// Removes them, keeping the keys that the other bitness's DLL of the class shares; always S_OK.
STDAPI DllUnregisterServer();
