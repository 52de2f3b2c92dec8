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

void AppendHexByte(const char* prefix, uint32_t value, std::string* out) {
    out->append(prefix);
    out->push_back(kHexDigits[(value >> 4) & 0xF]);
    out->push_back(kHexDigits[value & 0xF]);
}

bool JsonEscapes(OLECHAR c) {
    return c < 0x20 || c == '"' || c == '\\';
}

bool TsvEscapes(OLECHAR c) {
    return c < 0x20 || c == '\\' || c == 0x7F;
}

void AppendJsonString(const Utf16String& text, std::string* out) {
    out->push_back('"');
    AppendUtf8Escaped(
        text, JsonEscapes,
        [](uint32_t c, std::string* escaped) {
            switch (c) {
            case '"':
                escaped->append("\\\"");
                break;
            case '\\':
                escaped->append("\\\\");
                break;
            case '\n':
                escaped->append("\\n");
                break;
            case '\r':
                escaped->append("\\r");
                break;
            case '\t':
                escaped->append("\\t");
                break;
            case '\b':
                escaped->append("\\b");
                break;
            case '\f':
                escaped->append("\\f");
                break;
            default:
                AppendHexByte("\\u00", c, escaped);
            }
        },
        out);
    out->push_back('"');
}

void AppendJsonMember(const char* key, const Utf16String* value, std::string* out) {
    if (value == nullptr) {
        return;
    }
    out->append(",\"");
    out->append(key);
    out->append("\":");
    AppendJsonString(*value, out);
}

void AppendTsvField(const Utf16String* value, std::string* out) {
    out->push_back('\t');
    if (value == nullptr) {
        return;
    }
    AppendUtf8Escaped(
        *value, TsvEscapes,
        [](uint32_t c, std::string* escaped) {
            switch (c) {
            case '\\':
                escaped->append("\\\\");
                break;
            case '\t':
                escaped->append("\\t");
                break;
            case '\n':
                escaped->append("\\n");
                break;
            case '\r':
                escaped->append("\\r");
                break;
            default:
                AppendHexByte("\\x", c, escaped);
            }
        },
        out);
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
