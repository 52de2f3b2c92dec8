// Out of memory at every pool and string allocation of the server frame and the decoder object:
// the right status, nothing half made, nothing left in the heaps.
#include "decoder/decoder_object.h"
#include "loaded_module.h"
#include "platform/posix/test_controls.h"
#include "server/class_factory.h"
#include "server/class_table.h"
#include "server/heap_pool.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using posix_platform::HeapAllocationFaults;

// Counts the live blocks in every heap the module uses. In pool mode the main heap also holds the
// array of pool heaps, which is subtracted so that an empty module reads zero. The loop bound is
// inclusive, so heapMask plus one heaps are counted: indices 0 to 3 when there are four heaps.
size_t BlocksInPool() {
    const ServerModule& module = moduleRecord;
    size_t blocks = posix_platform::HeapBlockCount(module.mainHeap);
    if (module.poolHeaps != nullptr) {
        blocks -= 1; // the array of pool heaps
        for (DWORD i = 0; i <= module.heapMask; ++i) {
            blocks += posix_platform::HeapBlockCount(module.poolHeaps[i]);
        }
    }
    return blocks;
}

// CountTermCallback increments this; each test zeroes it before the detach whose callbacks it
// counts.
int termCallbackRuns;
void CountTermCallback(DWORD_PTR) {
    ++termCallbackRuns;
}

// Single-heap mode, then pool mode with four heaps.
class ServerFaults : public LoadedModule, public ::testing::WithParamInterface<bool> {
protected:
    // The platform version and processor count are set before LoadedModule::SetUp so they are in
    // place when the module loads; the assertion then requires pool heaps to exist exactly when
    // the parameter is true.
    void SetUp() override {
        if (GetParam()) {
            posix_platform::SetPlatformVersion(1, 4);
            posix_platform::SetProcessorCount(2);
        }
        LoadedModule::SetUp();
        ASSERT_EQ(moduleRecord.poolHeaps != nullptr, GetParam());
    }
    // Both failure counters are cleared before the module is unloaded, so no armed failure reaches
    // the unload, and the system information is restored last, so the next parameter starts from
    // the defaults.
    void TearDown() override {
        HeapAllocationFaults().Reset();
        posix_platform::StringAllocationFaults().Reset();
        LoadedModule::TearDown();
        posix_platform::ResetSystemInformation();
    }
};

