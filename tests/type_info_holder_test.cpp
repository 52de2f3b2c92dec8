// The TypeInfoHolder on the POSIX layer: cache hits and misses, every failure of the type
// information, retries, the release callback, threads racing on the first load and out of memory
// at every allocation of a first load.
#include "decoder/decoder_object.h"
#include "decoder/type_info_holder.h"
#include "loaded_module.h"
#include "platform/posix/test_controls.h"
#include "rfc3164decoder.h"
#include "tests/type_library_file.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using posix_platform::TypeInformationFaults;

// The member ids the cache holds for "Invoke", "Release" and "QueryInterface", as the table in
// LoadsTheDispatchViewAndCachesItsSevenNames lists them; kInvokeIndex is Invoke's slot in that
// cache counting from zero, so a fault aimed at that index blanks exactly Invoke's entry.
constexpr DISPID kInvoke = 0x60010003;
constexpr DISPID kRelease = 0x60000002;
constexpr DISPID kQueryInterface = 0x60000000;
constexpr UINT kInvokeIndex = 6;

// GetIDsOfNames takes non-const name pointers; the cast only lets OLESTR literals fill that array.
LPOLESTR Name(const OLECHAR* text) {
    return const_cast<LPOLESTR>(text);
}

// Walks the module's term-callback list from its head through next pointers; tests compare the
// count before and after loads, so only the difference matters, not what else is registered.
int TermCallbacks(const ServerModule& module) {
    int count = 0;
    for (const TermCallbackNode* node = module.termCallbacks; node != nullptr; node = node->next) {
        ++count;
    }
    return count;
}

// Each test starts with no type-information faults, zeroed call and allocation counters, and a
// fresh registry holding the test library; teardown releases the holder and checks that no type
// library object is left alive.
class Holder : public LoadedModule {
protected:
    void SetUp() override {
        LoadedModule::SetUp();
        // Reset clears the registry, so Register must come after it, or every first load would
        // fail with TYPE_E_LIBNOTREGISTERED as FailedLoadIsRetriedByTheNextCall shows.
        Reset();
        Register();
    }
    void TearDown() override {
        // Released before the alive check below, so a reference the test leaked shows up as a
        // nonzero count.
        ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&holder_));
        LoadedModule::TearDown();
        EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
        Reset();
    }
    static void Reset() {
        posix_platform::SetTypeInformationFaults(posix_platform::kNoTypeInformationFaults);
        posix_platform::ResetTypeInformationCalls();
        posix_platform::HeapAllocationFaults().Reset();
        posix_platform::StringAllocationFaults().Reset();
        posix_platform::TypeLibraryAllocationFaults().Reset();
        posix_platform::ResetRegistry();
    }
    static void Register() {
        // The reference from loading is given back at once; only the registration is needed for
        // the holder's own load. An ASSERT inside this helper returns from the helper only, so
        // SetUp carries on after a failure.
        TypeLibraryPath path = TypeLibraryFile();
        ITypeLib* library = nullptr;
        ASSERT_EQ(LoadTypeLib(path.c_str(), &library), S_OK);
        ASSERT_EQ(RegisterTypeLib(library, &path[0], nullptr), S_OK);
        library->Release();
    }
    static void Faults(const TypeInformationFaults& faults) {
        posix_platform::SetTypeInformationFaults(faults);
    }
    // Counts every call into the type information since the last ResetTypeInformationCalls; tests
    // reset just before the step they measure.
    static long Calls() { return posix_platform::TypeInformationCalls().total; }

    // The holder's id for one name, or the failure.
    HRESULT Lookup(const OLECHAR* name, DISPID* id) {
        LPOLESTR names[] = {Name(name)};
        return holder_.GetIDsOfNames(names, 1, 0x0409, id);
    }

    // Starts with no type information, no name cache and zero entries; the leading fields name the
    // interface and library, version 1.0, to load for locale 0x0409.
    TypeInfoHolder holder_ = {
        &IID_IRFC3164Decoder, &LIBID_RFC3164DECODERLib, 1, 0, 0x0409, {nullptr}, nullptr, 0, {false}};
};

