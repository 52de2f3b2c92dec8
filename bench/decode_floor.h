// What the Decode benchmarks share: a host message object that costs as little as a host's can, and
// the floor, the unavoidable work of one decoded line.
#pragma once

#include "rfc3164decoder.h"

#include <string>

// GetRawText hands out a fresh copy of the text, as a host must; SetField only looks at the value, so
// that what is measured is the decoder's work and the string traffic it causes.
class CountingMessage final : public ISyslogMessage {
public:
    explicit CountingMessage(std::basic_string<OLECHAR> raw) : raw_(std::move(raw)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISyslogMessage)) {
            *object = static_cast<ISyslogMessage*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The benchmark owns the object on its stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) override {
        *text = SysAllocStringLen(raw_.data(), UINT(raw_.size()));
        return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR value) override {
        checksum += UINT(index) * SysStringLen(value) + (value != nullptr ? UINT(value[0]) : 0u);
        return S_OK;
    }
    // Sums what SetField saw: equal for two runs that wrote the same fields.
    UINT checksum = 0;

private:
    std::basic_string<OLECHAR> raw_;
};

// The unavoidable work of a line decoded into three fields whose split points are known in advance:
// GetRawText, three exact-size copies, three SetField calls and the frees, with none of the checks.
// Called through the interface, as the decoder must.
inline void DecodeFloor(ISyslogMessage* message, UINT hostNameLength) {
    const UINT hostName = 16;
    const UINT rest = hostName + hostNameLength + 1;
    BSTR text;
    message->GetRawText(&text);
    BSTR f1 = SysAllocStringLen(text, 15);
    message->SetField(1, f1);
    SysFreeString(f1);
    BSTR f2 = SysAllocStringLen(text + hostName, hostNameLength);
    message->SetField(2, f2);
    SysFreeString(f2);
    BSTR f3 = SysAllocStringLen(text + rest, SysStringLen(text) - rest);
    message->SetField(3, f3);
    SysFreeString(f3);
    SysFreeString(text);
}
