// The parts of a decoder that a test or a benchmark owns outright (on its stack, never shared): no
// reference count, no other interface, parameters and notifications taken and ignored. A class that
// derives writes only Decode.
#pragma once

#include "rfc3164decoder.h"

class UncountedDecoder : public IMessageDecoder {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetParameters(LONG, BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Notify() override { return S_OK; }

protected:
    ~UncountedDecoder() = default;
};
