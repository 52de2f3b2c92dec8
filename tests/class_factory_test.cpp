// The class factory through the exported entry points: one cached factory, lockCount at the 1-to-2
// and 2-to-1 steps, creation, aggregation refused, LockServer.
#include "decoder/decoder_object.h"
#include "loaded_module.h"
#include "server/class_factory.h"
#include "registration/registration_entry_points.h"
#include "server/class_table.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Each test gets the module through this fixture. The existing comment in
// ReferenceStepsDriveLockCount relies on its TearDown detach to destroy whatever factory is still
// cached.
class Factory : public LoadedModule {
protected:
    // Asks the exported entry point for the decoder class's factory. The pointer it returns
    // carries one reference that the caller must balance. The cache keeps its own, so two calls
    // give a reference count of 3.
    IClassFactory* GetFactory() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(
            DllGetClassObject(CLSID_RFC3164Decoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
        return factory;
    }
    // Reads the cached factory from the first class-table slot. It is nullptr until the first
    // DllGetClassObject for the class. The cast reaches ReferenceCount, which IClassFactory lacks.
    static ClassFactory* Cached() {
        return static_cast<ClassFactory*>(ClassTable[0].cachedClassObject.load());
    }
};

// A freshly loaded module has nothing cached and no locks. Its table has one class, since slot 1's
// classId is null.
TEST_F(Factory, FreshModule) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(Cached(), nullptr);
    EXPECT_EQ(ClassTable[0].registryUpdater, UpdateClassKeys);
    EXPECT_EQ(ClassTable[0].skipTest(), nullptr);
    EXPECT_EQ(ClassTable[0].categoryListGetter(), nullptr);
    EXPECT_EQ(ClassTable[1].classId, nullptr);
}

TEST_F(Factory, ClassObjectLookupFailures) {
    EXPECT_EQ(DllGetClassObject(CLSID_RFC3164Decoder, IID_IClassFactory, nullptr), E_POINTER);
    // The sentinel 1 shows that the entry point clears the out pointer on failure instead of
    // leaving it untouched.
    void* object = reinterpret_cast<void*>(1);
    // An interface id passed as a class id names no class in the table.
    EXPECT_EQ(DllGetClassObject(IID_IMessageDecoder, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The factory lacks IDispatch: it is made and cached all the same, and holds no lock.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_RFC3164Decoder, IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ASSERT_NE(Cached(), nullptr);
    EXPECT_EQ(Cached()->ReferenceCount(), 1);
    EXPECT_EQ(LockCount(), 0);
}

// The cache's own reference never counts toward LockCount. Client references count as a single
// unit, so LockCount is 1 while the reference count is above 1 and 0 when it is exactly 1.
TEST_F(Factory, ReferenceStepsDriveLockCount) {
    IClassFactory* first = GetFactory();
    IClassFactory* second = GetFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second); // one factory, reused
    EXPECT_EQ(first, Cached());
    EXPECT_EQ(Cached()->ReferenceCount(), 3);
    EXPECT_EQ(LockCount(), 1); // two client references: one unit
    struct Step {
        bool addRef;
        ULONG count;
        LONG lockCount;
    };
    // Each row holds the call, the count it returns and the LockCount after it. For example,
    // Release from 2 to 1 drops the lock to 0, and AddRef from 1 to 2 raises it back to 1.
    const Step steps[] = {
        {true, 4, 1}, {false, 3, 1}, {false, 2, 1}, {false, 1, 0},
        {true, 2, 1}, {true, 3, 1},  {false, 2, 1}, {false, 1, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.addRef ? first->AddRef() : first->Release(), s.count);
        EXPECT_EQ(LockCount(), s.lockCount);
        // The library may unload exactly when LockCount is 0.
        EXPECT_EQ(DllCanUnloadNow(), s.lockCount == 0 ? S_OK : S_FALSE);
    }
    // Still cached with its one reference; the detach in TearDown destroys it.
    EXPECT_EQ(Cached(), first);
}

// A failed query nulls the out pointer and adds no reference, so the count stays 2. A successful
// one returns the same factory pointer with one more reference.
TEST_F(Factory, QueryInterface) {
    IClassFactory* factory = GetFactory();
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->QueryInterface(IID_IDispatch, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(Cached()->ReferenceCount(), 2);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &found), S_OK);
    EXPECT_EQ(found, factory);
    EXPECT_EQ(Cached()->ReferenceCount(), 3);
    static_cast<IUnknown*>(found)->Release();
    // The two releases bring the count back to the cache's 1.
    factory->Release();
}

