// Decode on any UTF-16 text (the input's bytes taken two at a time): the fields it writes must be a
// faithful split of the text, and the plain and the vector scans must write the same fields.
#include "decoder/header_decoder.h"
#include "host/module/syslog_message.h"

#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Utf16String text(size / 2, OLECHAR(0));
    std::memcpy(text.data(), data, text.size() * sizeof(OLECHAR));

    SyslogMessage message(text);
    VARIANT_BOOL handled = VARIANT_FALSE;
    Require(SetScanPath(ScanPath::Plain));
    Require(Decode(&message, &handled) == S_OK);
    Require(handled == VARIANT_TRUE);
    Require(message.References() == 1);
    if (ScanPathAvailable(ScanPath::Vector)) {
        SyslogMessage vectorMessage(text);
        Require(SetScanPath(ScanPath::Vector));
        Require(Decode(&vectorMessage, &handled) == S_OK);
        Require(vectorMessage.Fields() == message.Fields());
    }

    const auto& fields = message.Fields();
    Require(fields.size() <= 3);
    for (size_t i = 0; i < fields.size(); ++i) {
        Require(fields[i].index == LONG(i + 1));
    }
    if (fields.empty()) {
        return 0;
    }
    Require(text.size() >= 19);
    Require(fields[0].value == text.substr(0, 15));
    if (fields.size() == 1) {
        return 0;
    }
    Require(fields.size() == 3);
    const Utf16String& hostName = fields[1].value;
    Require(!hostName.empty());
    Require(hostName.find(OLECHAR(' ')) == Utf16String::npos);
    Require(hostName.find(OLECHAR(0)) == Utf16String::npos);
    const Utf16String upToNul = text.substr(0, text.find(OLECHAR(0)));
    Require(fields[0].value + OLESTR(" ") + hostName + OLESTR(" ") + fields[2].value == upToNul);
    return 0;
}
