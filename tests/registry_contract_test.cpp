// What the script engine relies on of the registry, on a scratch key: the POSIX key store natively
// and the real registry under Wine answer alike.
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

namespace {

class RegistryContract : public ScratchScriptTest {
protected:
    HKEY Create(HKEY parent, LPCOLESTR name) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
};

TEST_F(RegistryContract, NamesIgnoreCaseAndKeepTheirSpelling) {
    RegCloseKey(Create(scratch_, OLESTR("MixedCase")));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("mixedCASE"), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    OLECHAR name[256];
    DWORD length = 256;
    ASSERT_EQ(RegEnumKeyExW(scratch_, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Text(name), Text(OLESTR("MixedCase")));
    EXPECT_EQ(length, 9u);
    length = 9; // no room for the NUL
    EXPECT_EQ(RegEnumKeyExW(scratch_, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    length = 256;
    EXPECT_EQ(RegEnumKeyExW(scratch_, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryContract, DeleteKeyOnlyWithoutSubkeys) {
    HKEY parent = Create(scratch_, OLESTR("P"));
    RegCloseKey(Create(parent, OLESTR("C")));
    EXPECT_EQ(RegDeleteKeyW(scratch_, OLESTR("P")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(scratch_, OLESTR("Missing")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(parent, OLESTR("c")), ERROR_SUCCESS);
    RegCloseKey(parent);
    EXPECT_EQ(RegDeleteKeyW(scratch_, OLESTR("P")), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(scratch_, OLESTR("P"), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryContract, ValuesCountsAndDefaultValue) {
    HKEY key = Create(scratch_, OLESTR("V"));
    const BYTE data[] = {'a', 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, data, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, OLESTR("Named"), 0, REG_BINARY, data, 1), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, OLESTR("NAMED"), 0, REG_BINARY, data, 2), ERROR_SUCCESS); // replaces
    RegCloseKey(Create(key, OLESTR("Sub")));
    DWORD subkeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(RegDeleteValueW(key, OLESTR("named")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, OLESTR("named")), ERROR_FILE_NOT_FOUND);
    OLECHAR name[16];
    DWORD length = 16;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 0u); // the default value has the empty name
    RegCloseKey(key);
}

TEST_F(RegistryContract, ReadHandleCannotWrite) {
    RegCloseKey(Create(scratch_, OLESTR("R")));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("R"), 0, KEY_READ, &key), ERROR_SUCCESS);
    const BYTE data[] = {1};
    EXPECT_EQ(RegSetValueExW(key, OLESTR("x"), 0, REG_BINARY, data, 1), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(Scratch(), "T\\R\n");
}

TEST(TextFunctions, LengthCompareCopyStep) {
    EXPECT_EQ(lstrlenW(OLESTR("abc")), 3);
    EXPECT_EQ(lstrlenW(OLESTR("")), 0);
    EXPECT_EQ(lstrcmpiW(OLESTR("TypeLib"), OLESTR("TYPELIB")), 0);
    EXPECT_NE(lstrcmpiW(OLESTR("TypeLib"), OLESTR("TypeLib2")), 0);
    EXPECT_NE(lstrcmpiW(OLESTR(""), OLESTR("a")), 0);
    OLECHAR buffer[4] = {9, 9, 9, 9};
    lstrcpynW(buffer, OLESTR("abcdef"), 4);
    EXPECT_EQ(Text(buffer), Text(OLESTR("abc")));
    lstrcpynW(buffer, OLESTR("x"), 4);
    EXPECT_EQ(Text(buffer), Text(OLESTR("x")));
    const OLECHAR* text = OLESTR("ab");
    EXPECT_EQ(CharNextW(text), text + 1);
    EXPECT_EQ(CharNextW(text + 2), text + 2); // never past the NUL
}

} // namespace