// The outer object is a real decoder, made only to be passed as an outer unknown, and it holds one
// lock itself.
TEST_F(Factory, CreateInstance) {
    IClassFactory* factory = GetFactory();
    IUnknown* outer = nullptr; // any object will do: it is refused before it is used
    ASSERT_EQ(CreateDecoder(IID_IUnknown, reinterpret_cast<void**>(&outer)), S_OK);
    const LONG base = LockCount(); // the client's factory reference and the outer object
    EXPECT_EQ(base, 2);
    struct Case {
        IUnknown* outer;
        const IID* iid;
        bool withOut;
        HRESULT status;
    };
    // The rows show that a null out pointer is refused before aggregation is looked at: the first
    // row has an outer object and still gets E_POINTER. A class-factory request on the decoder
    // fails after the object is made, and it leaves no object or lock behind.
    const Case cases[] = {
        {outer, &IID_IUnknown, false, E_POINTER},
        {nullptr, &IID_IMessageDecoder, false, E_POINTER},
        {outer, &IID_IUnknown, true, CLASS_E_NOAGGREGATION},
        {outer, &IID_IMessageDecoder, true, CLASS_E_NOAGGREGATION},
        {nullptr, &IID_IClassFactory, true, E_NOINTERFACE},
        {nullptr, &IID_IMessageDecoder, true, S_OK},
        {nullptr, &IID_IUnknown, true, S_OK},
    };
    for (const Case& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, c.withOut ? &object : nullptr), c.status);
        if (c.status == S_OK) {
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(LockCount(), base + 1);
            // The new object's only reference is the one handed out, so this Release returns 0 and
            // destroys it. LockCount then falls back to base.
            EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
        } else if (c.withOut) {
            EXPECT_EQ(object, nullptr);
        }
        EXPECT_EQ(LockCount(), base);
    }
    outer->Release();
    factory->Release();
    EXPECT_EQ(LockCount(), 0);
}

// The factory is released at once, so only the cache's reference keeps it alive while LockServer
// is called on it.
TEST_F(Factory, LockServerSteps) {
    IClassFactory* factory = GetFactory();
    factory->Release();
    struct Step {
        BOOL lock;
        HRESULT canUnload;
    };
    // Two locks need two unlocks. The library stays loaded after the first FALSE, so LockServer
    // counts rather than setting a flag.
    const Step steps[] = {{TRUE, S_FALSE}, {TRUE, S_FALSE}, {FALSE, S_FALSE}, {FALSE, S_OK}};
    for (const Step& s : steps) {
        EXPECT_EQ(factory->LockServer(s.lock), S_OK);
        EXPECT_EQ(DllCanUnloadNow(), s.canUnload);
    }
    EXPECT_EQ(Cached()->ReferenceCount(), 1); // LockServer leaves the references alone
}

// Every round undoes what it did, in reverse order. After all threads finish, only the cache's
// reference and no lock may remain, and every thread must have seen the same factory.
TEST_F(Factory, ThreadsRacingMakeOneFactoryAndBalanceLockCount) {
    constexpr int threadCount = 8;
    constexpr int rounds = 200;
    std::atomic<int> waiting{threadCount};
    std::vector<IClassFactory*> seen(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // The countdown is a start barrier: no thread begins its rounds until all eight have
            // started, so their first DllGetClassObject calls race.
            waiting.fetch_sub(1);
            while (waiting.load() != 0) {
                std::this_thread::yield();
            }
            for (int round = 0; round < rounds; ++round) {
                IClassFactory* factory = nullptr;
                if (DllGetClassObject(CLSID_RFC3164Decoder, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)) != S_OK) {
                    ADD_FAILURE() << "no factory";
                    return;
                }
                // Each thread writes only its own slot, so the vector needs no lock.
                seen[t] = factory;
                factory->LockServer(TRUE);
                factory->AddRef();
                IMessageDecoder* decoder = nullptr;
                if (factory->CreateInstance(nullptr, IID_IMessageDecoder,
                                            reinterpret_cast<void**>(&decoder)) == S_OK) {
                    decoder->Notify();
                    decoder->Release();
                }
                factory->Release();
                factory->LockServer(FALSE);
                factory->Release();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (IClassFactory* factory : seen) {
        EXPECT_EQ(factory, Cached());
    }
    EXPECT_EQ(Cached()->ReferenceCount(), 1);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Thread attach and detach return TRUE. They change neither the current module nor the heap, and
// they touch neither the cached factory nor LockCount.
TEST_F(Factory, EntryFunctionIgnoresThreadReasons) {
    const ServerModule* before = currentModule;
    const HANDLE heap = moduleRecord.mainHeap;
    IClassFactory* factory = GetFactory();
    ASSERT_NE(factory, nullptr);
    for (DWORD reason : {DWORD(DLL_THREAD_ATTACH), DWORD(DLL_THREAD_DETACH)}) {
        EXPECT_TRUE(DllMain(nullptr, reason, nullptr)) << reason;
    }
    EXPECT_EQ(currentModule, before);
    EXPECT_EQ(moduleRecord.mainHeap, heap);
    EXPECT_EQ(Cached(), factory); // the cached factory stays, with the client's reference
    EXPECT_EQ(Cached()->ReferenceCount(), 2);
    EXPECT_EQ(LockCount(), 1);
    factory->Release();
    EXPECT_EQ(LockCount(), 0);
}

// The check is for non-zero, not for positive. A negative count and the most negative LONG both
// keep the library loaded.
TEST_F(Factory, AnyNonZeroLockCountKeepsTheLibraryLoaded) {
    struct Case {
        LONG lockCount;
        HRESULT answer;
    };
    const Case cases[] = {{0, S_OK}, {1, S_FALSE}, {-1, S_FALSE}, {LONG(0x80000000u), S_FALSE}};
    for (const Case& c : cases) {
        moduleRecord.lockCount = c.lockCount;
        EXPECT_EQ(DllCanUnloadNow(), c.answer) << c.lockCount;
    }
    // The count is put back to 0 so the fixture ends with the module holding no locks.
    moduleRecord.lockCount = 0;
}

} // namespace
