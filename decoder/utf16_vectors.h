// Eight UTF-16 units at a time, through the compiler's vector types: SIMD instructions where the
// target has them (x86-64), plain word operations where it does not (i686 without SSE2). Vectors
// are passed by reference, never by value, so that no call depends on how the target passes them.
#pragma once

#include "platform/platform.h"

#include <cstring>

typedef uint16_t UnitVector __attribute__((vector_size(16)));
typedef uint64_t WordVector __attribute__((vector_size(16)));

inline constexpr UINT UnitsPerVector = sizeof(UnitVector) / sizeof(OLECHAR);
inline constexpr UnitVector SpaceUnits = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

inline void LoadUnits(UnitVector& vector, const OLECHAR* units) {
    std::memcpy(&vector, units, sizeof(vector));
}

// True when any lane of a comparison result is set.
template <typename Mask> inline bool AnyLane(const Mask& mask) {
    static_assert(sizeof(Mask) == sizeof(WordVector), "a mask of eight lanes");
    WordVector words;
    std::memcpy(&words, &mask, sizeof(words));
    return (words[0] | words[1]) != 0;
}

// Index of the first unit among [from, end) that `matches` (a lane test on a vector, and the same
// test on one unit), or end when there is none. Whole vectors are tested up to the last one that
// fits, then one more that ends at `end` (overlapping the one before), so that units are looked at
// one by one only inside a vector known to hold a match.
template <typename VectorTest, typename UnitTest>
inline UINT FindFirst(const OLECHAR* text, UINT from, UINT end, VectorTest matches, UnitTest unitMatches) {
    UINT i = from;
    if (end - from >= UnitsPerVector) {
        UnitVector units;
        for (;; i += UnitsPerVector) {
            if (i + UnitsPerVector > end) {
                i = end - UnitsPerVector;
            }
            LoadUnits(units, text + i);
            if (matches(units)) {
                break;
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
        text, from, end, [](const UnitVector& units) { return AnyLane(units == 0); },
        [](OLECHAR unit) { return unit == 0; });
}

// Index of the first space or NUL among units [from, end), or end when there is none.
inline UINT FindSpaceOrNul(const OLECHAR* text, UINT from, UINT end) {
    return FindFirst(
        text, from, end,
        [](const UnitVector& units) { return AnyLane((units == 0) | (units == SpaceUnits)); },
        [](OLECHAR unit) { return unit == 0 || unit == ' '; });
}
