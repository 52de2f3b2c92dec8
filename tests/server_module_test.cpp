// The module record: class object lookup and caching, term callbacks and the order of TermModule.
#include "server/heap_pool.h"
#include "server/server_module.h"
#include "tests/local_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// ClassA and ClassB differ only in their last byte, and ClassHidden differs from ClassA only in
// its first field, so lookup has to compare whole class ids.
inline constexpr CLSID ClassA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr CLSID ClassB = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
inline constexpr CLSID ClassHidden = {0x44444444, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// An ordered log of start and stop calls, final releases and term callbacks, which the tests
// compare as a whole.
std::vector<std::string> events;

// A class object that answers IUnknown and IClassFactory-less queries only, and logs its end.
struct FakeClassObject : IUnknown {
    explicit FakeClassObject(std::string name) : name(std::move(name)) {}
    // A null out pointer gives E_POINTER. Otherwise the out pointer is cleared first, so refusing
    // any interface other than IUnknown leaves it null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown)) {
            return E_NOINTERFACE;
        }
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // The object logs when its count reaches zero, which is how the order test sees the module
    // drop its cached object. The object is static, so nothing is deleted.
    ULONG STDMETHODCALLTYPE Release() override {
        if (--references == 0) {
            events.push_back("release " + name);
        }
        return references;
    }
    std::string name;
    ULONG references = 0;
};

// Every test shares this object, so SetUp zeroes its count.
FakeClassObject objectA("A");
int creatorCalls;
HRESULT creatorStatus;

// Counts each call. A failing status or S_FALSE in creatorStatus is returned unchanged, which lets
// tests make creation fail; otherwise the object is queried for the requested interface.
HRESULT CreateObjectA(InstanceCreator, REFIID iid, void** object) {
    ++creatorCalls;
    if (FAILED(creatorStatus) || creatorStatus == S_FALSE) {
        return creatorStatus;
    }
    return objectA.QueryInterface(iid, object);
}
// Reports success without making anything.
HRESULT CreateNothing(InstanceCreator, REFIID, void**) {
    // Never writes the out pointer; ClassObjectRequests expects GetClassObject to report ClassB as
    // not available.
    return S_OK;
}
// Logs whether the current module's main heap exists yet, so the tests can see classes start
// before the heaps and stop while the heaps remain.
void StartStopA(BOOL starting) {
    events.push_back(std::string(starting ? "start" : "stop") + " A" +
                     (currentModule->mainHeap == nullptr ? " without heap" : " with heap"));
}
void StartStopB(BOOL starting) {
    events.push_back(starting ? "start B" : "stop B");
}

// Three classes and a closing entry whose classId is null. StartStopB serves two entries, so its
// events appear twice.
ClassEntry table[4];

void ResetTable() {
    // ClassHidden has no class object creator: it is not creatable from outside.
    table[0].classId = &ClassHidden;
    table[0].classStartStop = StartStopB;
    table[0].classObjectCreator = nullptr;
    table[1].classId = &ClassA;
    table[1].classObjectCreator = CreateObjectA;
    table[1].classStartStop = StartStopA;
    table[2].classId = &ClassB;
    table[2].classObjectCreator = CreateNothing;
    table[2].classStartStop = StartStopB;
    table[3].classId = nullptr;
    // The table is static and reused across tests, so any class object cached by an earlier test
    // is cleared.
    for (ClassEntry& entry : table) {
        entry.cachedClassObject.store(nullptr);
    }
}

class ModuleRecord : public ::testing::Test {
protected:
    // The counters and table are reset before InitModule, because InitModule already runs the
    // start calls that log.
    void SetUp() override {
        events.clear();
        creatorCalls = 0;
        creatorStatus = S_OK;
        objectA.references = 0;
        ResetTable();
        InitModule(&module_, table, nullptr);
    }
    // Ends the module unless the test already did so through Terminate, so the module is never
    // ended twice.
    void TearDown() override {
        if (!terminated_) {
            EndLocalModule(&module_);
        }
    }
    void Terminate() {
        terminated_ = true;
        EXPECT_EQ(EndLocalModule(&module_), S_OK);
    }

    ServerModule module_{};
    bool terminated_ = false;
};

TEST_F(ModuleRecord, InitModuleFillsTheRecordAndStartsClassesBeforeTheHeaps) {
    EXPECT_EQ(currentModule, &module_);
    EXPECT_EQ(module_.classTable, table);
    EXPECT_EQ(module_.lockCount, 0);
    EXPECT_EQ(module_.termCallbacks, nullptr);
    // Start calls follow table order, including the hidden entry, and A's "without heap" shows
    // that classes start before the heaps exist.
    EXPECT_EQ(events, (std::vector<std::string>{"start B", "start A without heap", "start B"}));
}

