// The scans of a decoded text eight units at a time with SSE2. On i686 only the functions marked
// RFC_SSE2_TARGET use SSE2, so the module still loads and runs on a processor without it; the caller runs
// them only when the processor says it has SSE2. Each mask below holds one bit per byte, two per unit.
#pragma once

#include "decoder/timestamp_shape.h"

#if defined(__i386__) || defined(__x86_64__)
#define RFC_HAVE_SSE2_SCANS 1
#include <emmintrin.h>

#define RFC_SSE2_TARGET __attribute__((target("sse2")))

struct Sse2Scans {
    // Positions 0 to 15 against their ranges; the caller guarantees they lie inside the text. An
    // unsigned (unit - low) above span leaves a non-zero lane after the saturating subtraction.
    RFC_SSE2_TARGET static bool TimestampShape(const OLECHAR* text) {
        const __m128i lowOver =
            _mm_subs_epu16(_mm_sub_epi16(Load(text), Load(TimestampLow)), Load(TimestampSpan));
        const __m128i highOver =
            _mm_subs_epu16(_mm_sub_epi16(Load(text + 8), Load(TimestampLow + 8)), Load(TimestampSpan + 8));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(lowOver, highOver), _mm_setzero_si128())) ==
               0xFFFF;
    }

    // Index of the first space or NUL among units [from, end), or end when there is none.
    RFC_SSE2_TARGET static UINT FindSpaceOrNul(const OLECHAR* text, UINT from, UINT end) {
        return FindFirst<SpaceOrNul>(text, from, end);
    }

    // Index of the first NUL among units [from, end), or end when there is none.
    RFC_SSE2_TARGET static UINT FindNul(const OLECHAR* text, UINT from, UINT end) {
        return FindFirst<Nul>(text, from, end);
    }

private:
    RFC_SSE2_TARGET static __m128i Load(const void* units) {
        return _mm_loadu_si128(static_cast<const __m128i*>(units));
    }

    struct Nul {
        RFC_SSE2_TARGET static unsigned Mask(__m128i units) {
            return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())));
        }
        static bool Matches(OLECHAR unit) { return unit == 0; }
    };
    struct SpaceOrNul {
        RFC_SSE2_TARGET static unsigned Mask(__m128i units) {
            const __m128i masked = _mm_and_si128(units, _mm_set1_epi16(short(SpaceOrNulMask)));
            return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(masked, _mm_setzero_si128())));
        }
        static bool Matches(OLECHAR unit) { return (uint16_t(unit) & SpaceOrNulMask) == 0; }
    };

    // Two vectors per step while sixteen units remain; then one, and last one that ends at `end`,
    // overlapping the one before (which held no match), so that a text of eight units or more is
    // never looked at unit by unit. No load reaches outside [from, end).
    template <typename Match>
    RFC_SSE2_TARGET static UINT FindFirst(const OLECHAR* text, UINT from, UINT end) {
        UINT i = from;
        for (; end - i >= 16; i += 16) {
            const unsigned mask = Match::Mask(Load(text + i)) | Match::Mask(Load(text + i + 8)) << 16;
            if (mask != 0) {
                return i + UINT(__builtin_ctz(mask)) / 2;
            }
        }
        if (end - from >= 8) {
            for (;; i += 8) {
                if (end - i < 8) {
                    i = end - 8;
                }
                const unsigned mask = Match::Mask(Load(text + i));
                if (mask != 0) {
                    return i + UINT(__builtin_ctz(mask)) / 2;
                }
                if (end - i == 8) {
                    return end;
                }
            }
        }
        while (i < end && !Match::Matches(text[i])) {
            ++i;
        }
        return i;
    }
};

#endif
