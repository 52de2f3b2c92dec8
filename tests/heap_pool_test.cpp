// The heap pool: the mode decision, single-heap blocks, pool headers, round robin and resizing.
#include "server/heap_pool.h"
#include "server/server_module.h"
#include "tests/local_module.h"

#include <gtest/gtest.h>

namespace {

ClassEntry emptyTable[1] = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

TEST(PoolHeapMask, DecidesModeAndHeapCountFromThePlatformAnswers) {
    struct Case {
        DWORD platformId;
        DWORD majorVersion;
        DWORD processors;
        DWORD mask;
    };
    const Case cases[] = {
        // NT family from version 5 on: one heap whatever the processor count.
        {2, 5, 8, 0},
        {2, 6, 2, 0},
        {2, 10, 64, 0},
        // One processor or none: one heap on any platform.
        {2, 4, 1, 0},
        {1, 4, 1, 0},
        {0, 3, 0, 0},
        // Otherwise the largest power of two not above twice the processor count.
        {2, 4, 2, 3},
        {2, 4, 3, 3},
        {1, 4, 4, 7},
        {1, 4, 7, 7},
        {0, 3, 8, 15},
        {2, 3, 15, 15},
        {1, 10, 16, 31},
        {1, 4, 31, 31},
        {1, 4, 32, 63},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PoolHeapMask(c.platformId, c.majorVersion, c.processors), c.mask)
            << "platform " << c.platformId << " version " << c.majorVersion << " processors " << c.processors;
    }
}

class HeapPool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitModule(&module_, emptyTable, nullptr), S_OK); }
    void TearDown() override {
        if (!terminated_) {
            EXPECT_EQ(EndLocalModule(&module_), S_OK);
        }
    }

    // Forces pool mode with mask+1 heaps, whatever this machine would choose.
    void UsePool(DWORD mask) {
        ASSERT_EQ(module_.poolHeaps, nullptr);
        CreatePoolHeaps(&module_, mask);
        ASSERT_NE(module_.poolHeaps, nullptr);
        ASSERT_EQ(module_.heapMask, mask);
    }

    static HANDLE OwningHeap(void* block) {
        return *reinterpret_cast<HANDLE*>(static_cast<BYTE*>(block) - PoolHeaderSize);
    }

    ServerModule module_{};
    bool terminated_ = false;
};

TEST_F(HeapPool, InitModuleCreatesTheMainHeap) {
    EXPECT_EQ(currentModule, &module_);
    EXPECT_NE(module_.mainHeap, nullptr);
    EXPECT_TRUE(module_.ownsHeaps);
    EXPECT_EQ(module_.heapCursor.load(), 0u);
}

TEST_F(HeapPool, NullBlocks) {
    PoolFree(nullptr);
    void* block = PoolRealloc(nullptr, 24);
    ASSERT_NE(block, nullptr);
    PoolFree(block);
}

TEST_F(HeapPool, ResizingKeepsTheContents) {
    auto* block = static_cast<BYTE*>(PoolAlloc(16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) {
        block[i] = BYTE(i);
    }
    block = static_cast<BYTE*>(PoolRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(block[i], BYTE(i));
    }
    PoolFree(block);
}

TEST_F(HeapPool, PoolBlocksNameTheirHeapAndGoRoundRobin) {
    UsePool(3);
    void* blocks[6];
    for (void*& block : blocks) {
        block = PoolAlloc(40);
        ASSERT_NE(block, nullptr);
    }
    const int expectedHeap[6] = {0, 1, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(OwningHeap(blocks[i]), module_.poolHeaps[expectedHeap[i]]) << "allocation " << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % sizeof(void*), 0u);
    }
    for (void* block : blocks) {
        PoolFree(block);
    }
}

TEST_F(HeapPool, ResizedPoolBlockStaysWithItsFirstHeap) {
    UsePool(7);
    auto* block = static_cast<BYTE*>(PoolAlloc(8));
    ASSERT_NE(block, nullptr);
    const HANDLE first = module_.poolHeaps[0];
    ASSERT_EQ(OwningHeap(block), first);
    block[0] = 0x5A;
    // Several allocations in between move the cursor to other heaps.
    void* other = PoolAlloc(8);
    block = static_cast<BYTE*>(PoolRealloc(block, 64 * 1024));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OwningHeap(block), first);
    EXPECT_EQ(block[0], 0x5A);
    PoolFree(block);
    PoolFree(other);
}

TEST_F(HeapPool, TermModuleReleasesBlocksStillAllocated) {
    UsePool(3);
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(PoolAlloc(100), nullptr);
    }
    // The heaps go with the blocks in them; nothing to free here.
    terminated_ = true;
    EXPECT_EQ(EndLocalModule(&module_), S_OK);
    EXPECT_EQ(module_.mainHeap, nullptr);
    EXPECT_EQ(module_.poolHeaps, nullptr);
}

// A block that outlives the module's heaps went with them: freeing or resizing it later must not
// hand it to a heap function with a heap that is gone, nor touch a module that is gone.
TEST_F(HeapPool, BlocksAfterTheHeapsAreGone) {
    for (DWORD mask : {0u, 3u}) {
        SCOPED_TRACE(mask);
        if (mask != 0) {
            ASSERT_EQ(InitModule(&module_, emptyTable, nullptr), S_OK);
            UsePool(mask);
        }
        void* block = PoolAlloc(24);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(TermModule(&module_), S_OK);
        ASSERT_EQ(currentModule, &module_);
        PoolFree(block);
        EXPECT_EQ(PoolRealloc(block, 48), nullptr);
        EXPECT_EQ(PoolAlloc(8), nullptr);
        currentModule = nullptr;
        PoolFree(block);
        EXPECT_EQ(PoolRealloc(block, 48), nullptr);
        EXPECT_EQ(PoolAlloc(8), nullptr);
    }
    terminated_ = true;
}

} // namespace
