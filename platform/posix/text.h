// Text functions on NUL-terminated UTF-16: length, comparison without regard to case, bounded
// copy and stepping by character.
#pragma once

#include "platform/posix/types.h"

// Units before the terminating NUL; 0 for a null text.
int lstrlenW(LPCWSTR text);
// Zero when the texts are equal without regard to case; otherwise the sign of the first
// difference between the case-folded units. A null text sorts before every other text.
int lstrcmpiW(LPCWSTR first, LPCWSTR second);
// Copies at most max - 1 units of source and a terminating NUL; returns destination (null when
// max is 0 or an argument is null).
LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int max);
// The position of the character after the one at text: one unit on, two for a surrogate pair,
// and never past the terminating NUL (at the NUL, text itself).
LPWSTR CharNextW(LPCWSTR text);

namespace posix_platform {

// The case folding shared by lstrcmpiW and the registry: the lower-case letters of ASCII,
// Latin-1, basic Greek and basic Cyrillic map to their capitals; every other unit is itself.
inline WCHAR FoldCase(WCHAR unit) {
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0x00E0 && unit <= 0x00FE && unit != 0x00F7)) {
        return WCHAR(unit - 0x20);
    }
    if ((unit >= 0x03B1 && unit <= 0x03C9 && unit != 0x03C2) || (unit >= 0x0430 && unit <= 0x044F)) {
        return WCHAR(unit - 0x20);
    }
    if (unit >= 0x0450 && unit <= 0x045F) {
        return WCHAR(unit - 0x50);
    }
    return unit;
}

} // namespace posix_platform
