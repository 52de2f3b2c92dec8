#include "platform/posix/module_loading.h"
#include "platform/posix/file_names.h"
#include "platform/posix/last_error.h"
#include "platform/posix/module_resources.h"
#include "platform/posix/system_libraries.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The program's own folder, with its last separator; empty when it cannot be read.
std::string ProgramFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer) {
        return std::string();
    }
    const std::string path(buffer, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

bool IsFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The loader keeps the name it was given; a relative one is made absolute here, so that the
// module's file name stays right when the working folder changes. A bare name is the file of that
// name in the program's folder when there is one, as the platform looks there first; otherwise it
// is left to the loader's own search.
bool AbsoluteName(const std::string& name, std::string* out) {
    if (name.find('/') == std::string::npos) {
        const std::string beside = ProgramFolder() + name;
        *out = IsFile(beside) ? beside : name;
        return true;
    }
    if (name[0] == '/') {
        *out = name;
        return true;
    }
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr) {
        return false;
    }
    *out = std::string(folder) + "/" + name;
    return true;
}

// The file name of a loaded module: the name the loader keeps, or the program's for the program.
bool ModuleFileName(HMODULE module, std::string* name) {
    link_map* map = nullptr;
    if (module != nullptr && dlinfo(reinterpret_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0) {
        return false;
    }
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] != 0) {
        *name = map->l_name;
        return true;
    }
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer) {
        return false;
    }
    name->assign(buffer, size_t(n));
    return true;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR path) {
    if (HMODULE system = posix_platform::FindSystemLibrary(path)) {
        return system;
    }
    if (path == nullptr || path[0] == 0) {
        Remember("no module path");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string utf8;
    std::string name;
    if (!posix_platform::FileNameToUtf8(path, &utf8) || !AbsoluteName(utf8, &name)) {
        Remember("module path is not valid UTF-16");
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        RememberLoaderError("cannot load module");
        // A file that is there but cannot be loaded is not a module of this platform.
        SetLastError(name.find('/') != std::string::npos && IsFile(name) ? ERROR_BAD_EXE_FORMAT
                                                                         : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(handle);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    if (HMODULE system = posix_platform::FindSystemLibrary(name)) {
        return system;
    }
    Remember("not a loaded system library");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // A value below 0x10000 is an ordinal, not a name; shared objects export by name only.
    if (reinterpret_cast<ULONG_PTR>(name) >> 16 == 0) {
        Remember("no export by ordinal");
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (posix_platform::IsSystemLibrary(module)) {
        FARPROC function = posix_platform::SystemLibraryExport(module, name);
        if (function == nullptr) {
            Remember("no such function in the system library");
            SetLastError(ERROR_PROC_NOT_FOUND);
        }
        return function;
    }
    // No module is the program itself.
    void* handle = module != nullptr ? reinterpret_cast<void*>(module) : dlopen(nullptr, RTLD_NOW);
    if (handle == nullptr) {
        RememberLoaderError("no program module");
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle, name);
    if (module == nullptr) {
        dlclose(handle);
    }
    if (address == nullptr) {
        RememberLoaderError("symbol not found");
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Object and function pointers share one representation on the platforms the loader serves.
    FARPROC function;
    static_assert(sizeof(function) == sizeof(address), "function and object pointers differ in size");
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

BOOL FreeLibrary(HMODULE module) {
    if (posix_platform::IsSystemLibrary(module)) {
        return TRUE;
    }
    if (posix_platform::IsDataFileModule(module)) {
        return posix_platform::FreeDataFileModule(module);
    }
    if (module == nullptr) {
        Remember("no module");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dlerror();
    if (dlclose(reinterpret_cast<void*>(module)) != 0) {
        RememberLoaderError("cannot unload module");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::string utf8;
    std::u16string name;
    if (posix_platform::IsDataFileModule(module) || posix_platform::IsSystemLibrary(module) ||
        !ModuleFileName(module, &utf8)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!posix_platform::FileNameFromUtf8(utf8.c_str(), &name)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (size == 0 || buffer == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() < size) {
        std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
        buffer[name.size()] = 0;
        return DWORD(name.size());
    }
    // As the platform does: as much as fits with a NUL, the buffer's size as the result.
    std::memcpy(buffer, name.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

namespace posix_platform {
const char* LastModuleLoadingError() {
    return lastError;
}
} // namespace posix_platform
