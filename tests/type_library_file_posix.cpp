/*
 * Returns the build-time type library path, widened one byte per OLECHAR.
 */
#include "tests/type_library_file.h"

TypeLibraryPath TypeLibraryFile() {
    const std::string narrow = RFC_TYPE_LIBRARY_FILE;
    return TypeLibraryPath(narrow.begin(), narrow.end());
}
