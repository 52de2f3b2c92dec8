#include "host/cli/host_platform.h"

#include "host/text/utf8_conversion.h"

#include <unistd.h>

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

Utf16String DefaultModulePath() {
    std::string path(4096, '\0');
    const ssize_t size = readlink("/proc/self/exe", &path[0], path.size());
    if (size <= 0 || size_t(size) >= path.size()) {
        return Utf16String(OLESTR("libRFC3164Decoder.so"));
    }
    path.resize(size_t(size));
    path.erase(path.rfind('/') + 1);
    return Utf16FromUtf8(path + "libRFC3164Decoder.so");
}

FILE* OpenInputFile(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

void UseBinaryStandardStreams() {}

std::string LastModuleErrorText() {
    return posix_platform::LastModuleLoadingError();
}

// No message table here: the host tool's own words serve.
std::string PlatformMessageText(uint32_t) {
    return std::string();
}

// The key store of this side lives inside each process, so another process's registration is not
// there to be found: activation by ProgID is a Windows feature here.
IMessageDecoder* CreateRegisteredDecoder(const Utf16String&, std::string* error) {
    *error = "activation by ProgID is not available on this platform (its registry lives inside each "
             "process); load the module with --module";
    return nullptr;
}

void EndRegisteredActivation() {}
