#include "host/text/utf8_conversion.h"

#include "host/text/sse2_support.h"

namespace {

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

#if defined(RFC_HOST_SSE2)
// WidenAscii for 16 bytes or more, 16 at a time; the last group may overlap the one before.
template <bool kStopAtNul>
RFC_SSE2_FUNCTION size_t WidenAsciiGroups(const unsigned char* in, size_t count, OLECHAR* out) {
    size_t done = 0;
    for (;;) {
        const size_t at = done + 16 <= count ? done : count - 16;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        // Every lane is widened; the caller's room covers them, and lanes past the ASCII run are
        // written over by what follows.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8),
                         _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
        // Lanes that end the run: a byte of 0x80 or more (its top bit), and with kStopAtNul a NUL.
        const __m128i stops =
            kStopAtNul ? _mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, _mm_setzero_si128())) : bytes;
        const auto high = unsigned(_mm_movemask_epi8(stops)) >> (done - at);
        if (high != 0) {
            return done + size_t(__builtin_ctz(high));
        }
        done = at + 16;
        if (done == count) {
            return done;
        }
    }
}

// SameAsAscii for 16 units or more, 16 at a time; the last group may overlap the one before.
RFC_SSE2_FUNCTION bool SameAsAsciiGroups(const OLECHAR* units, const unsigned char* bytes, size_t count) {
    for (size_t done = 0;;) {
        const size_t at = done + 16 <= count ? done : count - 16;
        const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i low = _mm_unpacklo_epi8(group, _mm_setzero_si128());
        const __m128i high = _mm_unpackhi_epi8(group, _mm_setzero_si128());
        const __m128i same = _mm_packs_epi16(
            _mm_cmpeq_epi16(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at))),
            _mm_cmpeq_epi16(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 8))));
        // Every lane the same, and no byte with its top bit set.
        if (_mm_movemask_epi8(_mm_andnot_si128(group, same)) != 0xFFFF) {
            return false;
        }
        done = at + 16;
        if (done == count) {
            return true;
        }
    }
}

#endif

// How many of the `count` bytes at `in` lead with ASCII (with kStopAtNul: other than NUL), each
// written at `out` as one unit. Room for `count` units at `out`; units past the ASCII ones may be
// overwritten.
template <bool kStopAtNul> size_t WidenAscii(const unsigned char* in, size_t count, OLECHAR* out) {
#if defined(RFC_HOST_SSE2)
    if (count >= 16 && Sse2Available()) {
        return WidenAsciiGroups<kStopAtNul>(in, count, out);
    }
#endif
    size_t done = 0;
    for (; done < count && in[done] < 0x80 && (!kStopAtNul || in[done] != 0); ++done) {
        out[done] = OLECHAR(in[done]);
    }
    return done;
}

// The conversion from in[*from] on; with kStopAtNul it ends at a NUL byte (*from then points at it).
// Returns the units written at `out`, which has room for as many units as bytes are left.
template <bool kStopAtNul> size_t Convert(const unsigned char* in, size_t size, size_t* from, OLECHAR* out) {
    OLECHAR* written = out;
    size_t i = *from; // a local in the loop, not through the pointer
    while (i < size) {
        const unsigned char lead = in[i];
        if (kStopAtNul && lead == 0) {
            break;
        }
        if (lead < 0x80) {
            // No more units than bytes so far, so the room left at `written` covers the bytes left.
            const size_t run = WidenAscii<kStopAtNul>(in + i, size - i, written);
            written += run;
            i += run;
            continue;
        }
        const Utf8Sequence sequence = ReadUtf8Sequence(in + i, size - i);
        written = PutScalar(sequence.codePoint, written); // U+FFFD for an ill-formed one
        i += sequence.length;
    }
    *from = i;
    return size_t(written - out);
}

} // namespace

size_t ConvertUtf8ToUtf16(const char* bytes, size_t size, OLECHAR* out) {
    size_t i = 0;
    return Convert<false>(reinterpret_cast<const unsigned char*>(bytes), size, &i, out);
}

size_t ConvertReceivedUtf8ToUtf16(const char* bytes, size_t size, std::vector<OLECHAR>* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    if (out->size() < size) {
        out->resize(size);
    }
    size_t i = 0;
    size_t written = Convert<true>(in, size, &i, out->data());
    if (i == size) {
        return written; // no NUL: the usual case, in one pass
    }
    // Three more units for each NUL from here on.
    size_t nuls = 0;
    for (size_t k = i; k < size; ++k) {
        nuls += in[k] == 0;
    }
    if (out->size() < written + (size - i) + 3 * nuls) {
        out->resize(written + (size - i) + 3 * nuls);
    }
    while (i < size) {
        if (in[i] == 0) {
            for (const char c : {'#', '0', '0', '0'}) {
                (*out)[written++] = OLECHAR(c);
            }
            ++i;
            continue;
        }
        written += Convert<true>(in, size, &i, out->data() + written);
    }
    return written;
}

void AppendUtf16FromUtf8(const char* bytes, size_t size, Utf16String* out) {
    // Never more UTF-16 units than bytes: room for the worst case first, the true size at the end.
    const size_t start = out->size();
    out->resize(start + size);
    out->resize(start + ConvertUtf8ToUtf16(bytes, size, &(*out)[0] + start));
}

bool SameAsAscii(const OLECHAR* units, const char* bytes, size_t count) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
#if defined(RFC_HOST_SSE2)
    if (count >= 16 && Sse2Available()) {
        return SameAsAsciiGroups(units, in, count);
    }
#endif
    for (size_t i = 0; i < count; ++i) {
        if (in[i] >= 0x80 || units[i] != in[i]) {
            return false;
        }
    }
    return true;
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
