// The exported registration entry points and the decoder class's registry updater.
#pragma once

#include "platform/platform.h"

// The resource id of the decoder class's registry script.
inline constexpr UINT kClassScriptResource = 101;

// Writes (nonzero) or removes the decoder class's keys by running its script resource.
HRESULT UpdateClassKeys(BOOL registering);

// Registers every class and the type library; the first failure. A failure never deletes the keys
// that the other bitness's DLL of the class shares.
STDAPI DllRegisterServer();
// Removes them, keeping the keys that the other bitness's DLL of the class shares. The failures of
// the removal itself are ignored; a failure when it cannot be told whether those keys are to be kept,
// or they cannot be kept (nothing is removed then), or the interface key could not be written back.
STDAPI DllUnregisterServer();