TEST_F(Holder, LoadsTheDispatchViewAndCachesItsSevenNames) {
    ITypeInfo* info = nullptr;
    // The first GetTypeInfo loads and keeps the type information; pointer equality with typeInfo
    // shows the caller gets the cached object, and the caller's reference is released at the end.
    ASSERT_EQ(holder_.GetTypeInfo(0x0409, &info), S_OK);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, holder_.typeInfo.load());
    ASSERT_EQ(holder_.entryCount, 7);
    const char16_t* names[] = {u"QueryInterface", u"AddRef",        u"Release", u"GetTypeInfoCount",
                               u"GetTypeInfo",    u"GetIDsOfNames", u"Invoke"};
    const DISPID ids[] = {0x60000000, 0x60000001, 0x60000002, 0x60010000, 0x60010001, 0x60010002, 0x60010003};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(std::u16string(holder_.nameCache[i].name), names[i]);
        EXPECT_EQ(holder_.nameCache[i].length, LONG(std::u16string(names[i]).size()));
        EXPECT_EQ(holder_.nameCache[i].memberId, ids[i]);
    }
    info->Release();
}

// Which lookups the cache answers alone and which go, whole, to the type information.
TEST_F(Holder, LookupsAnswerFromTheCacheOrHandTheWholeRequestOver) {
    // Loaded once up front so each case counts only the calls its own lookup makes.
    ASSERT_EQ(holder_.LoadTypeInfo(0x0409), S_OK);
    struct Case {
        const char* what;
        std::vector<const OLECHAR*> names;
        HRESULT expected;
        std::vector<DISPID> ids;
        long typeInformationCalls;
    };
    // With several names the request goes to the type information whole, and names after the first
    // are read as parameter names of the first: "release" resolves to kRelease, but "Invoke" is no
    // parameter of it, giving DISP_E_UNKNOWNNAME; when every name is cached the cache answers each
    // separately with no call.
    const Case cases[] = {
        {"cached name", {OLESTR("Invoke")}, S_OK, {kInvoke}, 0},
        {"letter case misses the cache", {OLESTR("invoke")}, S_OK, {kInvoke}, 1},
        {"unknown name", {OLESTR("Decode")}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}, 1},
        {"empty name", {OLESTR("")}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}, 1},
        {"parameter names go to the type information",
         {OLESTR("QueryInterface"), OLESTR("ppvObj")},
         S_OK,
         {kQueryInterface, 1},
         1},
        {"a failed miss ends the lookup",
         {OLESTR("Decode"), OLESTR("Release")},
         DISP_E_UNKNOWNNAME,
         {DISPID_UNKNOWN, DISPID_UNKNOWN},
         1},
        {"the ids of a failed miss stay",
         {OLESTR("release"), OLESTR("Invoke")},
         DISP_E_UNKNOWNNAME,
         {kRelease, DISPID_UNKNOWN},
         1},
        {"every name cached", {OLESTR("Release"), OLESTR("Invoke")}, S_OK, {kRelease, kInvoke}, 0},
    };
    for (const Case& c : cases) {
        posix_platform::ResetTypeInformationCalls();
        std::vector<LPOLESTR> names;
        for (const OLECHAR* name : c.names) {
            names.push_back(Name(name));
        }
        // Ids start at 12345 so a slot the holder left unwritten would differ from every expected
        // id.
        std::vector<DISPID> ids(names.size(), 12345);
        EXPECT_EQ(holder_.GetIDsOfNames(names.data(), UINT(names.size()), 0x0409, ids.data()), c.expected)
            << c.what;
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(Calls(), c.typeInformationCalls) << c.what;
    }
}

TEST_F(Holder, CountZeroWritesNothingAndCallsNothing) {
    ASSERT_EQ(holder_.LoadTypeInfo(0x0409), S_OK);
    posix_platform::ResetTypeInformationCalls();
    // A count of zero succeeds even with null arrays, and no load starts.
    EXPECT_EQ(holder_.GetIDsOfNames(nullptr, 0, 0x0409, nullptr), S_OK);
    EXPECT_EQ(Calls(), 0);
}

