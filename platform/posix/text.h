// Text functions on NUL-terminated UTF-16: length, comparison without regard to case, copies,
// appending and stepping by character; the length of an ANSI text and its conversion to UTF-16.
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
// Copies source with its NUL; returns destination (null when an argument is null).
LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source);
// Appends source with its NUL to the text in destination; returns destination (null when an
// argument is null).
LPWSTR lstrcatW(LPWSTR destination, LPCWSTR source);
// Bytes before the terminating NUL; 0 for a null text.
int lstrlenA(LPCSTR text);

// The ANSI code page here is Windows-1252, the one the platform uses for Western European
// settings: the same bytes then give the same texts on both sides. Every byte maps to one unit
// (the five bytes 1252 leaves unassigned to the control characters of the same value), so the
// conversion never fails on content.
#define CP_ACP 0
#define CP_1252 1252

// Converts length bytes of text (-1: up to and with its NUL) from code page CP_ACP or CP_1252
// (flags 0) into size units of buffer and returns the units written; with size 0, only the units
// needed. 0 on failure: ERROR_INVALID_PARAMETER (other code page or flags, no text, a buffer that
// is null with a size, or the text overlapping it), ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR buffer, int size);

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
