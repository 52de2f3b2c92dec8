// File names between the platform's UTF-16 and the file system's UTF-8.
#pragma once

#include "platform/posix/types.h"

#include <string>

namespace posix_platform {

// False for an unpaired surrogate, which no file name can hold.
bool FileNameToUtf8(LPCWSTR name, std::string* out);
// False for bytes that are not well-formed UTF-8: such a name has no UTF-16 form that leads back to
// the same file.
bool FileNameFromUtf8(const char* name, std::u16string* out);
// The platform's error code for a failed open (errno in code). As there, a missing folder on the
// way gives ERROR_FILE_NOT_FOUND like a missing file.
DWORD OpenErrorCode(int code);

} // namespace posix_platform
