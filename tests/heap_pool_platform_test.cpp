// The heap pool as InitModule sets it up from the platform's answers, and when heaps cannot be made.
#include "platform/posix/test_controls.h"
#include "server/heap_pool.h"
#include "server/server_module.h"
#include "tests/local_module.h"

#include <gtest/gtest.h>

namespace {

ClassEntry emptyTable[1] = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

class HeapPoolSetup : public ::testing::Test {
protected:
    // Platform answers and fault counters are process-wide, so they are reset after each test;
    // otherwise a version, processor count or pending fault would reach the next test.
    void TearDown() override {
        posix_platform::ResetSystemInformation();
        posix_platform::HeapCreationFaults().Reset();
        posix_platform::HeapAllocationFaults().Reset();
    }

    // Pool blocks start PoolHeaderSize bytes after a header whose first word is the handle of the
    // heap that made the block; this reads that handle back.
    static HANDLE OwningHeap(void* block) {
        return *reinterpret_cast<HANDLE*>(static_cast<BYTE*>(block) - PoolHeaderSize);
    }
};

TEST_F(HeapPoolSetup, PlatformAnswersChooseTheMode) {
    struct Case {
        DWORD platformId;
        DWORD majorVersion;
        DWORD processors;
        DWORD heaps; // 1: single-heap mode
    };
    // heaps is the expected count, e.g. platform 2 version 4 gives 4 heaps with 2 processors and
    // 16 with 8; version 5 on platform 2, or one processor, gives single-heap mode.
    const Case cases[] = {
        {2, 5, 8, 1}, {2, 10, 2, 1}, {1, 4, 1, 1}, {2, 4, 2, 4}, {1, 4, 3, 4}, {0, 3, 4, 8}, {2, 4, 8, 16},
    };
    for (const Case& c : cases) {
        posix_platform::SetPlatformVersion(c.platformId, c.majorVersion);
        posix_platform::SetProcessorCount(c.processors);
        ServerModule module{};
        // The mode is decided inside InitModule from the answers set just above, so each case
        // needs its own module.
        InitModule(&module, emptyTable, nullptr);
        if (c.heaps == 1) {
            EXPECT_EQ(module.poolHeaps, nullptr);
            EXPECT_EQ(module.heapMask, 0u);
            // No header: the block is the heap's own.
            void* block = PoolAlloc(8);
            // In single-heap mode the block comes straight from the main heap, which then holds
            // exactly this one block.
            EXPECT_EQ(posix_platform::HeapBlockCount(module.mainHeap), 1u);
            PoolFree(block);
        } else {
            EXPECT_NE(module.poolHeaps, nullptr);
            // heapMask is the heap count minus one, e.g. 3 for four heaps.
            EXPECT_EQ(module.heapMask + 1, c.heaps) << "processors " << c.processors;
        }
        EndLocalModule(&module);
    }
}

TEST_F(HeapPoolSetup, FirstFiveAllocationsOnTwoProcessorsUseHeaps01230) {
    posix_platform::SetPlatformVersion(2, 4);
    posix_platform::SetProcessorCount(2);
    ServerModule module{};
    InitModule(&module, emptyTable, nullptr);
    ASSERT_EQ(module.heapMask, 3u);
    // The cursor starts at 0 and moves one heap per allocation, wrapping after heap 3, so the
    // fifth block lands on heap 0 again and that heap then holds two blocks.
    const int expected[5] = {0, 1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) {
        void* block = PoolAlloc(12);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(OwningHeap(block), module.poolHeaps[expected[i]]) << "allocation " << i;
        EXPECT_EQ(posix_platform::HeapBlockCount(module.poolHeaps[expected[i]]), i < 4 ? 1u : 2u);
    }
    EndLocalModule(&module);
}

TEST_F(HeapPoolSetup, WithoutAMainHeapEveryAllocationFails) {
    // Heap creation 1 is the main heap; even with it failing InitModule reports S_OK.
    posix_platform::HeapCreationFaults().FailNth(1);
    ServerModule module{};
    EXPECT_EQ(InitModule(&module, emptyTable, nullptr), S_OK);
    EXPECT_EQ(module.mainHeap, nullptr);
    // Without a main heap, allocating and resizing answer null and freeing null does nothing.
    EXPECT_EQ(PoolAlloc(8), nullptr);
    EXPECT_EQ(PoolRealloc(nullptr, 8), nullptr);
    PoolFree(nullptr);
    EXPECT_EQ(EndLocalModule(&module), S_OK);
}

TEST_F(HeapPoolSetup, AnIncompletePoolFallsBackToTheMainHeap) {
    // Heap creation 1 is the main heap; 2 to 5 are the four pool heaps.
    for (long failing = 2; failing <= 5; ++failing) {
        // Platform 1, version 4 and two processors ask for four pool heaps, made as heap creations
        // 2 to 5.
        posix_platform::SetPlatformVersion(1, 4);
        posix_platform::SetProcessorCount(2);
        posix_platform::HeapCreationFaults().FailNth(failing);
        ServerModule module{};
        InitModule(&module, emptyTable, nullptr);
        EXPECT_EQ(module.poolHeaps, nullptr) << "failing heap " << failing;
        EXPECT_EQ(module.heapMask, 0u);
        // The array and the heaps made before the failure are gone again.
        EXPECT_EQ(posix_platform::HeapBlockCount(module.mainHeap), 0u);
        // After the fallback, allocations are still served, from the main heap.
        void* block = PoolAlloc(8);
        EXPECT_NE(block, nullptr);
        PoolFree(block);
        EndLocalModule(&module);
    }
}

TEST_F(HeapPoolSetup, NoRoomForTheHeapArrayFallsBackToTheMainHeap) {
    posix_platform::SetPlatformVersion(1, 4);
    posix_platform::SetProcessorCount(4);
    // The first heap allocation is the heap array; failing it keeps single-heap mode.
    posix_platform::HeapAllocationFaults().FailNth(1);
    ServerModule module{};
    InitModule(&module, emptyTable, nullptr);
    EXPECT_NE(module.mainHeap, nullptr);
    EXPECT_EQ(module.poolHeaps, nullptr);
    // Only the main heap was created: no pool heap is made once the array cannot be allocated.
    EXPECT_EQ(posix_platform::HeapCreationFaults().Calls(), 1);
    EndLocalModule(&module);
}

TEST_F(HeapPoolSetup, FailedResizeKeepsTheOldBlock) {
    // One processor gives single-heap mode, two give a pool, so both paths are checked.
    for (DWORD processors : {1u, 2u}) {
        posix_platform::SetPlatformVersion(1, 4);
        posix_platform::SetProcessorCount(processors);
        ServerModule module{};
        InitModule(&module, emptyTable, nullptr);
        auto* block = static_cast<BYTE*>(PoolAlloc(4));
        ASSERT_NE(block, nullptr);
        block[3] = 0x77;
        // The fault is armed only now so that it hits the resize and not an allocation made during
        // setup.
        posix_platform::HeapAllocationFaults().FailNth(1);
        // The failed resize returns null, and the old 4-byte block keeps its contents and is still
        // freed below.
        EXPECT_EQ(PoolRealloc(block, 1000), nullptr);
        EXPECT_EQ(block[3], 0x77);
        PoolFree(block);
        // SIZE_MAX - 4 cannot be served in either mode and must fail rather than wrap.
        EXPECT_EQ(PoolAlloc(SIZE_MAX - 4), nullptr);
        EndLocalModule(&module);
    }
}

TEST_F(HeapPoolSetup, TermModuleReleasesEveryBlockStillAllocated) {
    for (DWORD processors : {1u, 2u}) {
        posix_platform::SetPlatformVersion(1, 4);
        posix_platform::SetProcessorCount(processors);
        // HeapBlocksInUse counts blocks over all heaps in the process, so the check compares
        // against the count taken before InitModule.
        const long before = posix_platform::HeapBlocksInUse();
        ServerModule module{};
        InitModule(&module, emptyTable, nullptr);
        for (int i = 0; i < 10; ++i) {
            // Each block grows from 8 to 100 bytes and is never freed, leaving at least ten live
            // blocks for EndLocalModule.
            ASSERT_NE(PoolRealloc(PoolAlloc(8), 100), nullptr);
        }
        EXPECT_GE(posix_platform::HeapBlocksInUse(), before + 10);
        EXPECT_EQ(EndLocalModule(&module), S_OK);
        // Back at the starting count: destroying the module's heaps took every block with them,
        // grown ones included.
        EXPECT_EQ(posix_platform::HeapBlocksInUse(), before) << "processors " << processors;
    }
}

TEST_F(HeapPoolSetup, ResizedPoolBlockIsFreedToItsFirstHeap) {
    posix_platform::SetPlatformVersion(1, 4);
    // Four processors on platform 1 give eight pool heaps, mask 7.
    posix_platform::SetProcessorCount(4);
    ServerModule module{};
    InitModule(&module, emptyTable, nullptr);
    ASSERT_EQ(module.heapMask, 7u);
    void* block = PoolAlloc(8);
    ASSERT_NE(block, nullptr);
    const HANDLE first = OwningHeap(block);
    // These move the cursor on, so the resize below happens while the cursor points at another
    // heap.
    void* others[3] = {PoolAlloc(8), PoolAlloc(8), PoolAlloc(8)};
    block = PoolRealloc(block, 64 * 1024);
    ASSERT_NE(block, nullptr);
    // After growing to 64 KiB the first heap still holds one block, so the grown block stayed in
    // the heap that made it.
    EXPECT_EQ(posix_platform::HeapBlockCount(first), 1u);
    PoolFree(block);
    // Freeing it empties that heap, so PoolFree found the heap through the block's header.
    EXPECT_EQ(posix_platform::HeapBlockCount(first), 0u);
    for (void* other : others) {
        PoolFree(other);
    }
    for (DWORD i = 0; i <= module.heapMask; ++i) {
        EXPECT_EQ(posix_platform::HeapBlockCount(module.poolHeaps[i]), 0u) << "heap " << i;
    }
    EndLocalModule(&module);
}

} // namespace
