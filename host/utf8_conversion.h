// UTF-8 <-> UTF-16 for the host tool: input bytes become message text, decoded fields become output.
#pragma once

#include "host/syslog_message.h"
#include "platform/utf8_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-16 form of `size` bytes of UTF-8. Each maximal ill-formed subsequence (a byte that
// cannot start a sequence, or the longest prefix of a well-formed sequence that is cut short) becomes
// one U+FFFD. NUL bytes pass as U+0000.
void AppendUtf16FromUtf8(const char* bytes, size_t size, Utf16String* out);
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

// Appends `text` as UTF-8, except that each ASCII character for which `escapes(c)` holds is handed
// to `escape(c, out)` instead. Runs of plain ASCII are copied in one go.
template <typename Escapes, typename Escape>
void AppendUtf8Escaped(const Utf16String& text, Escapes escapes, Escape escape, std::string* out) {
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        size_t end = i;
        while (end < size && text[end] < 0x80 && !escapes(text[end])) {
            ++end;
        }
        if (end > i) {
            const size_t start = out->size();
            out->resize(start + (end - i));
            char* plain = &(*out)[start];
            for (; i < end; ++i) {
                *plain++ = char(text[i]);
            }
            continue;
        }
        const uint32_t c = NextCodePoint(text, &i);
        if (c < 0x80) {
            escape(c, out);
        } else {
            AppendUtf8(c, out);
        }
    }
}

std::string Utf8FromUtf16(const Utf16String& text);
