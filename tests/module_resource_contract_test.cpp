// The module file's resources, read as a data file without running it: the registry script and the
// string, and the error codes of what is missing. The same answers natively and under Wine.
#include "component_script.h"
#include "rfc3164decoder.h"
#include "temporary_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

typedef std::basic_string<WCHAR> Text;

// Copies each char into one WCHAR unit.
Text Widen(const std::string& narrow) {
    return Text(narrow.begin(), narrow.end());
}

class ModuleDataFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded as a data file, so resources can be read without running the module.
        module_ = LoadLibraryExW(Widen(RFC_MODULE_FILE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            EXPECT_TRUE(FreeLibrary(module_));
        }
    }
    HMODULE module_ = nullptr;
};

TEST_F(ModuleDataFile, RegistryScriptByteForByte) {
    HRSRC resource = FindResourceW(module_, MAKEINTRESOURCEW(101), OLESTR("REGISTRY"));
    ASSERT_NE(resource, nullptr);
    const void* bytes = LockResource(LoadResource(module_, resource));
    ASSERT_NE(bytes, nullptr);
    // Sizes are compared first, so memcmp never reads past the resource.
    ASSERT_EQ(SizeofResource(module_, resource), sizeof kComponentScript);
    EXPECT_EQ(std::memcmp(bytes, kComponentScript, sizeof kComponentScript), 0);
}

TEST_F(ModuleDataFile, LookUpByIdTextAndNumberText) {
    const struct {
        LPCWSTR name;
        LPCWSTR type;
        DWORD error; // 0: found
    } cases[] = {
        {MAKEINTRESOURCEW(101), OLESTR("REGISTRY"), 0},
        {MAKEINTRESOURCEW(101), OLESTR("registry"), 0},
        {OLESTR("#101"), OLESTR("Registry"), 0},
        {MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(6), 0}, // the string block holding string 100
        {MAKEINTRESOURCEW(102), OLESTR("REGISTRY"), 1814},
        {OLESTR("SCRIPT"), OLESTR("REGISTRY"), 1814},
        {MAKEINTRESOURCEW(101), OLESTR("NOSUCHTYPE"), 1813},
        {MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(255), 1813},
    };
    for (const auto& c : cases) {
        // Clearing the error first ensures the value read belongs to this lookup.
        SetLastError(0);
        HRSRC resource = FindResourceW(module_, c.name, c.type);
        if (c.error == 0) {
            EXPECT_NE(resource, nullptr);
        } else {
            EXPECT_EQ(resource, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(ModuleDataFile, StringTable) {
    WCHAR text[64] = {1};
    // The count excludes the NUL. With a 4-unit buffer, the text is cut to 3 units plus a NUL.
    ASSERT_EQ(LoadStringW(module_, 100, text, 64), 14);
    EXPECT_EQ(Text(text), Text(OLESTR("RFC3164Decoder")));
    ASSERT_EQ(LoadStringW(module_, 100, text, 4), 3);
    EXPECT_EQ(Text(text), Text(OLESTR("RFC")));
    // 101 falls in the same block as 100 (96–111), yet it has no string, so the result is 0.
    EXPECT_EQ(LoadStringW(module_, 101, text, 64), 0);
    EXPECT_EQ(LoadStringW(module_, 5000, text, 64), 0);
}

TEST(ModuleFileErrors, OpenFailures) {
    TemporaryFile text("not_a_module.txt", "HKCR { }\r\n");
    ASSERT_TRUE(text.Written());
    TemporaryFile empty("empty_module.dll", "");
    ASSERT_TRUE(empty.Written());
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {
        {"no_such_module.dll", 2},
        {"no_such_folder/module.dll", 2},
        {text.Path(), 193},
        {empty.Path(), 1006},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        HMODULE module = LoadLibraryExW(Widen(c.path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_EQ(module, nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

} // namespace
