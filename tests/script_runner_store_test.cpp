// The runner on the POSIX key store, where the whole store can be compared and every failure of
// the store can be caused: no open handle is left behind on any path.
#include "platform/posix/test_controls.h"
#include "registration/script_runner.h"
#include "rfc3164decoder.h"
#include "tests/script_test_support.h"

#include "component_script.h"

#include <gtest/gtest.h>

namespace {

using posix_platform::DenyRegistryAccess;
using posix_platform::DumpRegistry;
using posix_platform::RegistryCloseFaults;
using posix_platform::RegistryCreateFaults;
using posix_platform::RegistryOpenHandles;

class StoreScript : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        posix_platform::ResetRegistry();
    }
    void TearDown() override {
        EXPECT_EQ(RegistryOpenHandles(), 0);
        posix_platform::ResetRegistry();
        ScriptTest::TearDown();
    }
    // The class's script, with a module path in its variables.
    HRESULT RunComponent(bool registering) {
        if (variables_.count == 0) {
            EXPECT_EQ(variables_.Add(OLESTR("Module"), OLESTR("C:\\It''s\\RFC3164Decoder.dll")), S_OK);
        }
        std::string text(reinterpret_cast<const char*>(kComponentScript), sizeof(kComponentScript));
        return Run(Widen(text), registering);
    }
    // HKCR\CLSID holding another class, as a machine would.
    void PrepareOtherClass() {
        ASSERT_EQ(
            Run("HKCR { CLSID { {00000000-1111-2222-3333-444444444444} = s 'Other' { InprocServer32 = s "
                "'o.dll' { val ThreadingModel = s 'Both' } } } }",
                true),
            S_OK);
    }
};

TEST_F(StoreScript, ComponentScriptUnregistersToTheStoreItFound) {
    PrepareOtherClass();
    const std::string before = DumpRegistry();
    ASSERT_EQ(RunComponent(true), S_OK);
    EXPECT_NE(DumpRegistry(), before);
    EXPECT_NE(DumpRegistry().find("InprocServer32 @ = REG_SZ \"C:\\\\It's\\\\RFC3164Decoder.dll\""),
              std::string::npos);
    EXPECT_EQ(RunComponent(false), S_OK);
    EXPECT_EQ(DumpRegistry(), before);
}

TEST_F(StoreScript, EveryStoreFailureDuringRegistrationFailsCleanly) {
    PrepareOtherClass();
    const std::string before = DumpRegistry();
    ASSERT_EQ(RunComponent(true), S_OK);
    const std::string registered = DumpRegistry();
    ASSERT_EQ(RunComponent(false), S_OK);
    struct Kind {
        const char* what;
        posix_platform::FaultCounter& faults;
    };
    const Kind kinds[] = {{"create", RegistryCreateFaults()}, {"close", RegistryCloseFaults()}};
    for (const Kind& kind : kinds) {
        for (long nth = 1;; ++nth) {
            kind.faults.Reset();
            kind.faults.FailNth(nth);
            HRESULT status = RunComponent(true);
            bool reached = kind.faults.Calls() >= nth;
            kind.faults.Reset();
            EXPECT_EQ(RegistryOpenHandles(), 0) << kind.what << " " << nth;
            if (!reached) {
                EXPECT_EQ(status, S_OK);
                break;
            }
            // A failed close of a key that stays open in the unregister pass is not seen; any other
            // failure is reported.
            if (FAILED(status)) {
                EXPECT_EQ(status, DISP_E_EXCEPTION) << kind.what << " " << nth;
            } else {
                EXPECT_EQ(DumpRegistry(), registered) << kind.what << " " << nth;
            }
            EXPECT_EQ(RunComponent(false), S_OK) << kind.what << " " << nth;
            EXPECT_EQ(DumpRegistry(), before) << kind.what << " " << nth;
        }
    }
}

