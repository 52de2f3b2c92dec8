#include "host/text/byte_search.h"

#include "host/text/sse2_support.h"

#include <algorithm>
#include <cstring>

namespace {

#if defined(RFC_HOST_SSE2)
// FindByte for 16 bytes or more: 32 at a time with one test for both halves, then 16 at a time; the
// last group may overlap the one before.
RFC_SSE2_FUNCTION const char* FindByteGroups(const char* data, size_t size, char byte) {
    const __m128i wanted = _mm_set1_epi8(byte);
    size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m128i low =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), wanted);
        const __m128i high =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16)), wanted);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
            const auto first = unsigned(_mm_movemask_epi8(low));
            return data + at +
                   (first != 0 ? size_t(__builtin_ctz(first))
                               : 16 + size_t(__builtin_ctz(unsigned(_mm_movemask_epi8(high)))));
        }
    }
    while (at < size) {
        const size_t from = at + 16 <= size ? at : size - 16;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        // Lanes before `at` were looked at already.
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))) >> (at - from);
        if (found != 0) {
            return data + at + size_t(__builtin_ctz(found));
        }
        at = from + 16;
    }
    return nullptr;
}

// CountByte for 16 bytes or more: each byte lane counts its matches, 255 groups at most, then the
// lanes are added up.
RFC_SSE2_FUNCTION size_t CountByteGroups(const char* data, size_t size, char byte) {
    const __m128i wanted = _mm_set1_epi8(byte);
    const __m128i zero = _mm_setzero_si128();
    size_t count = 0;
    size_t at = 0;
    while (at + 16 <= size) {
        __m128i lanes = zero;
        for (int group = 0; group < 255 && at + 16 <= size; ++group, at += 16) {
            // A match is -1 in its lane.
            lanes = _mm_sub_epi8(
                lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), wanted));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    return count + size_t(std::count(data + at, data + size, byte));
}
#endif

} // namespace

const char* FindByte(const char* data, size_t size, char byte) {
#if defined(RFC_HOST_SSE2)
    if (size >= 16 && Sse2Available()) {
        return FindByteGroups(data, size, byte);
    }
#endif
    return size == 0 ? nullptr : static_cast<const char*>(std::memchr(data, byte, size));
}

size_t CountByte(const char* data, size_t size, char byte) {
#if defined(RFC_HOST_SSE2)
    if (size >= 16 && Sse2Available()) {
        return CountByteGroups(data, size, byte);
    }
#endif
    return size_t(std::count(data, data + size, byte));
}
