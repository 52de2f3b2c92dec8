#include "host/text/byte_search.h"

#include "host/text/sse2_support.h"

#include <cstring>

namespace {

#if defined(RFC_HOST_SSE2)
// FindByte for 16 bytes or more; the last group may overlap the one before.
RFC_SSE2_FUNCTION const char* FindByteGroups(const char* data, size_t size, char byte) {
    const __m128i wanted = _mm_set1_epi8(byte);
    size_t at = 0;
    for (;;) {
        const size_t from = at + 16 <= size ? at : size - 16;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        // Lanes before `at` were looked at already.
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))) >> (at - from);
        if (found != 0) {
            return data + at + size_t(__builtin_ctz(found));
        }
        at = from + 16;
        if (at == size) {
            return nullptr;
        }
    }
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