TEST_F(Holder, MissingArraysAreRefusedBeforeAnyLoad) {
    DISPID id = 0;
    LPOLESTR names[] = {Name(OLESTR("Invoke"))};
    // With a count of one, either null array is refused, and typeInfo stays null, so the check
    // comes before any load.
    EXPECT_EQ(holder_.GetIDsOfNames(nullptr, 1, 0x0409, &id), E_INVALIDARG);
    EXPECT_EQ(holder_.GetIDsOfNames(names, 1, 0x0409, nullptr), E_INVALIDARG);
    EXPECT_EQ(holder_.typeInfo.load(), nullptr);
}

// Each fault of the type information: what the first call answers, what the cache then holds, and
// how the member "Invoke" is still found.
TEST_F(Holder, EveryFailureOfTheTypeInformation) {
    auto none = posix_platform::kNoTypeInformationFaults;
    // Copies the no-fault set and applies one change, so each case differs from a clean load by a
    // single fault.
    auto with = [none](auto change) {
        TypeInformationFaults faults = none;
        change(faults);
        return faults;
    };
    struct Case {
        const char* what;
        TypeInformationFaults faults;
        long failingHeapAllocation;
        HRESULT load;
        LONG entries;
        bool invokeCached;
    };
    // Faults in loading the library or finding the interface fail the load and leave no cache;
    // missing ITypeInfo2 still caches all seven names; missing type attributes succeed with no
    // cache; per-index faults blank only Invoke's entry.
    const Case cases[] = {
        {"library not loadable", with([](auto& f) { f.loadRegTypeLib = E_FAIL; }), 0, E_FAIL, 0, false},
        {"interface not in the library", with([](auto& f) { f.typeInfoOfGuid = TYPE_E_ELEMENTNOTFOUND; }), 0,
         TYPE_E_ELEMENTNOTFOUND, 0, false},
        {"no ITypeInfo2", with([](auto& f) { f.refuseTypeInfo2 = true; }), 0, S_OK, 7, true},
        {"no type attributes", with([](auto& f) { f.typeAttr = E_OUTOFMEMORY; }), 0, S_OK, 0, false},
        {"no function description at Invoke's index", with([](auto& f) {
             f.funcDescIndex = int(kInvokeIndex);
             f.funcDesc = E_FAIL;
         }),
         0, S_OK, 7, false},
        {"no name at Invoke's index", with([](auto& f) {
             f.documentationIndex = int(kInvokeIndex);
             f.documentation = E_FAIL;
         }),
         0, S_OK, 7, false},
        {"no cache array", none, 2, S_OK, 0, false}, // the first is the release callback's node
    };
    for (const Case& c : cases) {
        Faults(c.faults);
        posix_platform::HeapAllocationFaults().Reset();
        posix_platform::HeapAllocationFaults().FailNth(c.failingHeapAllocation);
        // A non-null dummy proves a failed GetTypeInfo writes null rather than leaving the pointer
        // untouched.
        ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
        EXPECT_EQ(holder_.GetTypeInfo(0x0409, &info), c.load) << c.what;
        // Reset right after the load so the lookups below allocate freely.
        posix_platform::HeapAllocationFaults().Reset();
        EXPECT_EQ(info == nullptr, FAILED(c.load)) << c.what;
        EXPECT_EQ(holder_.entryCount, c.entries) << c.what;
        // The cache array exists exactly when there are entries.
        EXPECT_EQ(holder_.nameCache != nullptr, c.entries != 0) << c.what;
        if (c.entries != 0) {
            const NameCacheEntry& entry = holder_.nameCache[kInvokeIndex];
            EXPECT_EQ(entry.name != nullptr, c.invokeCached) << c.what;
            if (!c.invokeCached) {
                EXPECT_EQ(entry.length, 0) << c.what;
                EXPECT_EQ(entry.memberId, DISPID_UNKNOWN) << c.what;
            }
        }
        if (SUCCEEDED(c.load)) {
            posix_platform::ResetTypeInformationCalls();
            DISPID id = 0;
            EXPECT_EQ(Lookup(OLESTR("Invoke"), &id), S_OK) << c.what;
            EXPECT_EQ(id, kInvoke) << c.what;
            // An uncached Invoke costs one type-information call; a cached one costs none.
            EXPECT_EQ(Calls(), c.invokeCached ? 0 : 1) << c.what;
            // An empty entry never matches an empty name.
            EXPECT_EQ(Lookup(OLESTR(""), &id), DISP_E_UNKNOWNNAME) << c.what;
            info->Release();
        } else {
            DISPID id = 0;
            // The faults are still set, so the lookup's retried load fails with the same status.
            EXPECT_EQ(Lookup(OLESTR("Invoke"), &id), c.load) << c.what;
        }
        // Faults are cleared before the release, so the next case begins with an empty holder and
        // a clean first load.
        Faults(none);
        ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&holder_));
    }
}

