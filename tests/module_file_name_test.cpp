// GetModuleFileNameW: the program's full name, and what a buffer that is too short receives: its
// size as the result and the name's first units, not always with a NUL (so the result alone says
// that the name was cut).
#include "rfc3164decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef std::basic_string<WCHAR> Text;

TEST(ModuleFileName, ShortBuffersGetATerminatedPrefixAndTheirSize) {
    WCHAR full[1024];
    const DWORD length = GetModuleFileNameW(nullptr, full, 1024);
    ASSERT_GT(length, 3u);
    ASSERT_LT(length, 1024u);
    EXPECT_EQ(full[length], 0);

    for (DWORD size : {length + 1, length, DWORD(2), DWORD(1)}) {
        WCHAR buffer[1024];
        for (WCHAR& unit : buffer) {
            unit = 0x7777;
        }
        const DWORD result = GetModuleFileNameW(nullptr, buffer, size);
        const DWORD kept = size > length ? length : size - 1;
        EXPECT_EQ(result, size > length ? length : size) << size;
        EXPECT_EQ(Text(buffer, kept), Text(full, kept)) << size;
        EXPECT_EQ(buffer[size], 0x7777) << size; // nothing written past the buffer
    }
}

} // namespace
