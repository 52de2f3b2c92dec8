/*
 * Reads a leading <PRI>: up to three digits after '<', then '>', with a value of at most 191.
 */
#include "host/network/syslog_pri.h"

PriPrefix ParsePri(const char* data, size_t size) {
    constexpr PriPrefix kNone{-1, 0};
    if (size < 3 || data[0] != '<') {
        return kNone;
    }
    int value = 0;
    size_t at = 1;
    while (at < size && at <= 3 && data[at] >= '0' && data[at] <= '9') {
        value = value * 10 + (data[at] - '0');
        ++at;
    }
    // For "<34>x" the scan stops at index 3 on '>', giving {34, 4}.
    if (at == 1 || at >= size || data[at] != '>' || value > 191) {
        return kNone;
    }
    return PriPrefix{value, at + 1};
}
