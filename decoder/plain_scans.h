// The scans of a decoded text one unit at a time: what runs on a processor without vector units.
#pragma once

#include "decoder/timestamp_shape.h"

struct PlainScans {
    // Positions 0 to 15 against their ranges; the caller guarantees they lie inside the text.
    static bool TimestampShape(const OLECHAR* text) {
        for (UINT i = 0; i < 16; ++i) {
            if (uint16_t(text[i] - TimestampLow[i]) > TimestampSpan[i]) {
                return false;
            }
        }
        return true;
    }

    // Index of the first space or NUL among units [from, end), or end when there is none.
    static UINT FindSpaceOrNul(const OLECHAR* text, UINT from, UINT end) {
        return FindFirst<SpaceOrNul>(text, from, end);
    }

    // Index of the first NUL among units [from, end), or end when there is none.
    static UINT FindNul(const OLECHAR* text, UINT from, UINT end) { return FindFirst<Nul>(text, from, end); }

private:
    struct Nul {
        static bool Matches(OLECHAR unit) { return unit == 0; }
    };
    struct SpaceOrNul {
        static bool Matches(OLECHAR unit) { return (uint16_t(unit) & SpaceOrNulMask) == 0; }
    };

    // Four units per step, so that the bound is tested once for four.
    template <typename Match> static UINT FindFirst(const OLECHAR* text, UINT from, UINT end) {
        UINT i = from;
        for (; end - i >= 4; i += 4) {
            if (Match::Matches(text[i])) {
                return i;
            }
            if (Match::Matches(text[i + 1])) {
                return i + 1;
            }
            if (Match::Matches(text[i + 2])) {
                return i + 2;
            }
            if (Match::Matches(text[i + 3])) {
                return i + 3;
            }
        }
        for (; i < end; ++i) {
            if (Match::Matches(text[i])) {
                return i;
            }
        }
        return end;
    }
};
