#include "host/record_formats.h"

#include "host/utf8_conversion.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendNumber(uint64_t value, std::string* out) {
    char digits[20];
    size_t count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        out->push_back(digits[--count]);
    }
}

// How one format writes field text: which ASCII characters it escapes, the short escapes it knows,
// and the prefix of the two-hex-digit escape it uses for the rest.
struct FieldEscaping {
    bool (*escapes)(OLECHAR c);
    const char* (*shortEscape)(uint32_t c);
    const char* hexPrefix;
};

// The short escapes both formats share.
const char* CommonShortEscape(uint32_t c) {
    switch (c) {
    case '\\':
        return "\\\\";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    default:
        return nullptr;
    }
}

const char* JsonShortEscape(uint32_t c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    default:
        return CommonShortEscape(c);
    }
}

constexpr FieldEscaping kJsonEscaping = {
    [](OLECHAR c) { return c < 0x20 || c == '"' || c == '\\'; },
    JsonShortEscape,
    "\\u00",
};
constexpr FieldEscaping kTsvEscaping = {
    [](OLECHAR c) { return c < 0x20 || c == '\\' || c == 0x7F; },
    CommonShortEscape,
    "\\x",
};

void AppendField(const Utf16String& text, const FieldEscaping& escaping, std::string* out) {
    AppendUtf8Escaped(
        text, escaping.escapes,
        [&escaping](uint32_t c, std::string* escaped) {
            if (const char* shortEscape = escaping.shortEscape(c)) {
                escaped->append(shortEscape);
                return;
            }
            escaped->append(escaping.hexPrefix);
            escaped->push_back(kHexDigits[(c >> 4) & 0xF]);
            escaped->push_back(kHexDigits[c & 0xF]);
        },
        out);
}

void AppendJsonMember(const char* key, const Utf16String* value, std::string* out) {
    if (value == nullptr) {
        return;
    }
    out->append(",\"");
    out->append(key);
    out->append("\":\"");
    AppendField(*value, kJsonEscaping, out);
    out->push_back('"');
}

void AppendTsvField(const Utf16String* value, std::string* out) {
    out->push_back('\t');
    if (value != nullptr) {
        AppendField(*value, kTsvEscaping, out);
    }
}

} // namespace

DecodedFields FieldsOf(const SyslogMessage& message) {
    return DecodedFields{message.FindField(SyslogFieldTimestamp), message.FindField(SyslogFieldHostName),
                         message.FindField(SyslogFieldMessage)};
}

void AppendJsonRecord(uint64_t line, const DecodedFields& fields, std::string* out) {
    out->append("{\"line\":");
    AppendNumber(line, out);
    AppendJsonMember("timestamp", fields.timestamp, out);
    AppendJsonMember("hostname", fields.hostName, out);
    AppendJsonMember("message", fields.message, out);
    out->append("}\n");
}

void AppendTsvRecord(uint64_t line, const DecodedFields& fields, std::string* out) {
    AppendNumber(line, out);
    AppendTsvField(fields.timestamp, out);
    AppendTsvField(fields.hostName, out);
    AppendTsvField(fields.message, out);
    out->push_back('\n');
}

void AppendRecord(RecordFormat format, uint64_t line, const DecodedFields& fields, std::string* out) {
    if (format == RecordFormat::Tsv) {
        AppendTsvRecord(line, fields, out);
    } else {
        AppendJsonRecord(line, fields, out);
    }
}
