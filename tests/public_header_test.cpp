// A host needs only the public header: this translation unit includes nothing else of ours.
#include "rfc3164decoder.h"

#include <gtest/gtest.h>

namespace {

// A minimal host message object written against the public header alone.
struct TinyMessage : ISyslogMessage {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) override {
        *text = SysAllocString(OLESTR("Oct 11 22:14:15 gate01 link down"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetField(LONG, BSTR) override { return S_OK; }
};

TEST(PublicHeader, IdsAreDistinct) {
    const GUID* ids[] = {&CLSID_RFC3164Decoder, &LIBID_RFC3164DECODERLib, &IID_IRFC3164Decoder,
                         &IID_IMessageDecoder,  &IID_ISyslogMessage,      &IID_IUnknown};
    for (size_t i = 0; i < std::size(ids); ++i) {
        for (size_t j = i + 1; j < std::size(ids); ++j) {
            EXPECT_FALSE(IsEqualGUID(*ids[i], *ids[j])) << i << " " << j;
        }
    }
}

TEST(PublicHeader, InterfacesHaveThePlatformSlotLayout) {
    // One vtable pointer each: hosts built with other compilers call through the same slots.
    EXPECT_EQ(sizeof(IMessageDecoder), sizeof(void*));
    EXPECT_EQ(sizeof(ISyslogMessage), sizeof(void*));
    TinyMessage message;
    BSTR text = nullptr;
    ISyslogMessage* asInterface = &message;
    EXPECT_EQ(asInterface->GetRawText(&text), S_OK);
    EXPECT_EQ(SysStringLen(text), 32u);
    SysFreeString(text);
}

} // namespace
