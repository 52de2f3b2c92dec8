/*
 * Runs a registry script stored as a REGISTRY resource in the module's own file.
 * ApplyScriptResource reads the module path and defines Module as that path with doubled
 * apostrophes, plus any extra pairs. It then passes the undoubled path to RunScriptFromModuleFile.
 * That function loads the file as data and locks the resource. RunAnsiScript converts the
 * resource's ANSI bytes to UTF-16 in a pool buffer and hands the text to RunScript. Each buffer
 * and the data module are freed before returning.
 */
#include "registration/script_resource.h"
#include "registration/error_status.h"
#include "registration/script_runner.h"
#include "server/heap_pool.h"

// Destination needs twice the source's units plus one; for example it's becomes it''s.
void DoubleApostrophes(LPOLESTR destination, LPCOLESTR source) {
    for (; *source != 0; ++source) {
        *destination++ = *source;
        if (*source == OLESTR('\'')) {
            *destination++ = OLESTR('\'');
        }
    }
    *destination = 0;
}

HRESULT ApplyScriptResource(ServerModule* module, UINT resourceId, BOOL registering,
                            const ScriptVariable* extraPairs, const LPCOLESTR* keptRootEntries) {
    if (module == nullptr) {
        return E_INVALIDARG;
    }
    OLECHAR path[kMaxModulePathUnits];
    DWORD length = 0;
    const HRESULT read = ReadModuleFileName(module->moduleInstance, path, &length);
    if (FAILED(read)) {
        return read;
    }
    // Worst case is a path of 259 apostrophes, which gives 518 units and the NUL.
    OLECHAR doubled[2 * kMaxModulePathUnits + 1];
    DoubleApostrophes(doubled, path);

    ScriptVariables variables = {};
    HRESULT status = variables.Add(OLESTR("Module"), doubled);
    if (SUCCEEDED(status)) {
        // A null extraPairs adds nothing, and the list ends at a null name. Failures to add these
        // pairs are ignored, so only Module is required.
        for (const ScriptVariable* pair = extraPairs; pair != nullptr && pair->name != nullptr; ++pair) {
            variables.Add(pair->name, pair->value);
        }
        // The undoubled path locates the file, and the id is passed as an integer resource.
        status = RunScriptFromModuleFile(&variables, path, WORD(resourceId & 0xFFFF), OLESTR("REGISTRY"),
                                         registering ? TRUE : FALSE, keptRootEntries);
    }
    // Runs on every path after the variables are created, so the pool items are always returned.
    variables.Clear();
    PoolFree(variables.items);
    return status;
}

namespace {

// Runs the ANSI text of a loaded resource: its bytes up to the first zero byte or the end.
HRESULT RunAnsiScript(ScriptVariables* variables, const char* bytes, DWORD size, BOOL registering,
                      const LPCOLESTR* keptRootEntries) {
    DWORD length = 0;
    // Resource data need not end with a zero byte, so the scan is bounded by the resource size.
    while (length < size && bytes[length] != 0) {
        ++length;
    }
    // Room for the converted text and its NUL; the sizes are checked so that no count wraps.
    if (length >= DWORD(0x7FFFFFFF) || size_t(length) + 1 > size_t(-1) / sizeof(OLECHAR)) {
        return E_OUTOFMEMORY;
    }
    auto* text = static_cast<LPOLESTR>(PoolAlloc((size_t(length) + 1) * sizeof(OLECHAR)));
    if (text == nullptr) {
        return E_OUTOFMEMORY;
    }
    int units = 0;
    if (length > 0) {
        // Capacity is length+1 units. A result of 0 means failure, so empty text skips the call
        // and runs as an empty script.
        units = MultiByteToWideChar(CP_ACP, 0, bytes, int(length), text, int(length) + 1);
        if (units == 0) {
            PoolFree(text);
            return StatusFromLastError();
        }
    }
    text[units] = 0;
    ScriptReader reader = {nullptr, variables, keptRootEntries};
    const HRESULT status = RunScript(&reader, text, registering);
    PoolFree(text);
    return status;
}

} // namespace

HRESULT RunScriptFromModuleFile(ScriptVariables* variables, LPCOLESTR file, WORD resourceId,
                                LPCOLESTR resourceType, BOOL registering, const LPCOLESTR* keptRootEntries) {
    // Loaded as a data file, so none of the file's code runs and only its resources are read.
    HMODULE data = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (data == nullptr) {
        return StatusFromLastError();
    }
    HRESULT status;
    HRSRC resource = FindResourceW(data, MAKEINTRESOURCEW(resourceId), resourceType);
    // Each step runs only if the previous one succeeded. A null at any step reports the platform's
    // last error.
    HGLOBAL loaded = resource != nullptr ? LoadResource(data, resource) : nullptr;
    const auto* bytes = static_cast<const char*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        status = StatusFromLastError();
    } else {
        status =
            RunAnsiScript(variables, bytes, SizeofResource(data, resource), registering, keptRootEntries);
    }
    // Freed only after the script has run, because bytes points into this mapping.
    FreeLibrary(data);
    return status;
}
