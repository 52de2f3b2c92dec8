// The module loading functions' contract, natively and under Wine alike: what each call answers for
// a missing module, a file that is not one, an export by name or by ordinal that does not exist,
// and a bare file name (found in the program's own folder first, whatever the working folder).
// Every failure sets the last error.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
typedef std::basic_string<WCHAR> Wide;

Wide Widen(const std::string& text) {
    return Wide(text.begin(), text.end());
}

constexpr DWORD kUntouched = 0xDEADu;

// The folder part of a module's file name, with its last separator.
Wide FolderOf(const Wide& path) {
    const size_t last = path.find_last_of(Widen("\\/"));
    return last == Wide::npos ? Wide() : path.substr(0, last + 1);
}

Wide FileNameOf(HMODULE module) {
    WCHAR buffer[1024];
    const DWORD length = GetModuleFileNameW(module, buffer, 1024);
    return Wide(buffer, length < 1024 ? length : 0);
}

class ModuleLoadingContract : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string module = RFC_MODULE_FILE;
        bareName_ = Widen(fs::path(module).filename().string());
        folder_ = fs::current_path() /
                  ("loading-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::current_path(folder_.parent_path(), ignored);
        fs::remove_all(folder_, ignored);
    }
    Wide InFolder(const std::string& name) const { return Widen((folder_ / name).string()); }

    Wide bareName_;
    fs::path folder_;
};

TEST_F(ModuleLoadingContract, LoadingFailuresSetTheLastError) {
    {
        std::FILE* text = std::fopen((folder_ / "plain-text.dll").string().c_str(), "wb");
        ASSERT_NE(text, nullptr);
        std::fputs("not a module, only text that is long enough to hold any header a loader reads\n", text);
        std::fclose(text);
    }
    struct Case {
        const char* what;
        Wide path;
        DWORD error;
    };
    const Case cases[] = {
        {"a missing file by its full path", InFolder("no-such-module.dll"), ERROR_MOD_NOT_FOUND},
        {"a missing file by a bare name", Widen("rfc3164-no-such-module.dll"), ERROR_MOD_NOT_FOUND},
        {"a file that is not a module", InFolder("plain-text.dll"), ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        SetLastError(kUntouched);
        EXPECT_EQ(LoadLibraryW(c.path.c_str()), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // An empty name: Wine answers ERROR_MOD_NOT_FOUND and the layer ERROR_INVALID_PARAMETER; the
    // component never passes one and needs only the failure and an error.
    SetLastError(kUntouched);
    EXPECT_EQ(LoadLibraryW(Widen("").c_str()), nullptr);
    const DWORD emptyName = GetLastError();
    EXPECT_TRUE(emptyName == ERROR_MOD_NOT_FOUND || emptyName == ERROR_INVALID_PARAMETER) << emptyName;
    SetLastError(kUntouched);
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << "no module to free";
}

TEST_F(ModuleLoadingContract, ExportsThatDoNotExist) {
    HMODULE module = LoadLibraryW(Widen(RFC_MODULE_FILE).c_str());
    ASSERT_NE(module, nullptr);
    HMODULE automation = LoadLibraryW(Widen("oleaut32.dll").c_str());
    ASSERT_NE(automation, nullptr);
    struct Case {
        const char* what;
        HMODULE module;
        LPCSTR name;
    };
    const Case cases[] = {
        {"a name the module lacks", module, "NoSuchExport"},
        {"an ordinal the module lacks", module, reinterpret_cast<LPCSTR>(ULONG_PTR(0xFFFF))},
        {"a name the system library lacks", automation, "NoSuchExport"},
        {"an ordinal the system library lacks", automation, reinterpret_cast<LPCSTR>(ULONG_PTR(0xFFFF))},
        {"a name the program lacks", nullptr, "RFC3164NoSuchExportAnywhere"},
        {"an ordinal the program lacks", nullptr, reinterpret_cast<LPCSTR>(ULONG_PTR(0xFFFE))},
        {"no name (ordinal 0)", module, nullptr},
    };
    for (const Case& c : cases) {
        SetLastError(kUntouched);
        EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND)) << c.what;
    }
    // The module's entry points are still found by name.
    EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
    EXPECT_TRUE(FreeLibrary(automation));
    EXPECT_TRUE(FreeLibrary(module));
}

// The kernel's library is always loaded: its handle is found by name, with the export that the
// component looks up at run time; a library that is not loaded has no handle.
TEST_F(ModuleLoadingContract, HandleOfALoadedSystemLibrary) {
    HMODULE kernel = GetModuleHandleW(Widen("kernel32.dll").c_str());
    ASSERT_NE(kernel, nullptr);
    EXPECT_NE(GetProcAddress(kernel, "IsWow64Process"), nullptr);
    EXPECT_EQ(GetModuleHandleW(Widen("KERNEL32").c_str()), kernel);
    SetLastError(kUntouched);
    EXPECT_EQ(GetModuleHandleW(Widen("rfc3164-no-such-library.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

// A bare name is looked for in the program's folder before anywhere else, and not in the working
// folder first: a host that loads the component by its file name gets the copy beside it.
TEST_F(ModuleLoadingContract, BareNameFromTheProgramsFolder) {
    fs::current_path(folder_);
    HMODULE module = LoadLibraryW(bareName_.c_str());
    ASSERT_NE(module, nullptr);
    const Wide programFolder = FolderOf(FileNameOf(nullptr));
    ASSERT_FALSE(programFolder.empty());
    EXPECT_EQ(FileNameOf(module), programFolder + bareName_);
    EXPECT_NE(GetProcAddress(module, "DllCanUnloadNow"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
