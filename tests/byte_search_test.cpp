#include "host/text/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// The count adds up byte lanes that may each hold 255 matches before they are summed: texts of every
// byte the wanted one (the most a lane can hold, past that many groups), of matches at scattered
// places in every alignment, and a NUL as the byte counted, each against a count one byte at a time.
TEST(CountByte, MatchesAByteByByteCount) {
    struct Row {
        const char* what;
        std::string text;
        char byte;
    };
    std::string scattered(10000, 'x');
    uint32_t seed = 12345;
    for (char& c : scattered) {
        seed = seed * 1103515245u + 12345u;
        c = (seed >> 16) % 7 == 0 ? '\n' : char(seed >> 24);
    }
    std::string nuls("a\0b\0\0c", 6);
    nuls += std::string(5000, '\0');
    const Row rows[] = {
        {"empty", std::string(), '\n'},
        {"all matches, many groups", std::string(255 * 16 * 3 + 7, '\n'), '\n'},
        {"no match", std::string(9000, 'y'), '\n'},
        {"scattered", scattered, '\n'},
        {"a NUL counted", nuls, '\0'},
    };
    for (const Row& row : rows) {
        for (size_t from = 0; from < 17 && from <= row.text.size(); ++from) {
            for (size_t size :
                 {size_t(0), size_t(1), size_t(15), size_t(16), size_t(33), row.text.size() - from}) {
                size = std::min(size, row.text.size() - from);
                const char* data = row.text.data() + from;
                EXPECT_EQ(CountByte(data, size, row.byte), size_t(std::count(data, data + size, row.byte)))
                    << row.what << ", " << size << " bytes from " << from;
            }
        }
    }
}

} // namespace
