#include "platform/posix/text.h"

int lstrlenW(LPCWSTR text) {
    if (text == nullptr) {
        return 0;
    }
    int n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

int lstrcmpiW(LPCWSTR first, LPCWSTR second) {
    if (first == nullptr || second == nullptr) {
        return (first == nullptr ? 0 : 1) - (second == nullptr ? 0 : 1);
    }
    for (;; ++first, ++second) {
        WCHAR a = posix_platform::FoldCase(*first);
        WCHAR b = posix_platform::FoldCase(*second);
        if (a != b) {
            return a < b ? -1 : 1;
        }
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
    if (position[0] >= 0xD800 && position[0] <= 0xDBFF && position[1] >= 0xDC00 && position[1] <= 0xDFFF) {
        return position + 2;
    }
    return position + 1;
}
