// The POSIX heaps stop the program where the platform's would corrupt memory: a block freed or
// resized through a heap that does not own it, or through a null heap. They also count blocks, so
// that a test can see that a destroyed heap took its blocks with it.
#include "platform/platform.h"
#include "platform/posix/test_controls.h"

#include <gtest/gtest.h>

namespace {

TEST(HeapStrictnessDeathTest, ABlockHandedToTheWrongHeapStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HANDLE owner = HeapCreate(0, 0, 0);
    HANDLE other = HeapCreate(0, 0, 0);
    void* block = HeapAlloc(owner, 0, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_DEATH(HeapFree(other, 0, block), "HeapFree: a block through a heap that does not own it");
    EXPECT_DEATH(HeapReAlloc(other, 0, block, 16),
                 "HeapReAlloc: a block through a heap that does not own it");
    EXPECT_DEATH(HeapFree(nullptr, 0, block), "HeapFree: a block through a null heap");
    EXPECT_DEATH(HeapReAlloc(nullptr, 0, block, 16), "HeapReAlloc: a block through a null heap");
    // The block is still the owner's, whole.
    EXPECT_EQ(posix_platform::HeapBlockCount(owner), 1u);
    EXPECT_TRUE(HeapFree(owner, 0, block));
    HeapDestroy(owner);
    HeapDestroy(other);
}

TEST(HeapStrictness, BlocksInUseFollowAllocationFreeAndDestroy) {
    const long before = posix_platform::HeapBlocksInUse();
    HANDLE heap = HeapCreate(0, 0, 0);
    void* kept = HeapAlloc(heap, 0, 8);
    void* freed = HeapAlloc(heap, 0, 8);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(posix_platform::HeapBlocksInUse(), before + 2);
    kept = HeapReAlloc(heap, 0, kept, 4096);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(posix_platform::HeapBlocksInUse(), before + 2);
    HeapFree(heap, 0, freed);
    EXPECT_EQ(posix_platform::HeapBlocksInUse(), before + 1);
    HeapDestroy(heap);
    EXPECT_EQ(posix_platform::HeapBlocksInUse(), before);
}

} // namespace