TEST_F(StoreScript, CloseFailuresOfTheUnregisterPassStopIt) {
    ASSERT_EQ(Run("HKCU { A B }", true), S_OK);
    RegistryCloseFaults().FailNth(1);
    EXPECT_EQ(Run("HKCU { A B }", false), DISP_E_EXCEPTION);
    EXPECT_EQ(DumpRegistry(), "HKCU\\A\nHKCU\\B\n"); // A's close failed before its deletion
}

// The key the slot held must be closed before the next entry's key takes its place.
TEST_F(StoreScript, FailedCloseOfThePreviousKeyFailsTheEntry) {
    struct Case {
        const char* what;
        const char* prepare;
        const char* script;
        bool registering;
        const char* after;
    };
    const Case cases[] = {
        // The rollback removes A and C, which the pass reached.
        {"register, next key exists", "HKCU { A C }", "HKCU { A = s 'a' C = s 'c' }", true, ""},
        // A stays open in the slot for its subkey; B is not removed.
        {"unregister, previous key kept for a subkey", "HKCU { A { Other } B }", "HKCU { A B }", false,
         "HKCU\\A\nHKCU\\A\\Other\nHKCU\\B\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posix_platform::ResetRegistry();
        ASSERT_EQ(Run(c.prepare, true), S_OK);
        RegistryCloseFaults().FailNth(1);
        EXPECT_EQ(Run(c.script, c.registering), DISP_E_EXCEPTION);
        EXPECT_GE(RegistryCloseFaults().Calls(), 1);
        RegistryCloseFaults().Reset();
        EXPECT_EQ(RegistryOpenHandles(), 0);
        EXPECT_EQ(DumpRegistry(), c.after);
    }
}

TEST_F(StoreScript, ValEntryOfAKeyThatGrantsOnlyReadingStays) {
    ASSERT_EQ(Run("HKCU { A { val x = s '1' Sub } B { val y = s '2' Sub } }", true), S_OK);
    ASSERT_TRUE(DenyRegistryAccess(HKEY_CURRENT_USER, OLESTR("A"), KEY_SET_VALUE));
    EXPECT_EQ(Run("HKCU { A { val x = s '1' } B { val y = s '2' } }", false), S_OK);
    EXPECT_EQ(DumpRegistry(), "HKCU\\A\nHKCU\\A [x] = REG_SZ \"1\"\nHKCU\\A\\Sub\nHKCU\\B\nHKCU\\B\\Sub\n");
}

TEST_F(StoreScript, CreationFailureRollsTheEntryBack) {
    RegistryCreateFaults().FailNth(2);
    EXPECT_EQ(Run("HKCU { A = s 'a' { B } }", true), DISP_E_EXCEPTION);
    EXPECT_EQ(DumpRegistry(), "");
}

TEST_F(StoreScript, ReadableKeyIsUsedWithoutCreatingItAgain) {
    ASSERT_EQ(Run("HKCU { X = s 'old' }", true), S_OK);
    ASSERT_TRUE(DenyRegistryAccess(HKEY_CURRENT_USER, OLESTR("X"), KEY_SET_VALUE | KEY_CREATE_SUB_KEY));
    RegistryCreateFaults().Reset();
    // The write needs rights the key lacks: the lost value is reported, and the rollback of the failed
    // entry removes the key as it removes any key the failed pass reached.
    EXPECT_EQ(Run("HKCU { X = s 'new' }", true), DISP_E_EXCEPTION);
    EXPECT_EQ(RegistryCreateFaults().Calls(), 0);
    EXPECT_EQ(DumpRegistry(), "");
}

TEST_F(StoreScript, KeyThatCanBeNeitherOpenedNorCreatedFails) {
    ASSERT_EQ(Run("HKCU { X }", true), S_OK);
    ASSERT_TRUE(DenyRegistryAccess(HKEY_CURRENT_USER, OLESTR("X"), KEY_QUERY_VALUE));
    EXPECT_EQ(Run("HKCU { X = s 'v' }", true), DISP_E_EXCEPTION);
    EXPECT_EQ(DumpRegistry(), "HKCU\\X\n");
}

TEST_F(StoreScript, ForceRemoveThatCannotEmptyTheTreeStillWrites) {
    ASSERT_EQ(Run("HKCU { X { Kept { Deep } Gone } }", true), S_OK);
    ASSERT_TRUE(DenyRegistryAccess(HKEY_CURRENT_USER, OLESTR("X\\Kept\\Deep"), DELETE));
    EXPECT_EQ(Run("HKCU { ForceRemove X = s 'v' }", true), S_OK);
    EXPECT_EQ(DumpRegistry(), "HKCU\\X\nHKCU\\X @ = REG_SZ \"v\"\nHKCU\\X\\Kept\nHKCU\\X\\Kept\\Deep\n");
}

// Kept root entries are never deleted, in any letter case: the unregister pass and the rollback of a
// failed register pass read them as missing keys, and ForceRemove and Delete spare them. The same
// names below the root blocks are removed as usual.
TEST_F(StoreScript, KeptRootEntriesAreNeverDeleted) {
    const LPCOLESTR kept[] = {OLESTR("Kept"), OLESTR("ALSO"), nullptr};
    const std::string keptKeys = "HKCU { Kept = s 'k' { Sub val v = s 'x' } Also } HKCR { Kept }";
    ASSERT_EQ(Run(keptKeys, true), S_OK);
    const std::string keptStore = DumpRegistry();
    ASSERT_EQ(Run("HKCU { Gone { Kept } }", true), S_OK);
    const std::string prepared = DumpRegistry();
    struct Case {
        const char* what;
        const char* script;
        bool registering;
        HRESULT status;
        bool goneRemoved; // the root entry that is not kept, with a subkey of a kept name
    };
    const Case cases[] = {
        {"unregister", "HKCU { Kept = s 'k' { Sub val v = s 'x' } also Gone { Kept } } HKCR { kept }", false,
         S_OK, true},
        {"rollback of a failed register pass",
         "HKCU { Kept { Sub val v = s 'x' } Also Gone { Kept } Bad = SZ 'x' }", true, DISP_E_EXCEPTION, true},
        {"ForceRemove and Delete", "HKCU { ForceRemove Kept { Sub } Delete Also } HKCR { ForceRemove KEPT }",
         true, S_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posix_platform::ResetRegistry();
        keptRootEntries_ = nullptr;
        ASSERT_EQ(Run(keptKeys + " HKCU { Gone { Kept } }", true), S_OK);
        keptRootEntries_ = kept;
        EXPECT_EQ(Run(c.script, c.registering), c.status);
        EXPECT_EQ(DumpRegistry(), c.goneRemoved ? keptStore : prepared);
    }
    keptRootEntries_ = nullptr;
}

TEST_F(StoreScript, ValInTheRootBlockWritesOnTheRootKey) {
    ASSERT_EQ(Run("HKCU { val v = s 'x' val '' = d '1' }", true), S_OK);
    EXPECT_EQ(DumpRegistry(), "HKCU @ = REG_DWORD [01 00 00 00]\nHKCU [v] = REG_SZ \"x\"\n");
    EXPECT_EQ(Run("HKCU { val v = s 'x' val '' = d '1' }", false), S_OK);
    EXPECT_EQ(DumpRegistry(), "");
}

TEST_F(StoreScript, KeyNamesThatCannotBeRememberedAreRefusedInBothPasses) {
    const std::string name(260, 'k');
    ASSERT_EQ(Run("HKCU { " + name.substr(0, 255) + " }", true), S_OK); // a key that could be hit by a cut
    const std::string before = DumpRegistry();
    for (bool registering : {true, false}) {
        EXPECT_EQ(Run("HKCU { " + name + " }", registering), DISP_E_EXCEPTION);
        EXPECT_EQ(Run("HKCU { ForceRemove " + name + " }", registering), DISP_E_EXCEPTION);
        EXPECT_EQ(DumpRegistry(), before);
    }
    EXPECT_EQ(Run("HKCU { " + name.substr(0, 256) + " }", true), DISP_E_EXCEPTION); // too long for the store
    EXPECT_EQ(DumpRegistry(), before);
}

TEST_F(StoreScript, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    std::string deep = "HKCU { ";
    for (int i = 0; i < 100000; ++i) {
        deep += "k { ";
    }
    EXPECT_EQ(Run(deep, true), DISP_E_EXCEPTION);
    EXPECT_EQ(DumpRegistry(), ""); // the rollback removes the levels the pass created
    EXPECT_EQ(Run(deep, false), DISP_E_EXCEPTION);
    EXPECT_EQ(RegistryOpenHandles(), 0);
    posix_platform::ResetRegistry();
    std::string allowed = "HKCU { ";
    for (int i = 0; i < kMaxBlockDepth - 1; ++i) {
        allowed += "k { ";
    }
    allowed += "k";
    for (int i = 0; i < kMaxBlockDepth; ++i) {
        allowed += " }";
    }
    EXPECT_EQ(Run(allowed, true), S_OK);
    EXPECT_EQ(Run(allowed, false), S_OK);
    EXPECT_EQ(DumpRegistry(), "");
}

TEST_F(StoreScript, DeleteKeyTreeAndOpenSubkey) {
    ASSERT_EQ(Run("HKCU { T { A { B } C } }", true), S_OK);
    EXPECT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, OLESTR("Missing")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteKeyTree(HKEY_CURRENT_USER, OLESTR("t")), ERROR_SUCCESS);
    EXPECT_EQ(DumpRegistry(), "");
    ASSERT_EQ(Run("HKCU { A B }", true), S_OK);
    HKEY slot = nullptr;
    EXPECT_EQ(OpenSubkey(&slot, HKEY_CURRENT_USER, OLESTR("A"), KEY_READ), ERROR_SUCCESS);
    HKEY first = slot;
    EXPECT_EQ(OpenSubkey(&slot, HKEY_CURRENT_USER, OLESTR("Missing"), KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(slot, first); // the slot is as it was
    RegistryCloseFaults().FailNth(1);
    EXPECT_NE(OpenSubkey(&slot, HKEY_CURRENT_USER, OLESTR("B"), KEY_READ), ERROR_SUCCESS);
    EXPECT_NE(slot, first); // the new key is kept all the same
    RegCloseKey(slot);
}

TEST_F(StoreScript, ChildKeysAndNamedValues) {
    ASSERT_EQ(Run("HKCU { None Default = s 'd' Named { val n = s 'x' } Both = s 'd' { val n = s 'x' } Parent "
                  "{ C } }",
                  true),
              S_OK);
    struct Case {
        const OLECHAR* name;
        bool children;
        bool named;
    };
    const Case cases[] = {{OLESTR("None"), false, false},
                          {OLESTR("Default"), false, false},
                          {OLESTR("Named"), false, true},
                          {OLESTR("Both"), false, true},
                          {OLESTR("Parent"), true, false}};
    for (const Case& c : cases) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, c.name, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(HasChildKeys(key), c.children);
        EXPECT_EQ(HoldsNamedValues(key), c.named);
        RegCloseKey(key);
    }
    EXPECT_FALSE(HasChildKeys(reinterpret_cast<HKEY>(uintptr_t(0x12345))));
    EXPECT_FALSE(HoldsNamedValues(reinterpret_cast<HKEY>(uintptr_t(0x12345))));
}

TEST_F(StoreScript, TaskAllocatorFailureOfTheExpansion) {
    posix_platform::TaskMemoryFaults().FailNth(1);
    EXPECT_EQ(Run("HKCU { A }", true), E_OUTOFMEMORY);
    posix_platform::TaskMemoryFaults().Reset();
    EXPECT_EQ(DumpRegistry(), "");
}

} // namespace
