// A host whose threads live in the multithreaded apartment, as services' threads often do, against
// the registered DLL. There CoCreateInstance for IMessageDecoder answers E_NOINTERFACE: the class is
// apartment-threaded, so COM makes it in another apartment and would have to marshal IMessageDecoder,
// for which no marshaller exists. Both ways out must work:
//   apartment: a thread of the host's own enters a single-threaded apartment, creates and decodes;
//   loaded:    the host loads the DLL and calls its DllGetClassObject from the multithreaded thread.
// Usage: multithreaded_host DLL_PATH. One line per case; exits 1 when any case differs.
#include "host/module/syslog_message.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

int failures = 0;

void Check(bool good, const char* what, HRESULT status) {
    std::printf("%s %s (0x%08lX)\n", good ? "ok  " : "FAIL", what, static_cast<unsigned long>(status));
    failures += good ? 0 : 1;
}

// Decodes one line and checks the three fields; the message keeps its one reference throughout.
bool DecodesOneLine(IMessageDecoder* decoder) {
    SyslogMessage message(Utf16String(OLESTR("Oct 11 22:14:15 gate01 link down")));
    VARIANT_BOOL handled = VARIANT_FALSE;
    const bool good = decoder->Decode(&message, &handled) == S_OK && handled == VARIANT_TRUE;
    const Utf16String* host = message.FindField(SyslogFieldHostName);
    const Utf16String* text = message.FindField(SyslogFieldMessage);
    return good && message.Fields().size() == 3 && host != nullptr && *host == OLESTR("gate01") &&
           text != nullptr && *text == OLESTR("link down") && message.References() == 1;
}

void MultithreadedCreation() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMessageDecoder* decoder = nullptr;
    const HRESULT status = CoCreateInstance(CLSID_RFC3164Decoder, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IMessageDecoder, reinterpret_cast<void**>(&decoder));
    Check(status == E_NOINTERFACE && decoder == nullptr,
          "multithreaded apartment: CoCreateInstance for IMessageDecoder answers E_NOINTERFACE", status);
    if (decoder != nullptr) {
        decoder->Release();
    }
    CoUninitialize();
}

void ApartmentThreadOfItsOwn() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IMessageDecoder* decoder = nullptr;
    const HRESULT status = CoCreateInstance(CLSID_RFC3164Decoder, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IMessageDecoder, reinterpret_cast<void**>(&decoder));
    Check(status == S_OK && decoder != nullptr && DecodesOneLine(decoder),
          "way out 1, an apartment thread of its own: created and decoded there", status);
    if (decoder != nullptr) {
        decoder->Release();
    }
    CoUninitialize();
}

void LoadedFromTheMultithreadedApartment(const wchar_t* path) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HMODULE module = LoadLibraryW(path);
    FARPROC address = module != nullptr ? GetProcAddress(module, "DllGetClassObject") : nullptr;
    DllGetClassObjectFunction getClassObject = nullptr;
    std::memcpy(&getClassObject, &address, sizeof address);
    IClassFactory* factory = nullptr;
    IMessageDecoder* decoder = nullptr;
    HRESULT status = getClassObject == nullptr ? E_FAIL
                                               : getClassObject(CLSID_RFC3164Decoder, IID_IClassFactory,
                                                                reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(status)) {
        status = factory->CreateInstance(nullptr, IID_IMessageDecoder, reinterpret_cast<void**>(&decoder));
        factory->Release();
    }
    Check(status == S_OK && decoder != nullptr && DecodesOneLine(decoder),
          "way out 2, DllGetClassObject of the loaded DLL: created and decoded on the multithreaded thread",
          status);
    if (decoder != nullptr) {
        decoder->Release();
    }
    if (module != nullptr) {
        auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        const HRESULT answer = canUnloadNow != nullptr ? canUnloadNow() : E_FAIL;
        Check(answer == S_OK, "the loaded DLL can be unloaded after the last release", answer);
        FreeLibrary(module);
    }
    CoUninitialize();
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: multithreaded_host DLL_PATH\n");
        return 2;
    }
    // Each case on a thread of its own, one after another, so that each enters its apartment afresh.
    // The loaded DLL comes first: later, COM itself may hold the same module (its cached class
    // object) until the process ends, and the DLL would rightly refuse to be unloaded.
    const wchar_t* path = argv[1];
    std::thread([path] { LoadedFromTheMultithreadedApartment(path); }).join();
    std::thread(MultithreadedCreation).join();
    std::thread(ApartmentThreadOfItsOwn).join();
    return failures == 0 ? 0 : 1;
}
