// The shape of «Mmm dd hh:mm:ss » at positions 0 to 15, as one range per position, shared by the
// plain and the vector scans.
#pragma once

#include "platform/platform.h"

// A position passes when (unit - TimestampLow) <= TimestampSpan, as unsigned 16-bit numbers. A span of
// 0xFFFF lets every unit pass: the month (positions 0 to 2) and the first day character (position 4)
// are tested on their own.
alignas(16) inline constexpr uint16_t TimestampLow[16] = {
    0, 0, 0, ' ', 0, '0', ' ', '0', '0', ':', '0', '0', ':', '0', '0', ' ',
};
alignas(16) inline constexpr uint16_t TimestampSpan[16] = {
    0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 9, 0, 2, 9, 0, 5, 9, 0, 5, 9, 0,
};

// A space or a NUL: the units that end a host name. Both differ from 0 only in bit 5.
inline constexpr uint16_t SpaceOrNulMask = uint16_t(~uint16_t(' '));
