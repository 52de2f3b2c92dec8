// Registration of the type library that the module file carries, with a ".tlb" file beside the
// module as fallback.
#pragma once

#include "platform/platform.h"
#include "server/server_module.h"

// The path buffer: the 260 units of a module path and room for a short suffix or ".tlb".
inline constexpr int kTypeLibraryPathUnits = 270;

// Loads the type library of the module's typeLibInstance file (with suffix appended to its path
// when given), or else from the same path with the file name's extension (or its end) changed to
// ".tlb". On success *path is a new copy of the path that loaded and *typeLibrary the library;
// both are null after a failure. Failures: E_POINTER; reading the module's path (a path that fills
// its 260 units counts as cut: no ".tlb" is looked for); a suffix that does not fit the buffer;
// the ".tlb" attempt's status, or the first attempt's when ".tlb" does not fit; E_OUTOFMEMORY.
HRESULT LoadModuleTypeLibrary(ServerModule* module, LPCOLESTR suffix, BSTR* path, ITypeLib** typeLibrary);
// Loads the library and registers it under the loaded path, with the path's folder (up to and
// with its last separator) as help folder. The load's or RegisterTypeLib's status.
HRESULT RegisterModuleTypeLibrary(ServerModule* module, LPCOLESTR suffix);
// Loads the library and removes its registration through oleaut32's UnRegisterTypeLib, reached at
// run time. The load's status; everything after it is ignored.
HRESULT UnregisterModuleTypeLibrary(ServerModule* module, LPCOLESTR suffix);
// Units from the start of path to just after its last '\\', '/' or ':'; 0 when it has none.
int HelpDirectoryLength(LPCOLESTR path);
// The position where ".tlb" replaces the extension: the last '.' after the last separator, or the
// end of the path when the file name has none.
int TypeLibraryExtensionPosition(LPCOLESTR path);
