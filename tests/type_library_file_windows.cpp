#include "tests/type_library_file.h"

TypeLibraryPath TypeLibraryFile() {
    // Stays loaded until the program ends, as the type library's registration names it.
    static HMODULE module = LoadLibraryW(L"RFC3164Decoder.dll");
    OLECHAR path[MAX_PATH] = {};
    if (module == nullptr || GetModuleFileNameW(module, path, MAX_PATH) == 0) {
        return TypeLibraryPath();
    }
    return path;
}