TEST_F(Holder, FailedLoadIsRetriedByTheNextCall) {
    // Emptied after SetUp registered the library, so the first load fails; registering again makes
    // the next call succeed, showing the failure is not kept.
    posix_platform::ResetRegistry();
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(holder_.GetTypeInfo(0x0409, &info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
    Register();
    EXPECT_EQ(holder_.GetTypeInfo(0x0409, &info), S_OK);
    ASSERT_NE(info, nullptr);
    info->Release();
}

// Registered under 0x0409 only; a client of any other language still gets the type information.
TEST_F(Holder, OtherLocalesFallBackToTheLibrarysOwn) {
    for (LCID locale : {LCID(0), LCID(0x0400), LCID(0x0407)}) {
        ITypeLib* library = nullptr;
        EXPECT_EQ(LoadRegTypeLib(LIBID_RFC3164DECODERLib, 1, 0, locale, &library), TYPE_E_LIBNOTREGISTERED);
        ITypeInfo* info = nullptr;
        EXPECT_EQ(holder_.GetTypeInfo(locale, &info), S_OK) << std::hex << locale;
        ASSERT_NE(info, nullptr);
        info->Release();
        // Released after each locale so every locale gets a first load of its own instead of the
        // cached result.
        ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&holder_));
    }
}

TEST_F(Holder, ReleaseIsRegisteredOnceHoweverOftenLoadingFails) {
    posix_platform::ResetRegistry();
    const int before = TermCallbacks(moduleRecord);
    // Five failed loads add exactly one term callback, and the later successful load adds none.
    for (int i = 0; i < 5; ++i) {
        ITypeInfo* info = nullptr;
        EXPECT_EQ(holder_.GetTypeInfo(0x0409, &info), TYPE_E_LIBNOTREGISTERED);
    }
    EXPECT_EQ(TermCallbacks(moduleRecord), before + 1);
    Register();
    EXPECT_EQ(holder_.LoadTypeInfo(0x0409), S_OK);
    EXPECT_EQ(TermCallbacks(moduleRecord), before + 1);
}

// The first load's term-callback registration runs out of memory while a second thread loads: the
// second load keeps the release registered, so that termination gives up what it loaded.
TEST_F(Holder, RegistrationFailingWhileAnotherThreadLoadsKeepsTheRelease) {
    // The fault callback is captureless, so the holder and the second thread's status reach it
    // through its argument pointer.
    struct Race {
        TypeInfoHolder* holder;
        HRESULT status;
    } race = {&holder_, E_FAIL};
    const int before = TermCallbacks(moduleRecord);
    // The first heap allocation is the term-callback node; failing it fires the callback, which
    // runs a whole second load on another thread and joins it before the first load goes on to
    // return E_OUTOFMEMORY.
    posix_platform::HeapAllocationFaults().FailNth(1);
    posix_platform::HeapAllocationFaults().OnNextFault(
        [](void* argument) {
            auto* race = static_cast<Race*>(argument);
            std::thread second([race] { race->status = race->holder->LoadTypeInfo(0x0409); });
            second.join();
        },
        &race);
    EXPECT_EQ(holder_.LoadTypeInfo(0x0409), E_OUTOFMEMORY);
    posix_platform::HeapAllocationFaults().Reset();
    EXPECT_EQ(race.status, S_OK);
    // The second thread's type information stays, one callback was added, and a later load adds
    // none.
    ASSERT_NE(holder_.typeInfo.load(), nullptr);
    ASSERT_EQ(TermCallbacks(moduleRecord), before + 1);
    EXPECT_EQ(holder_.LoadTypeInfo(0x0409), S_OK);
    EXPECT_EQ(TermCallbacks(moduleRecord), before + 1);
    // Termination runs the newest callback: this holder's release.
    const TermCallbackNode* newest = moduleRecord.termCallbacks;
    EXPECT_EQ(newest->callback, ReleaseTypeInfo);
    // The callback's argument is the holder's address, the same value tests pass to
    // ReleaseTypeInfo.
    EXPECT_EQ(newest->argument, reinterpret_cast<DWORD_PTR>(&holder_));
}

