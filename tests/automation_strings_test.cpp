// The automation string contract the component relies on; the same tests run against the real
// oleaut32 under Wine.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(AutomationStrings, AllocStringLenKeepsEmbeddedNulsAndTerminates) {
    const OLECHAR source[] = {'a', 0, 'b', 'c'};
    // The length comes from the count, not from a nul, so the embedded 0 at index 1 is kept.
    BSTR text = SysAllocStringLen(source, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 4u);
    EXPECT_EQ(std::memcmp(text, source, sizeof(source)), 0);
    EXPECT_EQ(text[4], 0);
    // The prefix holds the length in bytes.
    uint32_t prefix;
    // The four bytes before the returned pointer hold the byte length: 4 characters of 2 bytes
    // give 8.
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    SysFreeString(text);
}

TEST(AutomationStrings, AllocStringCopiesUpToTheFirstNul) {
    // Copying stops at the nul after "ab", so "cd" is lost and the length is 2.
    BSTR text = SysAllocString(OLESTR("ab\0cd"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 2u);
    EXPECT_EQ(text[2], 0);
    SysFreeString(text);
}

TEST(AutomationStrings, EmptySourceGivesAnAllocatedEmptyString) {
    BSTR text = SysAllocString(OLESTR(""));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 0u);
    EXPECT_EQ(text[0], 0);
    SysFreeString(text);
}

TEST(AutomationStrings, NullIsTheEmptyStringAndFreeingItDoesNothing) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // A null source gives null, unlike the empty literal above, which gives an allocated string.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(AutomationStrings, AllocStringLenFromNullLeavesRoomForTheCharacters) {
    BSTR text = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 3u);
    EXPECT_EQ(text[3], 0);
    // Writing a character shows the uninitialized room is usable; only the length and the
    // terminator are checked.
    text[0] = 'x';
    SysFreeString(text);
}

} // namespace
