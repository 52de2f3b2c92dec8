// Resources of a module file: LoadLibraryExW with LOAD_LIBRARY_AS_DATAFILE opens the file for its
// resources only (it is read, never loaded or run), and FindResourceW, LoadResource, LockResource,
// SizeofResource and LoadStringW find them. Failures set the last error.
#pragma once

#include "platform/posix/types.h"

typedef struct ResourceInfo* HRSRC;
typedef void* HGLOBAL;

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002

#define MAKEINTRESOURCEW(id) ((LPWSTR)(ULONG_PTR)(WORD)(id))
#define IS_INTRESOURCE(name) ((((ULONG_PTR)(name)) >> 16) == 0)
#define RT_STRING MAKEINTRESOURCEW(6)

// Only the data-file mode is offered; the file must be an ELF file (the section with the resources
// may be missing). Null on failure: ERROR_INVALID_PARAMETER (no path, a file handle, other flags),
// the file's open error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED),
// ERROR_FILE_INVALID for an empty file, ERROR_BAD_EXE_FORMAT, ERROR_NOT_ENOUGH_MEMORY. FreeLibrary closes it.
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags);
// name and type: an integer id (MAKEINTRESOURCEW), "#id", or a text compared without regard to
// case. Null on failure: ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, or
// ERROR_RESOURCE_DATA_NOT_FOUND for a module that is not a data file opened by LoadLibraryExW.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes, valid until the module is freed. Null with ERROR_INVALID_HANDLE.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
// Bytes of the resource; 0 with ERROR_INVALID_HANDLE.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Copies string id of the string table into buffer (at most size - 1 units and a NUL) and returns
// its length; 0 when it is missing or empty.
int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int size);

namespace posix_platform {

// Whether module is a data file opened by LoadLibraryExW.
bool IsDataFileModule(HMODULE module);
// Closes a data file. FALSE with ERROR_INVALID_HANDLE for anything else.
BOOL FreeDataFileModule(HMODULE module);

} // namespace posix_platform
