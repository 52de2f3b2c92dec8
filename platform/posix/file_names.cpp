#include "platform/posix/file_names.h"
#include "platform/posix/last_error.h"
#include "platform/utf8_encoding.h"

#include <cerrno>

namespace posix_platform {

bool FileNameToUtf8(LPCWSTR name, std::string* out) {
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(name[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        AppendUtf8(c, out);
    }
    return true;
}

bool FileNameFromUtf8(const char* name, std::u16string* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    while (*p != 0) {
        uint32_t c = *p;
        int follow = c < 0x80                 ? 0
                     : c >= 0xC2 && c <= 0xDF ? 1
                     : c >= 0xE0 && c <= 0xEF ? 2
                     : c >= 0xF0 && c <= 0xF4 ? 3
                                              : -1;
        if (follow < 0) {
            return false;
        }
        c &= follow == 0 ? 0x7F : 0x3F >> follow;
        for (int k = 1; k <= follow; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((follow == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (follow == 3 && (c < 0x10000 || c > 0x10FFFF))) {
            return false;
        }
        if (c >= 0x10000) {
            out->push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out->push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out->push_back(char16_t(c));
        }
        p += follow + 1;
    }
    return true;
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
    default:
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace posix_platform