TEST_F(ModuleRecord, ClassObjectRequests) {
    void* object = reinterpret_cast<void*>(1);
    // A null out pointer is refused before any creator runs.
    EXPECT_EQ(GetClassObject(&module_, ClassA, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(creatorCalls, 0);

    struct Case {
        const CLSID* classId;
        const IID* iid;
        HRESULT status;
    };
    // ClassA is requested twice, yet the creator count must end at 1, so only one of those
    // requests reaches the creator.
    const Case cases[] = {
        {&ClassHidden, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},   // not creatable: skipped
        {&IID_IDispatch, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE}, // unknown class
        {&ClassB, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},        // creator made nothing
        {&ClassA, &IID_IClassFactory, E_NOINTERFACE},               // class object lacks it
        {&ClassA, &IID_IUnknown, S_OK},
    };
    for (const Case& c : cases) {
        // The pointer is set to a non-null value for each case, so every failure is seen to null
        // it.
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(GetClassObject(&module_, *c.classId, *c.iid, &object), c.status);
        if (c.status == S_OK) {
            EXPECT_EQ(object, &objectA);
            // Drops the caller's reference; the module's cached reference remains.
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    // Made once, on the first request, and kept with one reference.
    EXPECT_EQ(creatorCalls, 1);
    EXPECT_EQ(table[1].cachedClassObject.load(), &objectA);
    EXPECT_EQ(objectA.references, 1u);
    EXPECT_EQ(table[2].cachedClassObject.load(), nullptr);
}

// A creation that fails caches nothing, so the next request calls the creator again and succeeds.
TEST_F(ModuleRecord, FailingCreatorIsNotCachedAndTriedAgain) {
    void* object = nullptr;
    creatorStatus = E_OUTOFMEMORY;
    EXPECT_EQ(GetClassObject(&module_, ClassA, IID_IUnknown, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(table[1].cachedClassObject.load(), nullptr);
    creatorStatus = S_OK;
    EXPECT_EQ(GetClassObject(&module_, ClassA, IID_IUnknown, &object), S_OK);
    EXPECT_EQ(creatorCalls, 2);
    static_cast<IUnknown*>(object)->Release();
}

// A class object whose count several threads may change at once.
struct SharedClassObject : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = IsEqualGUID(iid, IID_IUnknown) ? this : nullptr;
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    std::atomic<ULONG> references{0};
};

SharedClassObject sharedObject;
std::atomic<int> slowCreations;

// Slow enough that every racing request reaches the creation while the first is still in it.
HRESULT CreateSlowly(InstanceCreator, REFIID iid, void** object) {
    // Counts creator runs. The test passes only if exactly one of the eight racing requests runs
    // the creator while all of them still get S_OK and this object.
    ++slowCreations;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return sharedObject.QueryInterface(iid, object);
}

TEST_F(ModuleRecord, RacingFirstRequestsMakeOneClassObject) {
    constexpr int kThreads = 8;
    table[1].classObjectCreator = CreateSlowly;
    slowCreations = 0;
    // The threads spin on this flag until all have started, so their requests begin together.
    std::atomic<bool> go{false};
    std::vector<void*> objects(kThreads, nullptr);
    std::vector<HRESULT> statuses(kThreads, E_FAIL);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &go, &objects, &statuses] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            // Each thread writes only its own slot, and the joins come before the reads, so the
            // vectors need no lock.
            statuses[size_t(t)] = GetClassObject(&module_, ClassA, IID_IUnknown, &objects[size_t(t)]);
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(slowCreations.load(), 1);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(statuses[size_t(t)], S_OK);
        EXPECT_EQ(objects[size_t(t)], &sharedObject);
        if (objects[size_t(t)] != nullptr) {
            static_cast<IUnknown*>(objects[size_t(t)])->Release();
        }
    }
    // Every requester has released its reference, leaving only the one the module keeps.
    EXPECT_EQ(sharedObject.references.load(), 1u); // the cached reference
}

// Without a record both calls answer E_INVALIDARG, and the out pointer is still cleared.
TEST_F(ModuleRecord, NoRecord) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassObject(nullptr, ClassA, IID_IUnknown, &object), E_INVALIDARG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(TermModule(nullptr), E_INVALIDARG);
}

// Logs the argument and whether the main heap still exists.
void LogCallback(DWORD_PTR argument) {
    events.push_back("callback " + std::to_string(argument) +
                     (currentModule->mainHeap == nullptr ? " without heap" : " with heap"));
}

// Frees a pool block at shutdown: the pool must still be there.
void FreeBlockCallback(DWORD_PTR argument) {
    // The block's address arrives as the callback argument.
    PoolFree(reinterpret_cast<void*>(argument));
    events.push_back("freed block");
}

// Termination first walks the table in order, and each entry's cached object is released before
// that entry's stop call. The callbacks then run from the last added to the first, duplicates
// included, all while the main heap exists. The heap is gone only after them, and the list and
// cache are left empty.
TEST_F(ModuleRecord, TermModuleOrder) {
    void* object = nullptr;
    ASSERT_EQ(GetClassObject(&module_, ClassA, IID_IUnknown, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    // Only FreeBlockCallback frees this block, during termination.
    void* block = PoolAlloc(32);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(AddTermCallback(&module_, LogCallback, 1), S_OK);
    ASSERT_EQ(AddTermCallback(&module_, FreeBlockCallback, reinterpret_cast<DWORD_PTR>(block)), S_OK);
    ASSERT_EQ(AddTermCallback(&module_, LogCallback, 2), S_OK);
    ASSERT_EQ(AddTermCallback(&module_, LogCallback, 2), S_OK); // no search for duplicates
    // Cleared so that only the events of termination are compared.
    events.clear();
    Terminate();
    EXPECT_EQ(events, (std::vector<std::string>{
                          "stop B",
                          "release A",
                          "stop A with heap",
                          "stop B",
                          "callback 2 with heap",
                          "callback 2 with heap",
                          "freed block",
                          "callback 1 with heap",
                      }));
    EXPECT_EQ(table[1].cachedClassObject.load(), nullptr);
    EXPECT_EQ(module_.termCallbacks, nullptr);
    EXPECT_EQ(module_.mainHeap, nullptr);
}

} // namespace
