#include "platform/posix/module_loading.h"
#include "platform/utf8_encoding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A plain buffer: the platform layer has no static constructors or destructors.
thread_local char lastError[512];

void Remember(const char* text) {
    std::snprintf(lastError, sizeof lastError, "%s", text);
}

void RememberLoaderError(const char* fallback) {
    const char* text = dlerror();
    Remember(text != nullptr ? text : fallback);
}

// UTF-16 to UTF-8; false for an unpaired surrogate, which no file name can hold.
bool PathToUtf8(LPCWSTR path, std::string* out) {
    for (size_t i = 0; path[i] != 0; ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c <= 0xDBFF && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(path[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        AppendUtf8(c, out);
    }
    return true;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR path) {
    if (path == nullptr || path[0] == 0) {
        Remember("no module path");
        return nullptr;
    }
    std::string utf8;
    if (!PathToUtf8(path, &utf8)) {
        Remember("module path is not valid UTF-16");
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(utf8.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        RememberLoaderError("cannot load module");
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr || name == nullptr) {
        Remember("no module or no name");
        return nullptr;
    }
    dlerror();
    void* address = dlsym(reinterpret_cast<void*>(module), name);
    if (address == nullptr) {
        RememberLoaderError("symbol not found");
        return nullptr;
    }
    // Object and function pointers share one representation on the platforms the loader serves.
    FARPROC function;
    static_assert(sizeof(function) == sizeof(address), "function and object pointers differ in size");
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        Remember("no module");
        return FALSE;
    }
    dlerror();
    if (dlclose(reinterpret_cast<void*>(module)) != 0) {
        RememberLoaderError("cannot unload module");
        return FALSE;
    }
    return TRUE;
}

namespace posix_platform {
const char* LastModuleLoadingError() {
    return lastError;
}
} // namespace posix_platform
