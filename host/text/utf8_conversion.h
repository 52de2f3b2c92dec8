// UTF-8 <-> UTF-16 for the host tool: input bytes become message text, decoded fields become output.
#pragma once

#include "host/module/syslog_message.h"
#include "platform/utf8_encoding.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends the UTF-16 form of `size` bytes of UTF-8. Each maximal ill-formed subsequence (a byte that
// cannot start a sequence, or the longest prefix of a well-formed sequence that is cut short) becomes
// one U+FFFD. NUL bytes pass as U+0000.
void AppendUtf16FromUtf8(const char* bytes, size_t size, Utf16String* out);
// The same at `out`, which has room for `size` units (never more are written); returns the count.
size_t ConvertUtf8ToUtf16(const char* bytes, size_t size, OLECHAR* out);
// The same for a received message handed to the decoder: each NUL byte becomes the four characters
// "#000", so that a decoder that ends its text at a NUL loses nothing after it. *out grows to the room
// the text needs (a unit a byte, and 3 more for each NUL, found in the same pass); returns the count.
size_t ConvertReceivedUtf8ToUtf16(const char* bytes, size_t size, std::vector<OLECHAR>* out);
Utf16String Utf16FromUtf8(const std::string& text);
// True when the `count` units at `units` are the `count` bytes at `bytes`, each ASCII (below 0x80).
bool SameAsAscii(const OLECHAR* units, const char* bytes, size_t count);

// The code point that starts at text[*i] of `size` units, moving *i past it; a surrogate that is not
// part of a pair gives U+FFFD.
inline uint32_t NextCodePoint(const OLECHAR* text, size_t size, size_t* i) {
    uint32_t c = text[(*i)++];
    if (c < 0xD800 || c > 0xDFFF) {
        return c;
    }
    if (c <= 0xDBFF && *i < size && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF) {
        return 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[(*i)++]) - 0xDC00);
    }
    return 0xFFFD;
}
inline uint32_t NextCodePoint(const Utf16String& text, size_t* i) {
    return NextCodePoint(text.data(), text.size(), i);
}

std::string Utf8FromUtf16(const Utf16String& text);

struct Utf8Sequence {
    uint32_t codePoint; // U+FFFD when ill-formed
    size_t length;      // bytes taken, at least 1
    bool wellFormed;
};

// The sequence that starts at in[0], a byte of 0x80 or above, among `size` bytes: a well-formed one
// whole, or else its maximal ill-formed subsequence (a byte that cannot start a sequence, or the
// longest prefix of a well-formed sequence that is cut short), which stands for one U+FFFD.
inline Utf8Sequence ReadUtf8Sequence(const unsigned char* in, size_t size) {
    const unsigned char lead = in[0];
    // The length of the sequence and the range of its second byte, which is where overlongs,
    // surrogates and values above U+10FFFF are ruled out; later bytes are plain continuations.
    size_t length;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    uint32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        if (lead == 0xE0) {
            secondLow = 0xA0;
        } else if (lead == 0xED) {
            secondHigh = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        if (lead == 0xF0) {
            secondLow = 0x90;
        } else if (lead == 0xF4) {
            secondHigh = 0x8F;
        }
    } else {
        return {0xFFFD, 1, false};
    }
    size_t taken = 1;
    while (taken < length && taken < size) {
        const unsigned char following = in[taken];
        const unsigned char low = taken == 1 ? secondLow : 0x80;
        const unsigned char high = taken == 1 ? secondHigh : 0xBF;
        if (following < low || following > high) {
            break;
        }
        c = (c << 6) | (following & 0x3Fu);
        ++taken;
    }
    return taken == length ? Utf8Sequence{c, taken, true} : Utf8Sequence{0xFFFD, taken, false};
}