// One pass of a host's work; every allocation in it may fail. Returns whether all of it succeeded.
bool HostPass() {
    IClassFactory* factory = nullptr;
    HRESULT status =
        DllGetClassObject(CLSID_RFC3164Decoder, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // A class object request that fails must fail only for lack of memory. It must leave neither a
    // factory pointer nor a cached class object in the first table entry.
    if (status != S_OK) {
        EXPECT_EQ(status, E_OUTOFMEMORY);
        EXPECT_EQ(factory, nullptr);
        EXPECT_EQ(ClassTable[0].cachedClassObject.load(), nullptr);
        return false;
    }
    IMessageDecoder* decoder = nullptr;
    status = factory->CreateInstance(nullptr, IID_IMessageDecoder, reinterpret_cast<void**>(&decoder));
    // The factory is released before the status is checked, so both branches drop this pass's
    // reference.
    factory->Release();
    if (status != S_OK) {
        EXPECT_EQ(status, E_OUTOFMEMORY);
        EXPECT_EQ(decoder, nullptr);
        // A CreateInstance that fails must not leave the module locked.
        EXPECT_EQ(ReadLockCount(&moduleRecord), 0);
        return false;
    }
    BSTR first = SysAllocString(OLESTR("first"));
    BSTR second = SysAllocString(OLESTR("second"));
    // SetParameters answers S_OK even when a string copy fails, as
    // SetParametersWithoutStringsStoresNull shows, so this check holds on every pass.
    EXPECT_EQ(decoder->SetParameters(1, first, second), S_OK);
    SysFreeString(first);
    SysFreeString(second);
    // Zero means this pass held the decoder's only reference, so its block is gone before the
    // blocks are counted.
    EXPECT_EQ(decoder->Release(), 0u);
    status = AddTermCallback(&moduleRecord, CountTermCallback, 0);
    if (status != S_OK) {
        EXPECT_EQ(status, E_OUTOFMEMORY);
        // The pass starts with no callbacks listed, so an add that fails must leave the head null.
        EXPECT_EQ(moduleRecord.termCallbacks, nullptr);
        return false;
    }
    return true;
}

// Each iteration moves the failing allocation one step further, until a pass runs with nothing
// failing. With failing 1 the factory is not made and 0 blocks remain. With 2 the decoder is not
// made after the class object is cached, leaving 1. With 3 the callback node is not made, leaving
// 1. With 4 nothing fails, so the pass completes with 2 blocks and the loop ends.
TEST_P(ServerFaults, EveryPoolAllocationMayFail) {
    // Allocation 1 is the factory, 2 the decoder, 3 the term-callback node.
    for (long failing = 1;; ++failing) {
        // Attaching again gives a fresh module record whose heaps BlocksInPool reads, so each
        // iteration counts its own blocks only.
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
        DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
        termCallbackRuns = 0;
        HeapAllocationFaults().Reset();
        // Reset comes before FailNth, so the allocation count starts at this pass.
        HeapAllocationFaults().FailNth(failing);
        const bool completed = HostPass();
        HeapAllocationFaults().Reset();
        // Only the cached class object and the callback node may outlive a pass; the decoder must
        // leave nothing.
        const size_t expectedBlocks = (ClassTable[0].cachedClassObject.load() != nullptr ? 1 : 0) +
                                      (moduleRecord.termCallbacks != nullptr ? 1 : 0);
        EXPECT_EQ(BlocksInPool(), expectedBlocks) << "failing allocation " << failing;
        EXPECT_EQ(ReadLockCount(&moduleRecord), 0);
        if (completed) {
            EXPECT_GT(failing, 3);
            break;
        }
        // After a failure the next pass succeeds.
        EXPECT_TRUE(HostPass());
    }
    // termCallbackRuns was zeroed after the last iteration's detach, so this detach counts only
    // the callbacks added since then. Attaching again leaves a loaded module for TearDown.
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    EXPECT_GE(termCallbackRuns, 1);
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

// With one node already listed, the second add is made to fail. The head and its next link must
// stay as they were and no block may be allocated, so detaching runs the first callback exactly
// once.
TEST_P(ServerFaults, TermCallbackThatCannotBeAddedLeavesTheListAsItWas) {
    termCallbackRuns = 0;
    ASSERT_EQ(AddTermCallback(&moduleRecord, CountTermCallback, 1), S_OK);
    TermCallbackNode* head = moduleRecord.termCallbacks;
    const size_t blocks = BlocksInPool();
    // The next pool allocation is the second node.
    HeapAllocationFaults().FailNth(1);
    EXPECT_EQ(AddTermCallback(&moduleRecord, CountTermCallback, 2), E_OUTOFMEMORY);
    EXPECT_EQ(moduleRecord.termCallbacks, head);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(BlocksInPool(), blocks);
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(termCallbackRuns, 1);
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

// The factory implements none of these IIDs, so creation must fail, free the factory, cache
// nothing and leave the lock count at zero.
TEST_P(ServerFaults, FactoryAskedForAnInterfaceItLacksIsGoneAgain) {
    for (const IID* iid : {&IID_IDispatch, &IID_IMessageDecoder, &IID_ISupportErrorInfo}) {
        // A non-null starting value shows that the out pointer is set to null on failure rather
        // than left as it was.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateClassFactory(CreateDecoderInstance, *iid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(BlocksInPool(), 0u);
        EXPECT_EQ(ClassTable[0].cachedClassObject.load(), nullptr);
        EXPECT_EQ(ReadLockCount(&moduleRecord), 0);
    }
}

// When a string copy cannot be made, that stored string is null while the call still succeeds and
// stores the integer. Failing 1 loses the first copy and failing 2 the second. Failing 0 arms
// nothing, so both are stored, and FailAll then loses both.
TEST_P(ServerFaults, SetParametersWithoutStringsStoresNull) {
    IMessageDecoder* decoder = nullptr;
    ASSERT_EQ(CreateDecoder(IID_IMessageDecoder, reinterpret_cast<void**>(&decoder)), S_OK);
    auto* object = static_cast<DecoderObject*>(decoder);
    BSTR first = SysAllocString(OLESTR("first"));
    BSTR second = SysAllocString(OLESTR("second"));
    struct Case {
        long failing; // 1: the copy of the first string, 2: of the second
        bool firstStored;
        bool secondStored;
    };
    const Case cases[] = {{1, false, true}, {2, true, false}, {0, true, true}};
    for (const Case& c : cases) {
        // The counter is reset for each case so the index counts this call's copies from one.
        posix_platform::StringAllocationFaults().Reset();
        posix_platform::StringAllocationFaults().FailNth(c.failing);
        EXPECT_EQ(decoder->SetParameters(5, first, second), S_OK);
        EXPECT_EQ(object->FirstStoredString() != nullptr, c.firstStored);
        EXPECT_EQ(object->SecondStoredString() != nullptr, c.secondStored);
        EXPECT_EQ(object->StoredInteger(), 5);
    }
    posix_platform::StringAllocationFaults().FailAll(true);
    EXPECT_EQ(decoder->SetParameters(6, first, second), S_OK);
    EXPECT_EQ(object->FirstStoredString(), nullptr);
    EXPECT_EQ(object->SecondStoredString(), nullptr);
    posix_platform::StringAllocationFaults().Reset();
    SysFreeString(first);
    SysFreeString(second);
    decoder->Release();
}

// Six threads each make 300 blocks of 16 to 79 bytes, since (i + t) % 64 runs from 0 to 63; for
// example, t 2 and i 5 give 23 bytes. Every third block (i 0, 3 and so on up to 297) is resized to
// 200 bytes. With no failures armed nothing may fail, and once every block is freed the heaps must
// be empty.
TEST_P(ServerFaults, ThreadsAllocatingAtOnce) {
    constexpr int threadCount = 6;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&failures, t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 300; ++i) {
                void* block = PoolAlloc(size_t(16 + (i + t) % 64));
                if (block == nullptr) {
                    failures.fetch_add(1);
                    continue;
                }
                blocks.push_back(block);
                if (i % 3 == 0) {
                    void* resized = PoolRealloc(blocks.back(), 200);
                    // A resize that fails keeps the old block, which stays in the list and is
                    // freed.
                    if (resized != nullptr) {
                        blocks.back() = resized;
                    }
                }
            }
            for (void* block : blocks) {
                PoolFree(block);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(BlocksInPool(), 0u);
}

// The false instance runs single-heap mode and the true instance runs pool mode.
INSTANTIATE_TEST_SUITE_P(Modes, ServerFaults, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Pool") : std::string("SingleHeap");
                         });

} // namespace