TEST_F(Holder, ReleaseEmptiesTheHolderAndASecondRunChangesNothing) {
    ASSERT_EQ(holder_.LoadTypeInfo(0x0409), S_OK);
    EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 1);
    // The second release finds an empty holder and leaves the same state, with the alive count
    // staying at zero.
    for (int run = 0; run < 2; ++run) {
        ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&holder_));
        EXPECT_EQ(holder_.typeInfo.load(), nullptr);
        EXPECT_EQ(holder_.nameCache, nullptr);
        EXPECT_EQ(holder_.entryCount, 0);
        EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
    }
}

TEST_F(Holder, TermModuleReleasesTheTypeInformation) {
    ASSERT_EQ(holder_.LoadTypeInfo(0x0409), S_OK);
    // Detaching runs the term callbacks, which release the holder; attaching again puts the module
    // back before TearDown runs.
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(holder_.typeInfo.load(), nullptr);
    EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

TEST_F(Holder, CachedLookupsAllocateNothing) {
    ASSERT_EQ(holder_.LoadTypeInfo(0x0409), S_OK);
    // Snapshot of all three allocators; a thousand cached lookups must leave every count
    // unchanged.
    const long heap = posix_platform::HeapAllocationFaults().Calls();
    const long strings = posix_platform::StringAllocationFaults().Calls();
    const long libraries = posix_platform::TypeLibraryAllocationFaults().Calls();
    for (int i = 0; i < 1000; ++i) {
        DISPID id = 0;
        ASSERT_EQ(Lookup(OLESTR("GetIDsOfNames"), &id), S_OK);
    }
    EXPECT_EQ(posix_platform::HeapAllocationFaults().Calls(), heap);
    EXPECT_EQ(posix_platform::StringAllocationFaults().Calls(), strings);
    EXPECT_EQ(posix_platform::TypeLibraryAllocationFaults().Calls(), libraries);
}

TEST_F(Holder, RacingFirstCallsLoadOnceAndAgree) {
    constexpr int kThreads = 8;
    posix_platform::ResetTypeInformationCalls();
    std::vector<std::thread> threads;
    std::vector<ITypeInfo*> seen(kThreads, nullptr);
    std::vector<DISPID> ids(kThreads, 0);
    std::vector<HRESULT> statuses(kThreads, E_FAIL);
    // Eight threads make their first call at once; each looks up Invoke, then fetches the type
    // information.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &seen, &ids, &statuses] {
            DISPID id = 0;
            statuses[size_t(t)] = Lookup(OLESTR("Invoke"), &id);
            ids[size_t(t)] = id;
            holder_.GetTypeInfo(0x0409, &seen[size_t(t)]);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(statuses[size_t(t)], S_OK);
        EXPECT_EQ(ids[size_t(t)], kInvoke);
        EXPECT_EQ(seen[size_t(t)], seen[0]);
        if (seen[size_t(t)] != nullptr) {
            seen[size_t(t)]->Release();
        }
    }
    // One getTypeAttr call shows only one load ran, and one live library shows no racer kept a
    // second copy.
    EXPECT_EQ(posix_platform::TypeInformationCalls().getTypeAttr, 1);
    EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 1);
}

