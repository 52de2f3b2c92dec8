// The DLL's string and version resources.
#include "rfc3164decoder.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(ModuleResources, StringAndVersion) {
    // String 100 and the version resource (id 1, type 16) are read from the file without running
    // it.
    HMODULE module = LoadLibraryExW(L"RFC3164Decoder.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    wchar_t text[64] = {};
    ASSERT_GT(LoadStringW(module, 100, text, 64), 0);
    EXPECT_EQ(std::wstring(text), L"RFC3164Decoder");

    HRSRC version = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)); // RT_VERSION
    ASSERT_NE(version, nullptr);
    const auto* bytes = static_cast<const wchar_t*>(LockResource(LoadResource(module, version)));
    const DWORD units = SizeofResource(module, version) / sizeof(wchar_t);
    // The block is read as UTF-16 units, so keys and values can be found with plain substring
    // searches.
    const std::wstring block(bytes, units);
    EXPECT_NE(block.find(L"FileDescription"), std::wstring::npos);
    EXPECT_NE(block.find(L"Orvex RFC3164 Decoder Object DLL"), std::wstring::npos);
    FreeLibrary(module);
}

} // namespace
