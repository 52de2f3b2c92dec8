// Stand-in decoder modules that misbehave on request, so that the host tool's error paths can be
// run end to end. Built as several modules:
//   FAKE_NO_ENTRY_POINTS   exports nothing a host looks for
//   FAKE_REFUSES_CLASS     DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE
//   (neither)              a working module whose decoder writes the raw text as field 3, fails Decode
//                          for the text "fail", and stays locked after the text "keep"
#include "rfc3164decoder.h"

#if defined(FAKE_NO_ENTRY_POINTS)

extern "C" int FakeModuleAnswer() {
    return 42;
}

#else

namespace {

// Reasons to stay loaded: live objects and "keep" lines.
LONG locks = 0;

class FakeDecoder final : public IMessageDecoder {
public:
    FakeDecoder() { ++locks; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMessageDecoder)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            --locks;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetParameters(LONG, BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Notify() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage* message, VARIANT_BOOL* handled) override {
        *handled = VARIANT_TRUE;
        BSTR text = nullptr;
        if (FAILED(message->GetRawText(&text))) {
            return S_OK;
        }
        const UINT length = SysStringLen(text);
        HRESULT status = S_OK;
        if (length == 4 && text[0] == 'f' && text[1] == 'a' && text[2] == 'i' && text[3] == 'l') {
            status = E_FAIL;
        } else {
            if (length == 4 && text[0] == 'k' && text[1] == 'e' && text[2] == 'e' && text[3] == 'p') {
                ++locks;
            }
            message->SetField(SyslogFieldMessage, text);
        }
        SysFreeString(text);
        return status;
    }

private:
    ULONG references_ = 0;
};

class FakeFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ++locks;
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        --locks;
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        FakeDecoder* decoder = new FakeDecoder();
        decoder->AddRef();
        const HRESULT status = decoder->QueryInterface(iid, object);
        decoder->Release();
        return status;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        locks += lock ? 1 : -1;
        return S_OK;
    }
};

FakeFactory factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    *object = nullptr;
#if defined(FAKE_REFUSES_CLASS)
    (void)classId;
    (void)iid;
    return CLASS_E_CLASSNOTAVAILABLE;
#else
    if (!IsEqualGUID(classId, CLSID_RFC3164Decoder)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(iid, object);
#endif
}

STDAPI DllCanUnloadNow() {
    return locks == 0 ? S_OK : S_FALSE;
}

#endif