// Out of memory at each allocation of a first load, in each allocator it uses: the load fails with
// E_OUTOFMEMORY or goes on with less cached, and every name is found as without the fault.
TEST_F(Holder, OutOfMemoryAtEveryAllocationOfAFirstLoad) {
    // Renders status and id of three names as one string, so any change after a fault shows as a
    // text mismatch.
    auto answers = [this] {
        std::string text;
        for (const OLECHAR* name : {OLESTR("QueryInterface"), OLESTR("Invoke"), OLESTR("GetTypeInfo")}) {
            DISPID id = 0;
            const HRESULT status = Lookup(name, &id);
            text += std::to_string(status) + ":" + std::to_string(id) + " ";
        }
        return text;
    };
    // Taken from a fault-free first load through lookups, then released so the loop starts empty.
    const std::string expected = answers();
    ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&holder_));
    posix_platform::FaultCounter* counters[] = {&posix_platform::HeapAllocationFaults(),
                                                &posix_platform::StringAllocationFaults(),
                                                &posix_platform::TypeLibraryAllocationFaults()};
    for (posix_platform::FaultCounter* counter : counters) {
        // n = 1, 2, ... fails the nth allocation of this allocator; hit records whether the load
        // reached n, and the first n it never reaches ends the loop, so a load making three
        // allocations runs n from 1 to 4.
        for (long n = 1;; ++n) {
            counter->Reset();
            counter->FailNth(n);
            const HRESULT status = holder_.LoadTypeInfo(0x0409);
            const bool hit = counter->Calls() >= n;
            counter->Reset();
            EXPECT_TRUE(status == S_OK || status == E_OUTOFMEMORY) << n;
            // The counter is reset, so a failed load is retried here and a partial cache falls
            // back to the type information; either way the answers match.
            EXPECT_EQ(answers(), expected) << n;
            ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&holder_));
            EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0) << n;
            if (!hit) {
                break;
            }
        }
    }
}

// The decoder object answers through the shared holder.
TEST_F(Holder, DecoderAnswersFromTheSharedHolder) {
    IRFC3164Decoder* decoder = nullptr;
    ASSERT_EQ(CreateDecoder(IID_IRFC3164Decoder, reinterpret_cast<void**>(&decoder)), S_OK);
    // A null out pointer is refused with E_POINTER before the shared holder loads anything.
    EXPECT_EQ(decoder->GetTypeInfo(0, 0x0409, nullptr), E_POINTER);
    EXPECT_EQ(decoderTypeInfo.typeInfo.load(), nullptr);
    EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
    ITypeInfo* first = nullptr;
    ITypeInfo* seventh = nullptr;
    ASSERT_EQ(decoder->GetTypeInfo(0, 0x0409, &first), S_OK);
    // AddRef returns r and Release brings it to r-1; GetTypeInfo(7) adds one to r, so seventh's
    // AddRef gives r+1, and index 7 yields the same object as index 0.
    const ULONG references = first->AddRef();
    first->Release();
    ASSERT_EQ(decoder->GetTypeInfo(7, 0x0409, &seventh), S_OK);
    EXPECT_EQ(first, seventh);
    EXPECT_EQ(seventh->AddRef(), references + 1);
    seventh->Release();
    LPOLESTR names[] = {Name(OLESTR("GetTypeInfoCount"))};
    DISPID id = 0;
    // The lookup succeeds with an interface id other than the holder's own.
    EXPECT_EQ(decoder->GetIDsOfNames(IID_IMessageDecoder, names, 1, 0x0409, &id), S_OK);
    EXPECT_EQ(id, 0x60010000);
    // Invoke hands back the type information's status unchanged: this layer does not call through
    // vtables, and knows no member 0x1234.
    for (DISPID member : {DISPID(0x1234), kInvoke}) {
        UINT argumentError = 0;
        // The direct status is taken first, and the decoder's Invoke must return exactly it for
        // both members.
        const HRESULT direct = first->Invoke(decoder, member, 1, nullptr, nullptr, nullptr, &argumentError);
        EXPECT_EQ(decoder->Invoke(member, IID_IUnknown, 0x0409, 1, nullptr, nullptr, nullptr, &argumentError),
                  direct);
    }
    // A null argument-error pointer still gives DISP_E_MEMBERNOTFOUND for the unknown member.
    EXPECT_EQ(first->Invoke(decoder, 0x1234, 1, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    first->Release();
    seventh->Release();
    decoder->Release();
    // The decoder's shared holder is not the fixture's, so it is released here before TearDown
    // checks that no library is alive.
    ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&decoderTypeInfo));
}

} // namespace
