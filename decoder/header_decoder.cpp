#include "decoder/header_decoder.h"

namespace {

// Unsigned comparison of the exact 16-bit value: no case folding, nothing outside ASCII passes.
inline bool InRange(OLECHAR c, char low, char high) {
    return static_cast<uint16_t>(c - OLECHAR(low)) <= static_cast<uint16_t>(high - low);
}

inline bool IsMonth(const OLECHAR* text) {
    for (const auto& month : MonthNames) {
        if (text[0] == month[0] && text[1] == month[1] && text[2] == month[2]) {
            return true;
        }
    }
    return false;
}

// Writes one field from a fresh copy and frees it; a failed allocation skips the field.
inline void WriteField(ISyslogMessage* message, LONG index, BSTR value) {
    if (value != nullptr) {
        message->SetField(index, value);
        SysFreeString(value);
    }
}

} // namespace

bool CheckTimestamp(const OLECHAR* text) {
    const OLECHAR space = ' ';
    const OLECHAR colon = ':';
    if (text[3] != space || text[6] != space || text[9] != colon || text[12] != colon || text[15] != space) {
        return false;
    }
    if (!IsMonth(text)) {
        return false;
    }
    const bool dayFirst = text[4] == space || InRange(text[4], '1', '3');
    return dayFirst && InRange(text[5], '0', '9') && InRange(text[7], '0', '2') &&
           InRange(text[8], '0', '9') && InRange(text[10], '0', '5') && InRange(text[11], '0', '9') &&
           InRange(text[13], '0', '5') && InRange(text[14], '0', '9');
}

UINT HostNameLength(const OLECHAR* hostName) {
    UINT length = 0;
    while (hostName[length] != ' ' && hostName[length] != 0) {
        ++length;
    }
    return hostName[length] == ' ' ? length : 0;
}

HRESULT Decode(ISyslogMessage* message, VARIANT_BOOL* handled) {
    BSTR text = nullptr;
    if (SUCCEEDED(message->GetRawText(&text))) {
        if (SysStringLen(text) >= MinimumDecodedLength && CheckTimestamp(text)) {
            WriteField(message, SyslogFieldTimestamp, SysAllocStringLen(text, TimestampLength));
            const OLECHAR* hostName = text + TimestampLength + 1;
            const UINT hostNameLength = HostNameLength(hostName);
            if (hostNameLength != 0) {
                WriteField(message, SyslogFieldHostName, SysAllocStringLen(hostName, hostNameLength));
                WriteField(message, SyslogFieldMessage, SysAllocString(hostName + hostNameLength + 1));
            }
        }
        SysFreeString(text);
    }
    *handled = VARIANT_TRUE;
    return S_OK;
}
