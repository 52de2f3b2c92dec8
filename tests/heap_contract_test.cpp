// Private heaps: what the heap pool relies on, answered alike by the POSIX layer and the real
// platform (under Wine).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Each test gets a fresh heap from the member initializer, which runs before SetUp, so SetUp only
// checks that HeapCreate worked and stops the test if it did not.
class HeapContract : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(heap_, nullptr); }
    // TearDown destroys the heap even when a test left blocks in it, which
    // DestroyTakesTheBlocksStillInTheHeap shows is allowed.
    void TearDown() override { EXPECT_TRUE(HeapDestroy(heap_)); }
    HANDLE heap_ = HeapCreate(0, 0, 0);
};

TEST_F(HeapContract, BlocksOfEverySize) {
    // Sizes run from zero up to 1 << 20 = 1048576 bytes, so tiny and large blocks come from the
    // same heap.
    for (SIZE_T size : {SIZE_T(0), SIZE_T(1), SIZE_T(7), SIZE_T(16), SIZE_T(4096), SIZE_T(1) << 20}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<BYTE*>(HeapAlloc(heap_, 0, size));
        ASSERT_NE(block, nullptr); // a block of no bytes is a block too
        // The alignment required is two pointers: 16 bytes on a 64-bit build, 8 on a 32-bit one.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * sizeof(void*)), 0u);
        // Writing every byte makes a block shorter than asked for show up as memory corruption.
        std::memset(block, 0x5A, size);
        EXPECT_TRUE(HeapFree(heap_, 0, block));
    }
    // A request this close to SIZE_MAX must fail with null rather than wrap round to a small
    // block.
    EXPECT_EQ(HeapAlloc(heap_, 0, SIZE_MAX - 8), nullptr);
}

TEST_F(HeapContract, ResizingKeepsTheContentsUpToTheSmallerSize) {
    struct Step {
        SIZE_T size;
        SIZE_T kept; // bytes that must still read 0..kept-1
    };
    // Sizes go up, down to 8 and 0, then back up to 32; kept is min(old, new), so after the step
    // to 0 nothing carries over to 32.
    const Step steps[] = {{64, 16}, {100000, 64}, {8, 8}, {0, 0}, {32, 0}};
    auto* block = static_cast<BYTE*>(HeapAlloc(heap_, 0, 16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) {
        block[i] = BYTE(i);
    }
    SIZE_T current = 16;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.size);
        auto* moved = static_cast<BYTE*>(HeapReAlloc(heap_, 0, block, step.size));
        ASSERT_NE(moved, nullptr);
        for (SIZE_T i = 0; i < step.kept; ++i) {
            EXPECT_EQ(moved[i], BYTE(i));
        }
        block = moved;
        // Only bytes past the old size are filled, from min(current, step.size), e.g. 64..99999
        // when going from 64 to 100000.
        for (SIZE_T i = current < step.size ? current : step.size; i < step.size; ++i) {
            block[i] = BYTE(i);
        }
        current = step.size;
    }
    EXPECT_EQ(HeapReAlloc(heap_, 0, block, SIZE_MAX - 8), nullptr); // the block stays valid
    EXPECT_TRUE(HeapFree(heap_, 0, block));
}

TEST_F(HeapContract, NullBlocks) {
    // Freeing null succeeds, but resizing null does not allocate: it returns null.
    EXPECT_TRUE(HeapFree(heap_, 0, nullptr));
    EXPECT_EQ(HeapReAlloc(heap_, 0, nullptr, 8), nullptr);
}

TEST(HeapContractDestroy, DestroyTakesTheBlocksStillInTheHeap) {
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(HeapAlloc(heap, 0, SIZE_T(16 + i)), nullptr);
    }
    EXPECT_TRUE(HeapDestroy(heap));
}

} // namespace
