/*
 * Stands in for two of the platform's libraries without loading anything. Each handle is the
 * address of a private byte, so no real module handle can equal it. A name is matched with or
 * without its extension, ignoring case, and only one export of each library is resolved.
 */
#include "platform/posix/system_libraries.h"
#include "platform/posix/system_information.h"
#include "platform/posix/text.h"
#include "platform/posix/type_library.h"

#include <cstring>

namespace posix_platform {
namespace {

// Only their addresses count: each stands for its library.
char automationLibrary;
char kernelLibrary;

HMODULE AutomationHandle() {
    return reinterpret_cast<HMODULE>(&automationLibrary);
}

HMODULE KernelHandle() {
    return reinterpret_cast<HMODULE>(&kernelLibrary);
}

// lstrcmpiW folds case, so "KERNEL32.DLL" and "kernel32" both match.
bool IsNamed(LPCWSTR name, const char16_t* library, const char16_t* file) {
    return lstrcmpiW(name, library) == 0 || lstrcmpiW(name, file) == 0;
}

} // namespace

HMODULE FindSystemLibrary(LPCWSTR name) {
    if (name == nullptr) {
        return nullptr;
    }
    if (IsNamed(name, u"oleaut32", u"oleaut32.dll")) {
        return AutomationHandle();
    }
    if (IsNamed(name, u"kernel32", u"kernel32.dll")) {
        return KernelHandle();
    }
    // Any other name, including a path, gives null.
    return nullptr;
}

bool IsSystemLibrary(HMODULE module) {
    // A handle matches only by address, so a handle from another library is never taken for one of
    // these.
    return module != nullptr && (module == AutomationHandle() || module == KernelHandle());
}

FARPROC SystemLibraryExport(HMODULE module, LPCSTR name) {
    if (!IsSystemLibrary(module) || name == nullptr) {
        return nullptr;
    }
    // Exports match by exact, case-sensitive name, and each belongs only to its own library:
    // asking the automation handle for "IsWow64Process" gives null.
    if (module == AutomationHandle() && std::strcmp(name, "UnRegisterTypeLib") == 0) {
        return reinterpret_cast<FARPROC>(&UnRegisterTypeLib);
    }
    if (module == KernelHandle() && std::strcmp(name, "IsWow64Process") == 0) {
        return reinterpret_cast<FARPROC>(&IsWow64Process);
    }
    return nullptr;
}

} // namespace posix_platform
