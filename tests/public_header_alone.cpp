// A host's translation unit that sees only the SDK and the public header: it is compiled without
// this project's folders on the include path, so the build fails if the header needs them.
#include "rfc3164decoder.h"

namespace {

struct TinyMessage : ISyslogMessage {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) override {
        *text = SysAllocString(OLESTR("Oct 11 22:14:15 gate01 link down"));
        return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE SetField(LONG, BSTR) override { return S_OK; }
};

} // namespace

int main() {
    TinyMessage message;
    ISyslogMessage* asInterface = &message;
    BSTR text = nullptr;
    bool good = asInterface->GetRawText(&text) == S_OK && SysStringLen(text) == 32 &&
                !IsEqualGUID(CLSID_RFC3164Decoder, IID_IMessageDecoder) &&
                sizeof(IMessageDecoder) == sizeof(void*) && SyslogFieldMessage == 3;
    SysFreeString(text);
    DllGetClassObjectFunction getClassObject = nullptr;
    return good && getClassObject == nullptr ? 0 : 1;
}
