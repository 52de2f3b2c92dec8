// The dynamic-library contract: the reasons the entry function is called with. On this side the
// shared object's load and unload call the entry function (see shared_object_entry.cpp), and its
// instance handle is the loader's handle of the shared object.
#pragma once

#include "platform/posix/types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// The loader here never calls the entry function per thread, so there is nothing to turn off.
inline BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}
