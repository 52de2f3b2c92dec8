// Running a class's registry script that is stored as a resource in the module's own file.
#pragma once

#include "platform/platform.h"
#include "registration/module_file_name.h"
#include "registration/script_variables.h"
#include "server/server_module.h"

// One variable a caller adds to a script run. An array of them ends with the pair whose name is null.
struct ScriptVariable {
    LPCOLESTR name;
    LPCOLESTR value;
};

// Runs the "REGISTRY" resource resourceId (low 16 bits) of the module's file with the variable
// "Module" (the module's path, apostrophes doubled) and then extraPairs (may be null; a pair that
// cannot be added is missing). E_INVALIDARG without a module; the failure of reading the module's
// path (a path that fills the whole 260 units counts as cut and fails); E_OUTOFMEMORY when "Module"
// cannot be added; otherwise the status of RunScriptFromModuleFile. keptRootEntries: see ScriptReader.
HRESULT ApplyScriptResource(ServerModule* module, UINT resourceId, BOOL registering,
                            const ScriptVariable* extraPairs, const LPCOLESTR* keptRootEntries = nullptr);
// Opens file as a data file, loads the resource of that id and type, converts its ANSI text (up to
// its first zero byte or its end) with CP_ACP and runs it. StatusFromLastError for every failure of
// the platform's calls (the conversion's included); E_OUTOFMEMORY; otherwise RunScript's status.
HRESULT RunScriptFromModuleFile(ScriptVariables* variables, LPCOLESTR file, WORD resourceId,
                                LPCOLESTR resourceType, BOOL registering,
                                const LPCOLESTR* keptRootEntries = nullptr);
// Copies source with every apostrophe doubled; destination holds 2 * length + 1 units.
void DoubleApostrophes(LPOLESTR destination, LPCOLESTR source);
