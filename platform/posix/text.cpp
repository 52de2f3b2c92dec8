/*
 * Implements the platform's text functions on NUL-terminated UTF-16 and one conversion from 8-bit
 * text. Comparison goes through FoldCase, which the registry shares, so names compare the same way
 * in both places. MultiByteToWideChar maps bytes 0x80 to 0x9F through a table and takes every
 * other byte as its own code point. The conversion reports failures through SetLastError and can
 * be failed on demand by a fault counter that the test controls read.
 */
#include "platform/posix/text.h"
#include "platform/posix/last_error.h"
#include "platform/posix/test_controls.h"

namespace {

posix_platform::FaultCounter conversionFaults;

// Windows-1252 from 0x80 to 0x9F; the other bytes are their own code points.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Units before the NUL, of either width.
template <typename Unit> int TextLength(const Unit* text) {
    // A null text counts as empty rather than failing.
    if (text == nullptr) {
        return 0;
    }
    int n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

} // namespace

int lstrlenW(LPCWSTR text) {
    return TextLength(text);
}

int lstrcmpiW(LPCWSTR first, LPCWSTR second) {
    if (first == nullptr || second == nullptr) {
        // A null text is less than any text and equal to another null: a null first and a non-null
        // second give 0 - 1 = -1.
        return (first == nullptr ? 0 : 1) - (second == nullptr ? 0 : 1);
    }
    for (;; ++first, ++second) {
        WCHAR a = posix_platform::FoldCase(*first);
        WCHAR b = posix_platform::FoldCase(*second);
        if (a != b) {
            // Folded values are compared, not raw ones: '_' (0x5F) against 'a' (folded to 0x41)
            // gives 1.
            return a < b ? -1 : 1;
        }
        // Both units are equal here, so reaching the NUL of one means both texts ended together.
        if (a == 0) {
            return 0;
        }
    }
}

LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int max) {
    if (destination == nullptr || source == nullptr || max <= 0) {
        return nullptr;
    }
    int n = 0;
    // Stops one unit short of max to leave room for the NUL: max 3 with "abcd" writes "ab" and the
    // NUL.
    while (n < max - 1 && source[n] != 0) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
    return destination;
}

LPWSTR CharNextW(LPCWSTR text) {
    LPWSTR position = const_cast<LPWSTR>(text);
    if (*position == 0) {
        return position;
    }
    // A pair steps two units only when a high surrogate is followed by a low one; a lone surrogate
    // steps one.
    if (position[0] >= 0xD800 && position[0] <= 0xDBFF && position[1] >= 0xDC00 && position[1] <= 0xDFFF) {
        return position + 2;
    }
    return position + 1;
}

LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source) {
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    int n = 0;
    do {
        destination[n] = source[n];
    } while (source[n++] != 0);
    return destination;
}

LPWSTR lstrcatW(LPWSTR destination, LPCWSTR source) {
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    // Starts writing at the destination's NUL, so destination must have room for both texts.
    lstrcpyW(destination + lstrlenW(destination), source);
    return destination;
}

int lstrlenA(LPCSTR text) {
    return TextLength(text);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR buffer, int size) {
    // A zero length is rejected, and a length below -1 is as well; a null buffer is allowed only
    // with size 0.
    if ((codePage != CP_ACP && codePage != CP_1252) || flags != 0 || text == nullptr || length == 0 ||
        length < -1 || size < 0 || (buffer == nullptr && size > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the NUL is counted: "ab" gives 3 units.
    const int units = length == -1 ? lstrlenA(text) + 1 : length;
    if (size > 0) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        const auto* out = reinterpret_cast<const unsigned char*>(buffer);
        // Compares the byte range of the text with the buffer's size * 2 bytes; any overlap is
        // rejected before anything is written.
        if (out < bytes + units && bytes < out + size_t(size) * sizeof(WCHAR)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Nothing is written when the buffer is short: "ab" with -1 and size 2 fails.
        if (units > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // The fault applies only to conversions into a buffer; a size query never fails by fault.
        if (conversionFaults.ShouldFail()) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        for (int i = 0; i < units; ++i) {
            const unsigned char byte = bytes[i];
            // Embedded NULs within an explicit length are converted like any other byte.
            buffer[i] = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : WCHAR(byte);
        }
    }
    return units;
}

namespace posix_platform {
FaultCounter& TextConversionFaults() {
    return conversionFaults;
}
} // namespace posix_platform
