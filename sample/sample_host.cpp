// sample_host.cpp: the smallest host of RFC3164Decoder, as a syslog service would use it.
//
// Register the DLL of your program's bitness first (see README-hosts.txt), then build and run:
//   MinGW-w64:  x86_64-w64-mingw32-g++ -I../include sample_host.cpp ../include/rfc3164decoder_i.c
//                   -o sample_host.exe -static -lole32 -loleaut32 -luuid
//   MSVC:       cl /EHsc /I..\include sample_host.cpp ..\include\rfc3164decoder_i.c ole32.lib oleaut32.lib
//                   uuid.lib
// It prints the fields of three lines and exits 0, or says what failed and exits 1.
#include "rfc3164decoder.h"

#include <cstdio>
#include <string>

// The message object the host hands to Decode. The decoder calls GetRawText and SetField during
// Decode only and never AddRef, Release or QueryInterface, so it can live on the stack.
class Message : public ISyslogMessage {
public:
    explicit Message(const wchar_t* rawText) : rawText_(rawText) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) {
        if (object == NULL) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == __uuidof(ISyslogMessage)) {
            *object = static_cast<ISyslogMessage*>(this);
            return S_OK;
        }
        *object = NULL;
        return E_NOINTERFACE;
    }
    // Not counted: the object belongs to the stack frame that made it.
    ULONG STDMETHODCALLTYPE AddRef() { return 1; }
    ULONG STDMETHODCALLTYPE Release() { return 1; }

    // The decoder frees the copy with SysFreeString.
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) {
        *text = SysAllocString(rawText_);
        return *text != NULL ? S_OK : E_OUTOFMEMORY;
    }
    // The value stays the decoder's: keep a copy. A NUL inside a field is kept by its length.
    HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR value) {
        if (index < SyslogFieldTimestamp || index > SyslogFieldMessage) {
            return E_INVALIDARG;
        }
        fields_[index - 1].assign(value != NULL ? value : L"", SysStringLen(value));
        written_[index - 1] = true;
        return S_OK;
    }

    void Print() const {
        static const char* const names[] = {"timestamp", "hostname", "message"};
        std::printf("%ls\n", rawText_);
        for (int i = 0; i < 3; ++i) {
            if (written_[i]) {
                std::printf("  %-9s %ls\n", names[i], fields_[i].c_str());
            }
        }
    }

private:
    const wchar_t* rawText_;
    std::wstring fields_[3];
    bool written_[3] = {false, false, false};
};

int main() {
    // The decoder is apartment-threaded: create it and call it on a thread that entered a
    // single-threaded apartment. From a multithreaded apartment CoCreateInstance answers
    // E_NOINTERFACE (see README-hosts.txt, "Threads").
    HRESULT status = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (FAILED(status)) {
        std::fprintf(stderr, "CoInitializeEx failed: 0x%08lX\n", static_cast<unsigned long>(status));
        return 1;
    }
    int exitCode = 1;
    CLSID classId;
    status = CLSIDFromProgID(L"Orvex.RFC3164Decoder", &classId);
    IMessageDecoder* decoder = NULL;
    if (SUCCEEDED(status)) {
        status = CoCreateInstance(classId, NULL, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
    }
    if (FAILED(status)) {
        // 0x80040154 (class not registered): register the DLL of this program's bitness.
        std::fprintf(stderr, "cannot create Orvex.RFC3164Decoder: 0x%08lX\n",
                     static_cast<unsigned long>(status));
    } else {
        static const wchar_t* const lines[] = {
            L"Oct 11 22:14:15 gate01 link down", L"Jan  5 03:04:05 mail02 queue flushed",
            L"<13>Oct 11 22:14:15 gate01 up", // a PRI part in front: not decoded
        };
        exitCode = 0;
        for (int i = 0; i < 3; ++i) {
            Message message(lines[i]);
            VARIANT_BOOL handled = VARIANT_FALSE;
            status = decoder->Decode(&message, &handled);
            if (FAILED(status)) {
                std::fprintf(stderr, "Decode failed: 0x%08lX\n", static_cast<unsigned long>(status));
                exitCode = 1;
                break;
            }
            message.Print();
        }
        decoder->Release();
    }
    CoUninitialize();
    return exitCode;
}
