// UTF-8 <-> UTF-16 for the host tool: input bytes become message text, decoded fields become output.
#pragma once

#include "host/syslog_message.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-16 form of `size` bytes of UTF-8. Each maximal ill-formed subsequence (a byte that
// cannot start a sequence, or the longest prefix of a well-formed sequence that is cut short) becomes
// one U+FFFD. NUL bytes pass as U+0000.
void AppendUtf16FromUtf8(const char* bytes, size_t size, Utf16String* out);
Utf16String Utf16FromUtf8(const std::string& text);

// Appends the UTF-8 form of one Unicode scalar value.
void AppendUtf8(uint32_t codePoint, std::string* out);

// Calls `visit(codePoint)` for each code point of `text` in order; a surrogate that is not part of a
// pair is visited as U+FFFD.
template <typename Visit> void ForEachCodePoint(const Utf16String& text, Visit visit) {
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        }
        visit(c);
    }
}

std::string Utf8FromUtf16(const Utf16String& text);
