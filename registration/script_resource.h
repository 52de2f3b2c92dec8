// Running a class's registry script that is stored as a resource in the module's own file.
#pragma once

#include "platform/platform.h"
#include "registration/script_variables.h"
#include "server/server_module.h"

// One variable a caller adds to a script run. An array of them ends with the pair whose name is null.
struct ScriptVariable {
    LPCOLESTR name;
    LPCOLESTR value;
};

// The longest module path read, in UTF-16 units, without the NUL.
inline constexpr DWORD kMaxModulePathUnits = 260;

// Runs the "REGISTRY" resource resourceId (low 16 bits) of the module's file with the variable
// "Module" (the module's path, apostrophes doubled) and then extraPairs (may be null; a pair that
// cannot be added is missing). E_INVALIDARG without a module; the failure of reading the module's
// path (a path that fills the whole 260 units counts as cut and fails); E_OUTOFMEMORY when "Module"
// cannot be added; otherwise the status of RunScriptFromModuleFile.
HRESULT ApplyScriptResource(ServerModule* module, UINT resourceId, BOOL registering,
                            const ScriptVariable* extraPairs);
// Opens file as a data file, loads the resource of that id and type, converts its ANSI text (up to
// its first zero byte or its end) with CP_ACP and runs it. StatusFromLastError for every failure of
// the platform's calls (the conversion's included); E_OUTOFMEMORY; otherwise RunScript's status.
HRESULT RunScriptFromModuleFile(ScriptVariables* variables, LPCOLESTR file, WORD resourceId,
                                LPCOLESTR resourceType, BOOL registering);
// Copies source with every apostrophe doubled; destination holds 2 * length + 1 units.
void DoubleApostrophes(LPOLESTR destination, LPCOLESTR source);
// The platform's last error as a failure status: 0x8007xxxx for a positive code, the code itself
// when it already reads as a failure, and E_FAIL when no error was recorded.
HRESULT StatusFromLastError();
// The failure status of a platform error code.
HRESULT StatusFromErrorCode(DWORD code);
// The full file name of instance into path (room for kMaxModulePathUnits units at least) and its
// length. A name that cannot be read, or that fills the buffer (cut, perhaps without its NUL), is a
// failure: nothing may be registered or searched under it.
HRESULT ReadModuleFileName(HINSTANCE instance, LPOLESTR path, DWORD* length);
