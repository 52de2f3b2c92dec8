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

// Index of the first NUL among units [from, end), or end when there is none.
inline UINT FindNul(const OLECHAR* text, UINT from, UINT end) {
    UINT i = from;
    UnitVector units;
    for (; i + UnitsPerVector <= end; i += UnitsPerVector) {
        LoadUnits(units, text + i);
        if (AnyLane(units == 0)) {
            break;
        }
    }
    while (i < end && text[i] != 0) {
        ++i;
    }
    return i;
}

// Index of the first space or NUL among units [from, end), or end when there is none.
inline UINT FindSpaceOrNul(const OLECHAR* text, UINT from, UINT end) {
    UINT i = from;
    UnitVector units;
    for (; i + UnitsPerVector <= end; i += UnitsPerVector) {
        LoadUnits(units, text + i);
        if (AnyLane((units == 0) | (units == SpaceUnits))) {
            break;
        }
    }
    while (i < end && text[i] != ' ' && text[i] != 0) {
        ++i;
    }
    return i;
}
