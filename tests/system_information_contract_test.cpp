// GetVersionExW and GetSystemInfo: the answers the heap pool's mode decision reads, alike on the
// POSIX layer (without test controls) and the real platform.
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

} // namespace
