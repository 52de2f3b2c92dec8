// The real module, loaded by path as a host loads it: its exports, its class object, a decoder and
// the steps of DllCanUnloadNow.
#include "host/module/syslog_message.h"
#include "rfc3164decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC_MODULE_FILE is a narrow string. Each char becomes one WCHAR.
std::basic_string<WCHAR> ModulePath() {
    const std::string narrow = RFC_MODULE_FILE;
    return std::basic_string<WCHAR>(narrow.begin(), narrow.end());
}

// Loads the module by full path and resolves both entry points before any test runs. TearDown
// expects FreeLibrary to succeed.
class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(ModulePath().c_str());
        ASSERT_NE(module_, nullptr);
        getClassObject_ = reinterpret_cast<DllGetClassObjectFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
        canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
        ASSERT_NE(getClassObject_, nullptr);
        ASSERT_NE(canUnloadNow_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) {
            EXPECT_TRUE(FreeLibrary(module_));
        }
    }

    HMODULE module_ = nullptr;
    DllGetClassObjectFunction getClassObject_ = nullptr;
    DllCanUnloadNowFunction canUnloadNow_ = nullptr;
};

// None of these internal names may be reachable by GetProcAddress.
TEST_F(LoadedLibrary, ExportsOnlyTheEntryPoints) {
    EXPECT_EQ(GetProcAddress(module_, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, "InitModule"), nullptr);
    EXPECT_EQ(GetProcAddress(module_, "moduleRecord"), nullptr);
}

TEST_F(LoadedLibrary, ClassObjectLookup) {
    // The pointer starts non-null so the test can prove each failing call writes nullptr.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(CLSID_RFC3164Decoder, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(getClassObject_(IID_IMessageDecoder, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(getClassObject_(CLSID_RFC3164Decoder, IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // No failed lookup may leave a reference holding the module.
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(LoadedLibrary, DecodesAndFollowsTheReasonsToStayLoaded) {
    EXPECT_EQ(canUnloadNow_(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject_(CLSID_RFC3164Decoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IClassFactory* again = nullptr;
    ASSERT_EQ(getClassObject_(CLSID_RFC3164Decoder, IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    // Both requests must yield the same class object, compared through IUnknown.
    EXPECT_EQ(static_cast<IUnknown*>(factory), static_cast<IUnknown*>(again));
    again->Release();
    EXPECT_EQ(canUnloadNow_(), S_FALSE); // a client holds the factory

    IMessageDecoder* decoder = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMessageDecoder, reinterpret_cast<void**>(&decoder)),
              S_OK);
    // The client's reference is gone, but Release still reports 1. The decoder alone keeps the
    // module from unloading.
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE); // the decoder lives

    SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
    VARIANT_BOOL handled = VARIANT_FALSE;
    // Parameters and Notify come before Decode. The line then splits into the timestamp, the host
    // and the remaining text.
    EXPECT_EQ(decoder->SetParameters(3, nullptr, nullptr), S_OK);
    EXPECT_EQ(decoder->Notify(), S_OK);
    EXPECT_EQ(decoder->Decode(&message, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_TRUE);
    ASSERT_EQ(message.Fields().size(), 3u);
    EXPECT_EQ(*message.FindField(1), OLESTR("Oct 11 22:14:15"));
    EXPECT_EQ(*message.FindField(2), OLESTR("gate01"));
    EXPECT_EQ(*message.FindField(3), OLESTR("link down"));

    ISupportErrorInfo* errorInfo = nullptr;
    ASSERT_EQ(decoder->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errorInfo)), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IRFC3164Decoder), S_OK);
    // Reports 1 because the decoder pointer still holds a reference.
    EXPECT_EQ(errorInfo->Release(), 1u);
    // The last reference is gone, so DllCanUnloadNow answers S_OK again.
    EXPECT_EQ(decoder->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_OK);

    ASSERT_EQ(getClassObject_(CLSID_RFC3164Decoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The factory stays usable after this Release because 1 remains. LockServer below relies on
    // that.
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE); // locked
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

} // namespace
