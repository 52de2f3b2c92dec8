// The DLL's exports by ordinal: DllCanUnloadNow is 1 and DllGetClassObject 2.
#include "rfc3164decoder.h"

#include <gtest/gtest.h>

namespace {

// Also checks for non-null separately, since two null results would pass the equality checks.
TEST(ModuleOrdinals, OrdinalsNameTheSameFunctions) {
    HMODULE module = LoadLibraryW(L"RFC3164Decoder.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), GetProcAddress(module, "DllCanUnloadNow"));
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), GetProcAddress(module, "DllGetClassObject"));
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
    auto canUnloadNow =
        reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
    EXPECT_EQ(canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_RFC3164Decoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // A class object obtained through ordinal 2 holds the module until it is released.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
