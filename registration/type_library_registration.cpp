/*
 * Finds, registers and unregisters the type library that the module carries. LoadModuleTypeLibrary
 * reads the path of the module's typeLibInstance file and optionally appends a suffix. It tries
 * LoadTypeLib on that path, then on the same path with the file name's extension swapped for
 * ".tlb". The register and unregister calls both start from that load and release the library and
 * path copy it returns. HelpDirectoryLength and TypeLibraryExtensionPosition step through the path
 * with CharNextW.
 */
#include "registration/type_library_registration.h"
#include "registration/error_status.h"
#include "registration/module_file_name.h"

namespace {

// The signature of oleaut32's UnRegisterTypeLib, which UnregisterModuleTypeLibrary looks up by
// name at run time.
typedef HRESULT(STDAPICALLTYPE* UnRegisterTypeLibFunction)(REFGUID library, WORD major, WORD minor,
                                                           LCID locale, SYSKIND kind);

bool IsSeparator(OLECHAR unit) {
    return unit == OLESTR('\\') || unit == OLESTR('/') || unit == OLESTR(':');
}

} // namespace

int HelpDirectoryLength(LPCOLESTR path) {
    int length = 0;
    // Keeps the position just after the last separator: for "C:\x\a.dll" the '\' at index 4 gives
    // 5, so the folder is "C:\x\".
    for (LPCOLESTR at = path; *at != 0; at = CharNextW(at)) {
        if (IsSeparator(*at)) {
            length = int(at - path) + 1;
        }
    }
    return length;
}

int TypeLibraryExtensionPosition(LPCOLESTR path) {
    // Only the file name's '.' counts: a folder such as "C:\dir.old\" keeps its name.
    LPCOLESTR name = path + HelpDirectoryLength(path);
    LPCOLESTR dot = nullptr;
    LPCOLESTR at = name;
    for (; *at != 0; at = CharNextW(at)) {
        if (*at == OLESTR('.')) {
            dot = at;
        }
    }
    // With no dot, at is the terminating NUL: for "C:\x\a" the result is 6, and ".tlb" is appended
    // after the name.
    return int((dot != nullptr ? dot : at) - path);
}

HRESULT LoadModuleTypeLibrary(ServerModule* module, LPCOLESTR suffix, BSTR* path, ITypeLib** typeLibrary) {
    if (path == nullptr || typeLibrary == nullptr) {
        return E_POINTER;
    }
    *path = nullptr;
    *typeLibrary = nullptr;
    if (module == nullptr) {
        return E_INVALIDARG;
    }
    OLECHAR file[kTypeLibraryPathUnits];
    DWORD length = 0;
    // A cut path is neither the module's nor has a ".tlb" beside it that is the module's.
    const HRESULT read = ReadModuleFileName(module->typeLibInstance, file, &length);
    if (FAILED(read)) {
        return read;
    }
    if (suffix != nullptr) {
        // The >= keeps one unit for the NUL, so the path plus the suffix must stay below 270
        // units.
        if (int(length) + lstrlenW(suffix) >= kTypeLibraryPathUnits) {
            return StatusFromErrorCode(ERROR_FILENAME_EXCED_RANGE);
        }
        lstrcatW(file, suffix);
    }
    ITypeLib* loaded = nullptr;
    HRESULT status = LoadTypeLib(file, &loaded);
    if (FAILED(status)) {
        const int position = TypeLibraryExtensionPosition(file);
        // position + 5 covers ".tlb" and its NUL. When they don't fit, the first attempt's failure
        // is returned and nothing is written.
        if (position + 5 > kTypeLibraryPathUnits) {
            return status;
        }
        lstrcpyW(file + position, OLESTR(".tlb"));
        status = LoadTypeLib(file, &loaded);
        if (FAILED(status)) {
            return status;
        }
    }
    // The copy is of the path that loaded, the original or the ".tlb" one, so registration names
    // that file.
    BSTR copy = SysAllocString(file);
    if (copy == nullptr) {
        loaded->Release();
        return E_OUTOFMEMORY;
    }
    *path = copy;
    *typeLibrary = loaded;
    return status;
}

HRESULT RegisterModuleTypeLibrary(ServerModule* module, LPCOLESTR suffix) {
    BSTR path = nullptr;
    ITypeLib* typeLibrary = nullptr;
    HRESULT status = LoadModuleTypeLibrary(module, suffix, &path, &typeLibrary);
    if (FAILED(status)) {
        return status;
    }
    OLECHAR helpDirectory[kTypeLibraryPathUnits];
    // lstrcpynW copies count - 1 units and adds a NUL. A count of HelpDirectoryLength + 1
    // therefore keeps the folder with its last separator, or an empty string when there is none.
    lstrcpynW(helpDirectory, path, HelpDirectoryLength(path) + 1);
    status = RegisterTypeLib(typeLibrary, path, helpDirectory);
    typeLibrary->Release();
    SysFreeString(path);
    return status;
}

HRESULT UnregisterModuleTypeLibrary(ServerModule* module, LPCOLESTR suffix) {
    BSTR path = nullptr;
    ITypeLib* typeLibrary = nullptr;
    const HRESULT status = LoadModuleTypeLibrary(module, suffix, &path, &typeLibrary);
    if (FAILED(status)) {
        return status;
    }
    TLIBATTR* attributes = nullptr;
    // The GUID, version, locale and platform of the loaded library select which registration is
    // removed.
    if (SUCCEEDED(typeLibrary->GetLibAttr(&attributes))) {
        HMODULE automation = LoadLibraryW(OLESTR("oleaut32.dll"));
        if (automation != nullptr) {
            auto unregister = reinterpret_cast<UnRegisterTypeLibFunction>(
                reinterpret_cast<void*>(GetProcAddress(automation, "UnRegisterTypeLib")));
            if (unregister != nullptr) {
                unregister(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                           attributes->lcid, attributes->syskind);
            }
            FreeLibrary(automation);
        }
        typeLibrary->ReleaseTLibAttr(attributes);
    }
    typeLibrary->Release();
    SysFreeString(path);
    return status;
}
