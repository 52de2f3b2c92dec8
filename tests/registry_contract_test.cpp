// What the script engine relies on of the registry, on a scratch key: the POSIX key store natively
// and the real registry under Wine answer alike.
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test runs below scratch_, a key that ScratchScriptTest provides, so keys made here never
// meet those of other tests.
class RegistryContract : public ScratchScriptTest {
protected:
    // A failed creation is recorded as a non-fatal expectation, and the key that RegCreateKeyExW
    // left in key is still returned so that the test goes on.
    HKEY Create(HKEY parent, LPCOLESTR name) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
};

TEST_F(RegistryContract, NamesIgnoreCaseAndKeepTheirSpelling) {
    // Only the key's existence matters here, so its handle is closed at once.
    RegCloseKey(Create(scratch_, OLESTR("MixedCase")));
    HKEY key = nullptr;
    // Opening the key under a different letter case must succeed, because lookup ignores case.
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("mixedCASE"), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    OLECHAR name[256];
    DWORD length = 256;
    // Enumeration must give back the spelling used at creation. The length comes back in
    // characters without the NUL, so "MixedCase" gives 9.
    ASSERT_EQ(RegEnumKeyExW(scratch_, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Text(name), Text(OLESTR("MixedCase")));
    EXPECT_EQ(length, 9u);
    length = 9; // no room for the NUL
    // The name needs 9 units plus 1 for the NUL, so a capacity of 9 is refused with
    // ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumKeyExW(scratch_, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    length = 256;
    // Index 1 is past the only subkey, so enumeration ends with ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(RegEnumKeyExW(scratch_, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryContract, DeleteKeyOnlyWithoutSubkeys) {
    HKEY parent = Create(scratch_, OLESTR("P"));
    RegCloseKey(Create(parent, OLESTR("C")));
    // Deletion does not recurse: P still holds C, so the delete is refused with
    // ERROR_ACCESS_DENIED rather than removing both keys.
    EXPECT_EQ(RegDeleteKeyW(scratch_, OLESTR("P")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(scratch_, OLESTR("Missing")), ERROR_FILE_NOT_FOUND);
    // The lowercase name reaches C, which leaves P without subkeys.
    EXPECT_EQ(RegDeleteKeyW(parent, OLESTR("c")), ERROR_SUCCESS);
    RegCloseKey(parent);
    // The handle to P is closed before P itself is deleted.
    EXPECT_EQ(RegDeleteKeyW(scratch_, OLESTR("P")), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(scratch_, OLESTR("P"), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryContract, ValuesCountsAndDefaultValue) {
    HKEY key = Create(scratch_, OLESTR("V"));
    // As REG_SZ these 4 bytes are two UTF-16 units, 'a' followed by NUL.
    const BYTE data[] = {'a', 0, 0, 0};
    // A null name writes the key's default value.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, data, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, OLESTR("Named"), 0, REG_BINARY, data, 1), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, OLESTR("NAMED"), 0, REG_BINARY, data, 2), ERROR_SUCCESS); // replaces
    RegCloseKey(Create(key, OLESTR("Sub")));
    // Both counts start at 9, so the checks below prove that RegQueryInfoKeyW wrote them.
    DWORD subkeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u);
    // The default value plus the single Named value give 2. The write to "NAMED" replaced Named
    // instead of adding a third value.
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(RegDeleteValueW(key, OLESTR("named")), ERROR_SUCCESS);
    // A second delete of the same name finds nothing.
    EXPECT_EQ(RegDeleteValueW(key, OLESTR("named")), ERROR_FILE_NOT_FOUND);
    OLECHAR name[16];
    DWORD length = 16;
    // With Named gone, index 0 can only be the default value.
    ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(length, 0u); // the default value has the empty name
    RegCloseKey(key);
}

TEST_F(RegistryContract, ReadHandleCannotWrite) {
    RegCloseKey(Create(scratch_, OLESTR("R")));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("R"), 0, KEY_READ, &key), ERROR_SUCCESS);
    const BYTE data[] = {1};
    // A handle opened with KEY_READ refuses a value write.
    EXPECT_EQ(RegSetValueExW(key, OLESTR("x"), 0, REG_BINARY, data, 1), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    // The scratch tree still shows only key R, so the refused write left nothing behind.
    EXPECT_EQ(Scratch(), "T\\R\n");
}

// The parent key's permissions decide whether a subkey may be created, not the handle's rights.
TEST_F(RegistryContract, SubkeyCreatedBelowAReadHandle) {
    RegCloseKey(Create(scratch_, OLESTR("R")));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("R"), 0, KEY_READ, &key), ERROR_SUCCESS);
    HKEY child = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(
        RegCreateKeyExW(key, OLESTR("New"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &disposition),
        ERROR_SUCCESS);
    // The disposition proves that a key was created rather than an existing one opened.
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(child);
    RegCloseKey(key);
    EXPECT_EQ(Scratch(), "T\\R\nT\\R\\New\n");
}

// A closed handle's value comes back with the next key opened, so a use after close reaches
// another key.
TEST_F(RegistryContract, ClosedHandleValuesAreReused) {
    RegCloseKey(Create(scratch_, OLESTR("A")));
    RegCloseKey(Create(scratch_, OLESTR("B")));
    HKEY first = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("A"), 0, KEY_READ, &first), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(first), ERROR_SUCCESS);
    HKEY second = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("B"), 0, KEY_READ, &second), ERROR_SUCCESS);
    // The new handle has the same value as the one just closed.
    EXPECT_EQ(second, first);
    RegCloseKey(second);
}

