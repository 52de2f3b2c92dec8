// The task allocator: what the script engine relies on, answered alike by the POSIX layer and the
// real platform (under Wine).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TaskMemoryContract, AllocateResizeAndFree) {
    struct Case {
        SIZE_T from;
        SIZE_T to;
    };
    const Case cases[] = {{0, 8}, {1, 1}, {16, 4096}, {4096, 16}, {100, 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        auto* block = static_cast<BYTE*>(CoTaskMemAlloc(c.from));
        ASSERT_NE(block, nullptr); // a block of no bytes is a block too
        for (SIZE_T i = 0; i < c.from; ++i) {
            block[i] = BYTE(i * 7);
        }
        auto* moved = static_cast<BYTE*>(CoTaskMemRealloc(block, c.to));
        ASSERT_NE(moved, nullptr);
        for (SIZE_T i = 0; i < c.from && i < c.to; ++i) {
            EXPECT_EQ(moved[i], BYTE(i * 7));
        }
        CoTaskMemFree(moved);
    }
}

TEST(TaskMemoryContract, NullAndZero) {
    CoTaskMemFree(nullptr);
    void* block = CoTaskMemRealloc(nullptr, 24); // a null block is allocated
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 24);
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr); // and a size of 0 frees
    void* empty = CoTaskMemRealloc(nullptr, 0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
}

} // namespace
