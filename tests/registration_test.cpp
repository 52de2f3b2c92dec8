// The registration entry points' own logic, natively and under Wine: the status of a platform error,
// the help folder and the ".tlb" name of a path, the doubling of apostrophes, the registry view of
// the other bitness, and the walks of a class table (which rows take part, in which order, what
// stops a registration).
#include "registration/error_status.h"
#include "registration/module_registration.h"
#include "registration/script_resource.h"
#include "registration/shared_class_keys.h"
#include "registration/type_library_registration.h"
#include "server/class_factory.h"
#include "tests/local_module.h"
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StatusFromLastError, NeverSuccess) {
    const struct {
        DWORD code;
        HRESULT status;
    } cases[] = {
        {0, E_FAIL}, // a failure that recorded no error is still a failure
        {2, HRESULT(0x80070002)},
        {1813, HRESULT(0x80070715)},
        {0x12345, HRESULT(0x80072345)},
        {DWORD(E_OUTOFMEMORY), E_OUTOFMEMORY}, // already a failure status
    };
    for (const auto& c : cases) {
        SetLastError(c.code);
        EXPECT_EQ(StatusFromLastError(), c.status) << c.code;
        EXPECT_TRUE(FAILED(StatusFromLastError())) << c.code;
    }
}

BOOL WINAPI FailsToAnswer(HANDLE, BOOL* wow64) {
    *wow64 = TRUE; // not to be read: the call failed
    return FALSE;
}
BOOL WINAPI AnswersNative(HANDLE, BOOL* wow64) {
    *wow64 = FALSE;
    return TRUE;
}
BOOL WINAPI AnswersWow64(HANDLE, BOOL* wow64) {
    *wow64 = TRUE;
    return TRUE;
}

// A 32-bit program sees a second view only where IsWow64Process exists and says so; a system that
// lacks the function has one view. A 64-bit program always has the 32-bit view beside its own.
TEST(OtherRegistryView, OfEachAnswerOfIsWow64Process) {
    const struct {
        const char* what;
        IsWow64ProcessFunction isWow64;
        REGSAM of32BitProgram;
    } cases[] = {
        {"the function is missing", nullptr, 0},
        {"it fails", FailsToAnswer, 0},
        {"it answers FALSE", AnswersNative, 0},
        {"it answers TRUE", AnswersWow64, KEY_WOW64_64KEY},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OtherRegistryViewOf(false, c.isWow64), c.of32BitProgram) << c.what;
        EXPECT_EQ(OtherRegistryViewOf(true, c.isWow64), REGSAM(KEY_WOW64_32KEY)) << c.what;
    }
    // This program's own answer, through the function looked up at run time.
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    const REGSAM expected = sizeof(void*) == 8 ? KEY_WOW64_32KEY : wow64 ? KEY_WOW64_64KEY : 0;
    EXPECT_EQ(OtherRegistryView(), expected);
}

// Sizes that RegQueryInfoKeyW reports are refused before a sum of them could wrap on 32 bits: a
// record header of 20 bytes, the name with its NUL and the data, each rounded up to 4 bytes.
TEST(SharedKeyCopy, ValueRecordRoom) {
    const struct {
        DWORD longestName;
        DWORD longestData;
        size_t room;
    } cases[] = {
        {0, 0, 24},
        {1, 1, 28},
        {255, 13, 20 + 512 + 16},
        {16383, 0, 20 + 32768},
        {16384, 0, 0},
        {0, 0x3FFFFFFF, 24 + 0x40000000},
        {0, 0x40000000, 0},
        {0, 0xFFFFFFFF, 0},
        {0xFFFFFFFF, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueRecordRoom(c.longestName, c.longestData), c.room)
            << c.longestName << " " << c.longestData;
    }
}

TEST(RegistrationPaths, HelpFolderAndTypeLibraryName) {
    const struct {
        const char* path;
        int helpLength;
        const char* typeLibrary;
    } cases[] = {
        {"C:\\dir\\x.dll", 7, "C:\\dir\\x.tlb"},
        {"C:\\dir\\x", 7, "C:\\dir\\x.tlb"},
        {"C:\\dir.old\\x", 11, "C:\\dir.old\\x.tlb"}, // the folder's '.' is not the extension
        {"C:\\dir.old\\x.y.dll", 11, "C:\\dir.old\\x.y.tlb"},
        {"a.b.c", 0, "a.b.tlb"},
        {"x.dll", 0, "x.tlb"},
        {"C:x.dll", 2, "C:x.tlb"},
        {"a/b", 2, "a/b.tlb"},
        {"/tmp/it's a.d/lib", 14, "/tmp/it's a.d/lib.tlb"},
        {"", 0, ".tlb"},
    };
    for (const auto& c : cases) {
        const Text path = Widen(c.path);
        EXPECT_EQ(HelpDirectoryLength(path.c_str()), c.helpLength) << c.path;
        OLECHAR buffer[kTypeLibraryPathUnits];
        lstrcpyW(buffer, path.c_str());
        lstrcpyW(buffer + TypeLibraryExtensionPosition(path.c_str()), OLESTR(".tlb"));
        EXPECT_EQ(Text(buffer), Widen(c.typeLibrary)) << c.path;
    }
}