// A 64-bit program that asks for the 32-bit view reaches the class keys that 32-bit programs see, kept
// apart from its own; the registration's other-bitness check reads them so.
TEST(RegistryViews, ClassKeysOfThe32BitViewAreApart) {
    // The test needs the view flags of a 64-bit program.
    if (sizeof(void*) != 8) {
        GTEST_SKIP() << "a 32-bit program's views depend on the platform it runs on";
    }
    const LPCOLESTR path = OLESTR("CLSID\\{5D0C7A3E-6B1F-4C2D-9E8A-0F3B2C1D4E5F}");
    HKEY key = nullptr;
    // KEY_WOW64_32KEY places the new class key in the 32-bit view.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // Neither the explicit 64-bit view nor the default view of this 64-bit program sees the key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    HKEY classes = nullptr;
    // RegDeleteKeyW takes no view flag, so the key is removed through a CLSID handle opened in the
    // 32-bit view.
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("CLSID"), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &classes),
        ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(classes, OLESTR("{5D0C7A3E-6B1F-4C2D-9E8A-0F3B2C1D4E5F}")), ERROR_SUCCESS);
    RegCloseKey(classes);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST(TextFunctions, LengthCompareCopyStep) {
    EXPECT_EQ(lstrlenW(OLESTR("abc")), 3);
    EXPECT_EQ(lstrlenW(OLESTR("")), 0);
    EXPECT_EQ(lstrcmpiW(OLESTR("TypeLib"), OLESTR("TYPELIB")), 0);
    // One string being a prefix of the other still counts as unequal.
    EXPECT_NE(lstrcmpiW(OLESTR("TypeLib"), OLESTR("TypeLib2")), 0);
    EXPECT_NE(lstrcmpiW(OLESTR(""), OLESTR("a")), 0);
    // Every unit starts as 9, so the checks can tell which units the copy wrote.
    OLECHAR buffer[4] = {9, 9, 9, 9};
    // A count of 4 copies at most 3 characters and then the NUL, giving "abc".
    lstrcpynW(buffer, OLESTR("abcdef"), 4);
    EXPECT_EQ(Text(buffer), Text(OLESTR("abc")));
    lstrcpynW(buffer, OLESTR("x"), 4);
    EXPECT_EQ(Text(buffer), Text(OLESTR("x")));
    const OLECHAR* text = OLESTR("ab");
    // For plain text, CharNextW moves forward by one unit.
    EXPECT_EQ(CharNextW(text), text + 1);
    EXPECT_EQ(CharNextW(text + 2), text + 2); // never past the NUL
}

TEST(TextFunctions, CopyAppendAndAnsiLength) {
    OLECHAR buffer[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // lstrcpyW returns the destination pointer.
    EXPECT_EQ(lstrcpyW(buffer, OLESTR("C:\\dir")), buffer);
    EXPECT_EQ(Text(buffer), Text(OLESTR("C:\\dir")));
    // "C:\\dir.tlb" is 10 characters long, so its NUL lands at index 10.
    EXPECT_EQ(lstrcatW(buffer, OLESTR(".tlb")), buffer);
    EXPECT_EQ(Text(buffer), Text(OLESTR("C:\\dir.tlb")));
    EXPECT_EQ(buffer[11], 9); // nothing past the NUL
    lstrcpyW(buffer, OLESTR(""));
    EXPECT_EQ(buffer[0], 0);
    // "\r\n" counts as two bytes, which makes the length 6.
    EXPECT_EQ(lstrlenA("HKCR\r\n"), 6);
    EXPECT_EQ(lstrlenA(""), 0);
    // The explicit std::string length keeps the embedded NUL, but lstrlenA stops at it and gives
    // 2.
    EXPECT_EQ(lstrlenA(std::string("ab\0cd", 5).c_str()), 2);
}

// The bytes that scripts may hold beyond ASCII convert alike on both sides (code page 1252).
TEST(TextFunctions, MultiByteToWideCharWindows1252) {
    // Each case gives the input bytes and the UTF-16 units expected for them.
    const struct {
        std::string bytes;
        std::vector<unsigned> units; // with the NUL
    } cases[] = {
        {"HKCR", {'H', 'K', 'C', 'R', 0}},
        {"", {0}},
        {"\x80\x81\x8A\x8D\x9F", {0x20AC, 0x0081, 0x0160, 0x008D, 0x0178, 0}},
        {"\xA0\xE9\xFF", {0x00A0, 0x00E9, 0x00FF, 0}},
        {"\x91it\x92s", {0x2018, 'i', 't', 0x2019, 's', 0}},
    };
    for (const auto& c : cases) {
        OLECHAR out[8];
        // A length of -1 reads up to the NUL and counts it. A null buffer with size 0 asks only
        // for the size needed.
        const int needed = MultiByteToWideChar(1252, 0, c.bytes.c_str(), -1, nullptr, 0);
        EXPECT_EQ(needed, int(c.units.size())) << c.bytes;
        // The largest case needs 6 units, which fits in the 8 of out.
        ASSERT_EQ(MultiByteToWideChar(1252, 0, c.bytes.c_str(), -1, out, 8), int(c.units.size())) << c.bytes;
        for (size_t i = 0; i < c.units.size(); ++i) {
            EXPECT_EQ(unsigned(out[i]), c.units[i]) << c.bytes << " at " << i;
        }
    }
    // A NUL inside an explicit length is converted; a buffer too short is refused.
    OLECHAR out[4] = {7, 7, 7, 7};
    // With an explicit length the embedded NUL is converted, and no terminator is added, giving 3
    // units.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a\0b", 3, out, 4), 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 'b');
    // The last error is cleared so that the check below sees only what this call sets.
    SetLastError(0);
    // "abc" needs 4 units with its NUL, so a buffer of 3 makes the call return 0.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, out, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

} // namespace
