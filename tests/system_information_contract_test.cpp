// GetVersionExW and GetSystemInfo: the answers the heap pool's mode decision reads, alike on the
// POSIX layer (without test controls) and the real platform; IsWow64Process and StringFromGUID2.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInformationContract, VersionOfACurrentNtPlatform) {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version) - 1;
    EXPECT_FALSE(GetVersionExW(&version)); // the record's size must be the record's
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExW(&version));
    EXPECT_EQ(version.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_GE(version.dwMajorVersion, 5u); // so the pool keeps one heap on both sides
}

TEST(SystemInformationContract, ProcessorsAndPages) {
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    EXPECT_GE(system.dwNumberOfProcessors, 1u);
    EXPECT_EQ(system.dwPageSize, 4096u);
}

// A 64-bit program is never a 32-bit one on a 64-bit platform; the registration's choice of the other
// registry view rests on this answer.
TEST(SystemInformationContract, Wow64OfTheCurrentProcess) {
    BOOL wow64 = TRUE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(wow64); // a 32-bit program's answer depends on the platform it runs on
    }
}

// The registry form of a GUID, which names the keys of a class and an interface.
TEST(GuidTextContract, StringFromGUID2) {
    const GUID id = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    OLECHAR text[40];
    ASSERT_EQ(StringFromGUID2(id, text, 40), 39);
    const char* expected = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    for (int i = 0; i < 39; ++i) {
        EXPECT_EQ(text[i], OLECHAR(expected[i])) << i; // upper case, and the NUL at 38
    }
    EXPECT_EQ(StringFromGUID2(id, text, 38), 0); // no room for the NUL
}

} // namespace
