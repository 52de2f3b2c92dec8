#include "host/utf8_conversion.h"

namespace {

constexpr OLECHAR kReplacement = 0xFFFD;

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Writes one scalar value at `out` as one or two UTF-16 units; returns the position after them.
OLECHAR* PutScalar(uint32_t c, OLECHAR* out) {
    if (c < 0x10000) {
        *out++ = OLECHAR(c);
    } else {
        c -= 0x10000;
        *out++ = OLECHAR(0xD800 + (c >> 10));
        *out++ = OLECHAR(0xDC00 + (c & 0x3FF));
    }
    return out;
}

} // namespace

void AppendUtf16FromUtf8(const char* bytes, size_t size, Utf16String* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    // Never more UTF-16 units than bytes: room for the worst case first, the true size at the end.
    const size_t start = out->size();
    out->resize(start + size);
    OLECHAR* const first = &(*out)[0];
    OLECHAR* written = first + start;
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            *written++ = OLECHAR(lead);
            ++i;
            continue;
        }
        // The length of the sequence and the range of its second byte, which is where overlongs,
        // surrogates and values above U+10FFFF are ruled out; later bytes are plain continuations.
        size_t length;
        unsigned char secondLow = 0x80, secondHigh = 0xBF;
        uint32_t c;
        if (InRange(lead, 0xC2, 0xDF)) {
            length = 2;
            c = lead & 0x1Fu;
        } else if (InRange(lead, 0xE0, 0xEF)) {
            length = 3;
            c = lead & 0x0Fu;
            if (lead == 0xE0) {
                secondLow = 0xA0;
            } else if (lead == 0xED) {
                secondHigh = 0x9F;
            }
        } else if (InRange(lead, 0xF0, 0xF4)) {
            length = 4;
            c = lead & 0x07u;
            if (lead == 0xF0) {
                secondLow = 0x90;
            } else if (lead == 0xF4) {
                secondHigh = 0x8F;
            }
        } else {
            *written++ = kReplacement;
            ++i;
            continue;
        }
        size_t taken = 1;
        while (taken < length && i + taken < size) {
            const unsigned char following = in[i + taken];
            const bool fits =
                taken == 1 ? InRange(following, secondLow, secondHigh) : InRange(following, 0x80, 0xBF);
            if (!fits) {
                break;
            }
            c = (c << 6) | (following & 0x3Fu);
            ++taken;
        }
        if (taken == length) {
            written = PutScalar(c, written);
        } else {
            *written++ = kReplacement;
        }
        i += taken;
    }
    out->resize(size_t(written - first));
}

Utf16String Utf16FromUtf8(const std::string& text) {
    Utf16String out;
    AppendUtf16FromUtf8(text.data(), text.size(), &out);
    return out;
}

std::string Utf8FromUtf16(const Utf16String& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        AppendUtf8(NextCodePoint(text, &i), &out);
    }
    return out;
}
