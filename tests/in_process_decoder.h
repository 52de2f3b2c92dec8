// The component's Decode, linked in, behind the interface a decoding thread calls: records made as the
// listener makes them, without loading the module.
#pragma once

#include "decoder/header_decoder.h"

class InProcessDecoder final : public IMessageDecoder {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetParameters(LONG, BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Notify() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage* message, VARIANT_BOOL* handled) override {
        return ::Decode(message, handled);
    }
};
