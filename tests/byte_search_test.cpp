#include "host/text/byte_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The search looks at 32 and 16 bytes at a time where it can: the wanted byte at every position of
// texts on both sides of one, two and three groups of each, alone, after an earlier one, and missing.
TEST(FindByte, FirstAtEveryPosition) {
    for (size_t size = 0; size <= 112; ++size) {
        const std::string text(size, 'x');
        EXPECT_EQ(FindByte(text.data(), size, '\n'), nullptr) << size;
        for (size_t at = 0; at < size; ++at) {
            std::string with = text;
            with[at] = '\n';
            EXPECT_EQ(FindByte(with.data(), size, '\n'), with.data() + at) << at << " of " << size;
            // A later one does not count; one past the end is not looked at.
            with[size - 1] = '\n';
            EXPECT_EQ(FindByte(with.data(), size, '\n'), with.data() + at) << at << " of " << size;
            EXPECT_EQ(FindByte(with.data(), at, '\n'), nullptr) << at << " of " << size;
        }
    }
}

TEST(FindByte, AnyByteValue) {
    std::string text(40, '\0');
    for (int value = 0; value < 256; ++value) {
        text.assign(40, char(value == 0 ? 1 : 0));
        text[37] = char(value);
        EXPECT_EQ(FindByte(text.data(), text.size(), char(value)), text.data() + 37) << value;
    }
}

} // namespace
