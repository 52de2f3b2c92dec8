/*
 * Windows side of the host platform functions. It reads arguments from the wide command line,
 * finds the module beside the executable, opens files by wide name and switches the standard
 * streams to binary. It turns system message text into a fragment that can sit inside a longer
 * sentence, and creates a decoder through the COM registration. CreateRegisteredDecoder leaves COM
 * initialised on the calling thread only when it succeeds, so each successful call needs one
 * EndRegisteredActivation after the decoder is released.
 */
#include "host/cli/host_platform.h"

#include "host/module/decoder_module.h"
#include "host/cli/error_text.h"
#include "host/text/utf8_conversion.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

std::vector<std::string> Utf8Arguments(int, char**) {
    // The wide command line keeps characters that the ANSI code page cannot hold.
    std::vector<std::string> arguments;
    int count = 0;
    // argc and argv are ignored. Entry 0 of the wide list is the program name, which the loop at
    // 127 skips. If the system cannot split the command line, the answer is no arguments at all.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Utf8FromUtf16(Utf16String(wide[i])));
    }
    LocalFree(wide);
    return arguments;
}

Utf16String DefaultModulePath() {
    // 32768 wide characters is the longest extended-length path. A size equal to the buffer means
    // the name was cut, so 138 rejects it; the folder then stays empty and the bare DLL name is
    // returned.
    std::vector<WCHAR> path(32768);
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    Utf16String folder;
    if (size > 0 && size < path.size()) {
        folder.assign(path.data(), size);
        const size_t slash = folder.find_last_of(L"\\/");
        // With no slash in the name, the whole name is erased rather than kept as a folder.
        folder.erase(slash == Utf16String::npos ? 0 : slash + 1);
    }
    return folder + L"RFC3164Decoder.dll";
}

FILE* OpenInputFile(const std::string& path) {
    return _wfopen(Utf16FromUtf8(path).c_str(), L"rb");
}

// Without binary mode the C runtime rewrites CRLF as LF on input and LF as CRLF on output, which
// would change both the lines read and the records written.
void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::string PlatformMessageText(uint32_t code) {
    WCHAR* text = nullptr;
    // Inserts are left as they are: their arguments are unknown here.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // Only the first `length` characters are converted; the system allocates the buffer because of
    // FORMAT_MESSAGE_ALLOCATE_BUFFER, and 166 frees it with LocalFree.
    std::string message;
    if (length > 0 && text != nullptr) {
        message = Utf8FromUtf16(Utf16String(text, length));
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    // Trailing CR, LF and spaces go first, then one final period, so "Access is denied.\r\n"
    // becomes "Access is denied", ready for " (error 5)" after it.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    if (!message.empty() && message.back() == '.') {
        message.pop_back();
    }
    return message;
}

std::string LastModuleErrorText() {
    return SystemErrorText(GetLastError());
}

IMessageDecoder* CreateRegisteredDecoder(const Utf16String& progId, std::string* error) {
    // A thread already initialised in another mode fails here with RPC_E_CHANGED_MODE. S_FALSE
    // counts as success and still needs the CoUninitialize that every later exit path calls.
    HRESULT status = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(status)) {
        *error = "cannot start COM: " + StatusText(status);
        return nullptr;
    }
    CLSID classId;
    status = CLSIDFromProgID(progId.c_str(), &classId);
    if (FAILED(status)) {
        *error = "ProgID " + Utf8FromUtf16(progId) + " is not registered: " + StatusText(status);
        CoUninitialize();
        return nullptr;
    }
    void* object = nullptr;
    status = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IMessageDecoder, &object);
    // A call that succeeds but gives no object is reported with the text of E_POINTER.
    if (FAILED(status) || object == nullptr) {
        *error =
            "cannot create " + Utf8FromUtf16(progId) + ": " + StatusText(FAILED(status) ? status : E_POINTER);
        CoUninitialize();
        return nullptr;
    }
    // COM stays initialised for as long as the object lives; EndRegisteredActivation ends it.
    return static_cast<IMessageDecoder*>(object);
}

void EndRegisteredActivation() {
    CoUninitialize();
}
