/*
 * Allocates BSTRs with malloc, putting a 4-byte header with the byte count just before the
 * characters, so SysStringLen and SysFreeString step back one header from the pointer. A
 * live-string count and a fault counter let tests find leaks and force allocation failures.
 */
#include "platform/posix/automation_strings.h"
#include "platform/posix/fault_injection.h"

#include <atomic>
#include <cstdlib>

namespace {

posix_platform::FaultCounter stringFaults;
std::atomic<long> stringsInUse{0};

struct StringHeader {
    uint32_t byteCount;
};

size_t Length(const OLECHAR* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

} // namespace

namespace posix_platform {
FaultCounter& StringAllocationFaults() {
    return stringFaults;
}
long StringsInUse() {
    return stringsInUse.load(std::memory_order_relaxed);
}
} // namespace posix_platform

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The byte count must fit the 32-bit prefix.
    if (length > (UINT32_MAX - sizeof(StringHeader) - sizeof(OLECHAR)) / sizeof(OLECHAR)) {
        return nullptr;
    }
    // An injected fault returns before malloc, so stringsInUse is left unchanged.
    if (stringFaults.ShouldFail()) {
        return nullptr;
    }
    size_t bytes = size_t(length) * sizeof(OLECHAR);
    auto* header = static_cast<StringHeader*>(std::malloc(sizeof(StringHeader) + bytes + sizeof(OLECHAR)));
    if (header == nullptr) {
        return nullptr;
    }
    stringsInUse.fetch_add(1, std::memory_order_relaxed);
    header->byteCount = uint32_t(bytes);
    BSTR characters = reinterpret_cast<BSTR>(header + 1);
    // With a null text the characters stay uninitialised and only the terminator is set.
    if (text != nullptr) {
        std::memcpy(characters, text, bytes);
    }
    characters[length] = 0;
    return characters;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    return SysAllocStringLen(text, UINT(Length(text)));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        stringsInUse.fetch_sub(1, std::memory_order_relaxed);
        std::free(reinterpret_cast<StringHeader*>(text) - 1);
    }
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    // A string made by SysAllocStringLen(p, 5) stores 10, which gives back 5.
    return (reinterpret_cast<StringHeader*>(text) - 1)->byteCount / sizeof(OLECHAR);
}
