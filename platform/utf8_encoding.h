// UTF-8 both ways: one code point written as UTF-8, shared by the POSIX layer (file names for the
// loader) and the host tool (its output), on either side; and well-formed UTF-8 read as UTF-16 by the
// POSIX layer (file names, the type-library description).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes one code point as UTF-8 at `out` (room for 4 bytes); returns the position after it.
inline char* PutUtf8(uint32_t codePoint, char* out) {
    const uint32_t c = codePoint;
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

inline void AppendUtf8(uint32_t codePoint, std::string* out) {
    char bytes[4];
    out->append(bytes, size_t(PutUtf8(codePoint, bytes) - bytes));
}

// Appends the UTF-16 of length bytes of well-formed UTF-8 (a NUL byte is U+0000). False, with out
// holding what came before the fault, for a byte sequence that is not UTF-8: a stray or missing
// continuation byte, an overlong form, a surrogate or a value past U+10FFFF.
inline bool ReadWellFormedUtf8(const char* text, size_t length, std::u16string* out) {
    size_t i = 0;
    while (i < length) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t c;
        size_t extra;
        if (lead < 0x80) {
            c = lead;
            extra = 0;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            c = lead & 0x1Fu;
            extra = 1;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            c = lead & 0x0Fu;
            extra = 2;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            c = lead & 0x07u;
            extra = 3;
        } else {
            return false;
        }
        if (length - i <= extra) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3Fu);
        }
        const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        if (c >= 0x10000) {
            out->push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out->push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out->push_back(char16_t(c));
        }
        i += extra + 1;
    }
    return true;
}
