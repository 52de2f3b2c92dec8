#include "host/utf8_conversion.h"

namespace {

constexpr OLECHAR kReplacement = 0xFFFD;

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

void AppendScalar(uint32_t c, Utf16String* out) {
    if (c < 0x10000) {
        out->push_back(OLECHAR(c));
    } else {
        c -= 0x10000;
        out->push_back(OLECHAR(0xD800 + (c >> 10)));
        out->push_back(OLECHAR(0xDC00 + (c & 0x3FF)));
    }
}

} // namespace

void AppendUtf16FromUtf8(const char* bytes, size_t size, Utf16String* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            out->push_back(OLECHAR(lead));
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
            out->push_back(kReplacement);
            ++i;
            continue;
        }
        size_t taken = 1;
        while (taken < length && i + taken < size) {
            const unsigned char next = in[i + taken];
            const bool fits = taken == 1 ? InRange(next, secondLow, secondHigh) : InRange(next, 0x80, 0xBF);
            if (!fits) {
                break;
            }
            c = (c << 6) | (next & 0x3Fu);
            ++taken;
        }
        if (taken == length) {
            AppendScalar(c, out);
        } else {
            out->push_back(kReplacement);
        }
        i += taken;
    }
}

Utf16String Utf16FromUtf8(const std::string& text) {
    Utf16String out;
    AppendUtf16FromUtf8(text.data(), text.size(), &out);
    return out;
}

void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string Utf8FromUtf16(const Utf16String& text) {
    std::string out;
    ForEachCodePoint(text, [&out](uint32_t c) { AppendUtf8(c, &out); });
    return out;
}
