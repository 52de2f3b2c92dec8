#include "platform/posix/automation_strings.h"
#include "platform/posix/fault_injection.h"

#include <cstdlib>

namespace {

posix_platform::FaultCounter stringFaults;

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
} // namespace posix_platform

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The byte count must fit the 32-bit prefix.
    if (length > (UINT32_MAX - sizeof(StringHeader) - sizeof(OLECHAR)) / sizeof(OLECHAR)) {
        return nullptr;
    }
    if (stringFaults.ShouldFail()) {
        return nullptr;
    }
    size_t bytes = size_t(length) * sizeof(OLECHAR);
    auto* header = static_cast<StringHeader*>(std::malloc(sizeof(StringHeader) + bytes + sizeof(OLECHAR)));
    if (header == nullptr) {
        return nullptr;
    }
    header->byteCount = uint32_t(bytes);
    BSTR characters = reinterpret_cast<BSTR>(header + 1);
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
        std::free(reinterpret_cast<StringHeader*>(text) - 1);
    }
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    return (reinterpret_cast<StringHeader*>(text) - 1)->byteCount / sizeof(OLECHAR);
}
