// UTF-8 <-> UTF-16 for the host tool: input bytes become message text, decoded fields become output.
#pragma once

#include "host/module/syslog_message.h"
#include "platform/utf8_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-16 form of `size` bytes of UTF-8. Each maximal ill-formed subsequence (a byte that
// cannot start a sequence, or the longest prefix of a well-formed sequence that is cut short) becomes
// one U+FFFD. NUL bytes pass as U+0000.
void AppendUtf16FromUtf8(const char* bytes, size_t size, Utf16String* out);
// The same at `out`, which has room for `size` units (never more are written); returns the count.
size_t ConvertUtf8ToUtf16(const char* bytes, size_t size, OLECHAR* out);
Utf16String Utf16FromUtf8(const std::string& text);

// The code point that starts at text[*i], moving *i past it; a surrogate that is not part of a pair
// gives U+FFFD.
inline uint32_t NextCodePoint(const Utf16String& text, size_t* i) {
    uint32_t c = text[(*i)++];
    if (c < 0xD800 || c > 0xDFFF) {
        return c;
    }
    if (c <= 0xDBFF && *i < text.size() && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF) {
        return 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[(*i)++]) - 0xDC00);
    }
    return 0xFFFD;
}

std::string Utf8FromUtf16(const Utf16String& text);
