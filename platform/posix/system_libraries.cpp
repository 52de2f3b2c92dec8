#include "platform/posix/system_libraries.h"
#include "platform/posix/text.h"
#include "platform/posix/type_library.h"

#include <cstring>

namespace posix_platform {
namespace {

// Only its address counts: it stands for the library.
char automationLibrary;

HMODULE AutomationHandle() {
    return reinterpret_cast<HMODULE>(&automationLibrary);
}

} // namespace

HMODULE FindSystemLibrary(LPCWSTR name) {
    if (name != nullptr && (lstrcmpiW(name, u"oleaut32.dll") == 0 || lstrcmpiW(name, u"oleaut32") == 0)) {
        return AutomationHandle();
    }
    return nullptr;
}

bool IsSystemLibrary(HMODULE module) {
    return module != nullptr && module == AutomationHandle();
}

FARPROC SystemLibraryExport(HMODULE module, LPCSTR name) {
    if (!IsSystemLibrary(module) || name == nullptr) {
        return nullptr;
    }
    if (std::strcmp(name, "UnRegisterTypeLib") == 0) {
        return reinterpret_cast<FARPROC>(&UnRegisterTypeLib);
    }
    return nullptr;
}

} // namespace posix_platform
