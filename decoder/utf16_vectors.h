// Eight UTF-16 units at a time, through the compiler's vector types: SIMD instructions where the
// target has them (x86-64), plain word operations where it does not (i686 without SSE2). Vectors
// are passed by reference, never by value, so that no call depends on how the target passes them.
#pragma once

#include "platform/platform.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

typedef uint16_t UnitVector __attribute__((vector_size(16)));
typedef uint64_t WordVector __attribute__((vector_size(16)));
// A lane comparison's result: all bits set in a lane that matches.
typedef int16_t MaskVector __attribute__((vector_size(16)));

inline constexpr UINT UnitsPerVector = sizeof(UnitVector) / sizeof(OLECHAR);
inline constexpr UnitVector SpaceUnits = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

inline void LoadUnits(UnitVector& vector, const OLECHAR* units) {
    std::memcpy(&vector, units, sizeof(vector));
}

#if defined(__SSE2__)
// One bit per byte of a comparison result, two per lane.
template <typename Mask> inline unsigned ByteMask(const Mask& mask) {
    static_assert(sizeof(Mask) == sizeof(__m128i), "a mask of eight lanes");
    __m128i bytes;
    std::memcpy(&bytes, &mask, sizeof(bytes));
    return unsigned(_mm_movemask_epi8(bytes));
}
#endif

// True when any lane of a comparison result is set.
template <typename Mask> inline bool AnyLane(const Mask& mask) {
#if defined(__SSE2__)
    return ByteMask(mask) != 0;
#else
    static_assert(sizeof(Mask) == sizeof(WordVector), "a mask of eight lanes");
    WordVector words;
    std::memcpy(&words, &mask, sizeof(words));
    return (words[0] | words[1]) != 0;
#endif
}

// The first lane that matches, in a vector known to hold a match.
template <typename Mask, typename UnitTest>
inline UINT FirstMatchingLane(const Mask& mask, const OLECHAR* units, UnitTest unitMatches) {
#if defined(__SSE2__)
    (void)units;
    (void)unitMatches;
    return UINT(__builtin_ctz(ByteMask(mask))) / 2;
#else
    (void)mask;
    UINT lane = 0;
    while (!unitMatches(units[lane])) {
        ++lane;
    }
    return lane;
#endif
}

// Index of the first unit among [from, end) that matches (`vectorMatches` fills the lane mask of a
// vector, `unitMatches` the same test on one unit), or end when there is none. Whole vectors are
// tested up to the last one that fits, then one more that ends at `end` (overlapping the one
// before, which held no match), so that a text of eight units or more is never looked at unit by
// unit.
template <typename VectorTest, typename UnitTest>
inline UINT FindFirst(const OLECHAR* text, UINT from, UINT end, VectorTest vectorMatches,
                      UnitTest unitMatches) {
    UINT i = from;
    // Two vectors per step while they fit: one branch for sixteen units.
    for (; end - i >= 2 * UnitsPerVector; i += 2 * UnitsPerVector) {
        UnitVector first;
        UnitVector second;
        LoadUnits(first, text + i);
        LoadUnits(second, text + i + UnitsPerVector);
        MaskVector firstMask;
        MaskVector secondMask;
        vectorMatches(first, firstMask);
        vectorMatches(second, secondMask);
        if (AnyLane(firstMask | secondMask)) {
            return AnyLane(firstMask)
                       ? i + FirstMatchingLane(firstMask, text + i, unitMatches)
                       : i + UnitsPerVector +
                             FirstMatchingLane(secondMask, text + i + UnitsPerVector, unitMatches);
        }
    }
    if (end - from >= UnitsPerVector) {
        UnitVector units;
        for (;; i += UnitsPerVector) {
            if (i + UnitsPerVector > end) {
                i = end - UnitsPerVector;
            }
            LoadUnits(units, text + i);
            MaskVector mask;
            vectorMatches(units, mask);
            if (AnyLane(mask)) {
                return i + FirstMatchingLane(mask, text + i, unitMatches);
            }
            if (i + UnitsPerVector == end) {
                return end;
            }
        }
    }
    while (i < end && !unitMatches(text[i])) {
        ++i;
    }
    return i;
}

// Index of the first NUL among units [from, end), or end when there is none.
inline UINT FindNul(const OLECHAR* text, UINT from, UINT end) {
    return FindFirst(
        text, from, end, [](const UnitVector& units, MaskVector& mask) { mask = units == 0; },
        [](OLECHAR unit) { return unit == 0; });
}

// Index of the first space or NUL among units [from, end), or end when there is none.
inline UINT FindSpaceOrNul(const OLECHAR* text, UINT from, UINT end) {
    return FindFirst(
        text, from, end,
        [](const UnitVector& units, MaskVector& mask) { mask = (units == 0) | (units == SpaceUnits); },
        [](OLECHAR unit) { return unit == 0 || unit == ' '; });
}
