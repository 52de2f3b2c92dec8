// A C++ host of the public header, compiled once for each language standard from C++98 on: the
// interfaces carry their uuids, so __uuidof and IID_PPV_ARGS work, and the ids come from
// rfc3164decoder_i.c.
#include "rfc3164decoder.h"

#include <cstdio>

namespace {

class StackMessage : public ISyslogMessage {
public:
    StackMessage() : fieldsSet(0) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) {
        if (iid == __uuidof(ISyslogMessage) || iid == IID_IUnknown) {
            *object = static_cast<ISyslogMessage*>(this);
            return S_OK;
        }
        *object = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() { return 1; }
    ULONG STDMETHODCALLTYPE Release() { return 1; }
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) {
        *text = SysAllocString(L"Oct 11 22:14:15 gate01 link down");
        return *text != NULL ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR) {
        fieldsSet |= 1 << index;
        return S_OK;
    }
    int fieldsSet;
};

} // namespace

int main() {
    bool good = __uuidof(IMessageDecoder) == IID_IMessageDecoder &&
                __uuidof(ISyslogMessage) == IID_ISyslogMessage &&
                __uuidof(IRFC3164Decoder) == IID_IRFC3164Decoder;
    StackMessage message;
    ISyslogMessage* found = NULL;
    good = good && message.QueryInterface(IID_PPV_ARGS(&found)) == S_OK && found == &message;
    good = good && found->SetField(SyslogFieldHostName, NULL) == S_OK && message.fieldsSet == 4;
    // Not registered in the test's prefix: what matters is that the call compiles and links.
    IMessageDecoder* decoder = NULL;
    if (SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))) {
        if (SUCCEEDED(
                CoCreateInstance(CLSID_RFC3164Decoder, NULL, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)))) {
            decoder->Release();
        }
        CoUninitialize();
    }
    good = good && sizeof(IMessageDecoder) == sizeof(void*);
    if (!good) {
        std::fprintf(stderr, "the header does not work from C++ %ld\n", static_cast<long>(__cplusplus));
    }
    return good ? 0 : 1;
}