TEST(DoubleApostrophes, EveryApostropheTwice) {
    const struct {
        const char* source;
        const char* doubled;
    } cases[] = {
        {"C:\\it's\\x.dll", "C:\\it''s\\x.dll"},
        {"''", "''''"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        OLECHAR out[32];
        DoubleApostrophes(out, Widen(c.source).c_str());
        EXPECT_EQ(Text(out), Widen(c.doubled)) << c.source;
    }
}

// Class-table rows whose functions record their calls.
std::string calls;
HRESULT updaterAStatus = S_OK;
HRESULT updaterBStatus = S_OK;
const void* skipB = nullptr;

HRESULT UpdateA(BOOL registering) {
    calls += registering ? "+A " : "-A ";
    return updaterAStatus;
}
HRESULT UpdateB(BOOL registering) {
    calls += registering ? "+B " : "-B ";
    return updaterBStatus;
}
const void* SkipTestB() {
    calls += "skip? ";
    return skipB;
}
const void* NoCategories() {
    calls += "categories? ";
    return nullptr;
}

constexpr HRESULT kAccessDenied = HRESULT(0x80070005);
constexpr CLSID kClassA = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr CLSID kClassB = {0x22222222, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr CLSID kClassC = {0x33333333, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

class ClassTableWalk : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        updaterAStatus = S_OK;
        updaterBStatus = S_OK;
        skipB = nullptr;
        table_[0].classId = &kClassA;
        table_[0].registryUpdater = UpdateA;
        table_[0].categoryListGetter = NoCategories;
        table_[1].classId = &kClassB;
        table_[1].registryUpdater = UpdateB;
        table_[1].skipTest = SkipTestB;
        table_[0].classStartStop = NoOpStartStop;
        table_[1].classStartStop = NoOpStartStop;
        ASSERT_EQ(InitModule(&module_, table_, nullptr), S_OK);
    }
    void TearDown() override { EndLocalModule(&module_); }

    ServerModule module_{};
    ClassEntry table_[3] = {};
};

TEST_F(ClassTableWalk, RowsTakingPart) {
    const struct {
        const CLSID* classId;
        const void* skip;
        const char* registered;
        const char* unregistered;
    } cases[] = {
        {nullptr, nullptr, "+A categories? skip? +B ", "-A categories? skip? -B "},
        {nullptr, &kClassB, "+A categories? skip? ", "-A categories? skip? "},
        // A class id picks its row by its bytes and asks no skip test.
        {&kClassB, &kClassB, "+B ", "-B "},
        {&kClassC, nullptr, "", ""},
    };
    for (const auto& c : cases) {
        skipB = c.skip;
        calls.clear();
        EXPECT_EQ(RegisterModule(&module_, FALSE, c.classId), S_OK);
        EXPECT_EQ(calls, c.registered);
        calls.clear();
        EXPECT_EQ(UnregisterModule(&module_, FALSE, c.classId), S_OK);
        EXPECT_EQ(calls, c.unregistered);
    }
}

TEST_F(ClassTableWalk, RegistrationStopsAtTheFirstFailureUnregistrationNever) {
    updaterAStatus = kAccessDenied;
    EXPECT_EQ(RegisterModule(&module_, TRUE, nullptr), kAccessDenied);
    EXPECT_EQ(calls, "+A "); // no categories, no later row, no type library
    calls.clear();
    EXPECT_EQ(UnregisterModule(&module_, FALSE, nullptr), S_OK);
    EXPECT_EQ(calls, "-A categories? skip? -B ");

    updaterAStatus = S_FALSE; // a success status goes on
    updaterBStatus = DISP_E_EXCEPTION;
    calls.clear();
    EXPECT_EQ(RegisterModule(&module_, FALSE, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(calls, "+A categories? skip? +B ");
}

TEST_F(ClassTableWalk, EmptyTableAndNoModule) {
    ClassEntry empty[1] = {};
    ServerModule other{};
    other.classTable = empty;
    EXPECT_EQ(RegisterModule(&other, FALSE, nullptr), S_OK);
    EXPECT_EQ(UnregisterModule(&other, FALSE, nullptr), S_OK);
    EXPECT_EQ(RegisterModule(nullptr, FALSE, nullptr), E_INVALIDARG);
    EXPECT_EQ(UnregisterModule(nullptr, TRUE, nullptr), E_INVALIDARG);
    EXPECT_EQ(calls, "");
}

TEST(UpdateClassCategories, NullListCreatesNothing) {
    EXPECT_EQ(UpdateClassCategories(&kClassA, nullptr, TRUE), S_OK);
    EXPECT_EQ(UpdateClassCategories(&kClassA, nullptr, FALSE), S_OK);
}

} // namespace
