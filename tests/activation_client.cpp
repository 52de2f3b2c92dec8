// A compiled client of the registered class: creates a decoder through the registry, by ProgID or by
// class id ("{...}"), and prints its own bitness and the file of the module the decoder's code lives
// in, as "<32|64>-bit client: <module path>". Exits 1 with a message when activation fails.
#include "rfc3164decoder.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* name = argc > 1 ? argv[1] : L"Orvex.RFC3164Decoder";
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "activation_client: CoInitializeEx failed\n");
        return 1;
    }
    int status = 1;
    CLSID classId;
    IMessageDecoder* decoder = nullptr;
    HRESULT result = name[0] == L'{' ? CLSIDFromString(name, &classId) : CLSIDFromProgID(name, &classId);
    if (SUCCEEDED(result)) {
        result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IMessageDecoder,
                                  reinterpret_cast<void**>(&decoder));
    }
    if (FAILED(result)) {
        std::fprintf(stderr, "activation_client: %ls not activated: 0x%08lx\n", name,
                     static_cast<unsigned long>(result));
    } else {
        // The module that holds the object's virtual function table is the one this process loaded.
        HMODULE module = nullptr;
        wchar_t path[MAX_PATH];
        const void* code = *reinterpret_cast<void* const*>(decoder);
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(code), &module) &&
            GetModuleFileNameW(module, path, MAX_PATH) != 0) {
            std::printf("%d-bit client: %ls\n", static_cast<int>(sizeof(void*) * 8), path);
            status = 0;
        } else {
            std::fprintf(stderr, "activation_client: no module holds the decoder's code\n");
        }
        decoder->Release();
    }
    CoUninitialize();
    return status;
}
