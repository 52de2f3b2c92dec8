/*
 * Converts NUL-terminated file names between UTF-16 and UTF-8, and maps the errno from a failed
 * open to a Win32 error code.
 */
#include "platform/posix/file_names.h"
#include "platform/posix/last_error.h"
#include "platform/utf8_encoding.h"

#include <cerrno>
#include <cstring>

namespace posix_platform {

bool FileNameToUtf8(LPCWSTR name, std::string* out) {
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t c = name[i];
        // name[i + 1] is read only after name[i] is nonzero, so at worst it is the terminator,
        // which fails the low-surrogate test.
        if (c >= 0xD800 && c <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(name[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate fails the whole name, and out keeps what was appended before it.
            return false;
        }
        AppendUtf8(c, out);
    }
    return true;
}

bool FileNameFromUtf8(const char* name, std::u16string* out) {
    return ReadWellFormedUtf8(name, std::strlen(name), out);
}

DWORD OpenErrorCode(int code) {
    switch (code) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    // Any errno not listed, such as EEXIST, is reported as access denied.
    default:
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace posix_platform
