// The library's entry function and its exported entry points, all working on the one module record.
#pragma once

#include "server/server_module.h"

// The process's module record; zero until the entry function's attach.
extern ServerModule moduleRecord;

// Attach (1): InitModule with the class table, then DisableThreadLibraryCalls. Detach (0):
// TermModule. Other reasons do nothing. Always TRUE.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object);
// S_OK while nothing keeps the library loaded, S_FALSE otherwise.
STDAPI DllCanUnloadNow();
