// GetVersionExW and GetSystemInfo: the answers the heap pool's mode decision reads, alike on the
// POSIX layer (without test controls) and the real platform; and IsWow64Process.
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

} // namespace
