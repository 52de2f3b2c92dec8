// Compiled only into the shared object: its load and unload call the library's entry function with
// the attach and detach reasons, as the platform's loader does on the other side.
#include "platform/platform.h"

#include <dlfcn.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

HINSTANCE ownInstance;

// The loader's handle of this shared object. The probe adds no load of its own: it is dropped at
// once, and the handle stays valid while the object is loaded.
HINSTANCE FindOwnInstance() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&FindOwnInstance), &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return reinterpret_cast<HINSTANCE>(handle);
}

__attribute__((constructor)) void AttachProcess() {
    ownInstance = FindOwnInstance();
    DllMain(ownInstance, DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void DetachProcess() {
    DllMain(ownInstance, DLL_PROCESS_DETACH, nullptr);
}

} // namespace
