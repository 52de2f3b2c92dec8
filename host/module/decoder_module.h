// The decoder module as a host uses it: loaded by path, one decoder created through the exported
// class object, and everything released and unloaded at the end.
#pragma once

#include "host/cli/error_text.h"
#include "host/module/syslog_message.h"

#include <string>

class DecoderModule {
public:
    DecoderModule() = default;
    DecoderModule(const DecoderModule&) = delete;
    DecoderModule& operator=(const DecoderModule&) = delete;
    // Releases what is still held and unloads the module if it agrees.
    ~DecoderModule();

    // Loads the module at `path`, gets its class factory and creates one decoder. On failure, false
    // with a message in *error, and nothing held.
    bool Open(const Utf16String& path, std::string* error);
    // Creates the decoder through the registry by progId instead (see CreateRegisteredDecoder).
    bool OpenByProgId(const Utf16String& progId, std::string* error);
    IMessageDecoder* Decoder() const { return decoder_; }
    // Releases the decoder and the factory, then unloads the module if DllCanUnloadNow answers S_OK.
    // Otherwise the module stays loaded (its objects may still be in use) and the answer is false
    // with a message in *error.
    bool Close(std::string* error);
    // Releases the decoder and the factory and keeps the module loaded (Close unloads it): where
    // several threads each hold a decoder of one module, all release theirs before any asks
    // DllCanUnloadNow.
    void ReleaseObjects();

private:
    HMODULE module_ = nullptr;
    DllCanUnloadNowFunction canUnloadNow_ = nullptr;
    IClassFactory* factory_ = nullptr;
    IMessageDecoder* decoder_ = nullptr;
    bool activated_ = false; // the decoder came through the registry
};
