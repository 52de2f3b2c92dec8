/*
 * Builds one text record per message, as JSON Lines or TSV, appended to a caller's string. Field
 * text is escaped through one FieldEscaping table per format. Decoder fields (UTF-16) go through
 * AppendUtf8Escaped, and host-made bytes go through AppendHostText, both with the same predicate,
 * short escapes and hex fallback. Received times become RFC 3339 UTC text with microseconds, by
 * floored division into days and a proleptic Gregorian date conversion.
 */
#include "host/record_formats.h"

#include "host/syslog_pri.h"
#include "host/utf8_conversion.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendNumber(uint64_t value, std::string* out) {
    // Twenty digits hold the largest uint64_t. The do-while writes "0" for zero, and digits come
    // out last first, then are copied back in reverse.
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
// TSV has no quoting, so '"' stays literal while DEL is escaped; U+0001 becomes \x01 and DEL
// becomes \x7f.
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
            // Two lowercase hex digits suffice, because both predicates flag only values below
            // 0x80.
            escaped->push_back(kHexDigits[(c >> 4) & 0xF]);
            escaped->push_back(kHexDigits[c & 0xF]);
        },
        out);
}

void AppendJsonMember(const char* key, const Utf16String* value, std::string* out) {
    // An unwritten field drops the whole member. The leading comma works because every record
    // opens with a member of its own.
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
    // The tab is written even for a null field, so every record keeps the same number of columns.
    out->push_back('\t');
    if (value != nullptr) {
        AppendField(*value, kTsvEscaping, out);
    }
}

// Text the host made itself (bytes, taken as UTF-8), escaped as field text of the format.
void AppendHostText(const std::string& text, const FieldEscaping& escaping, std::string* out) {
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        // Bytes of 0x80 and above pass untouched, keeping multi-byte UTF-8 whole. Only ASCII bytes
        // meet the escapes, so a TAB in from becomes \t in TSV.
        if (c >= 0x80 || !escaping.escapes(c)) {
            out->push_back(byte);
        } else if (const char* shortEscape = escaping.shortEscape(c)) {
            out->append(shortEscape);
        } else {
            out->append(escaping.hexPrefix);
            out->push_back(kHexDigits[(c >> 4) & 0xF]);
            out->push_back(kHexDigits[c & 0xF]);
        }
    }
}

void AppendSignedNumber(int64_t value, std::string* out) {
    if (value < 0) {
        out->push_back('-');
        // Negating in unsigned arithmetic covers INT64_MIN: 0 - 2^63 wraps to 2^63, written
        // 9223372036854775808.
        AppendNumber(uint64_t(0) - uint64_t(value), out);
    } else {
        AppendNumber(uint64_t(value), out);
    }
}

// `value` in exactly `width` decimal digits (value < 10^width).
void AppendPadded(uint32_t value, int width, std::string* out) {
    char digits[8];
    // Fills from the right with leading zeros: 7 with width 2 gives "07". The buffer allows a
    // width of at most 8.
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out->append(digits, size_t(width));
}

int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    // Division truncates toward zero, so an inexact negative value needs one less: -1 / 86400
    // gives 0, and 0 > -1 makes it -1. Every caller passes a positive divisor.
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// The proleptic Gregorian date of a count of days since 1970-01-01 (counted in 400-year eras).
void CivilFromDays(int64_t days, int64_t* year, uint32_t* month, uint32_t* day) {
    days += 719468; // from 0000-03-01
    // 146097 days make one 400-year cycle, so only dayOfEra (0 to 146096) needs the calendar
    // arithmetic.
    const int64_t era = FloorDivide(days, 146097);
    const auto dayOfEra = uint32_t(days - era * 146097);
    // Removing the leap days counted so far (one per 1460 days, one back per 36524, one more at
    // 146096) lets a single division by 365 give the year.
    const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    // Counted from March 1, so a leap day falls last. For example, days 0 gives era 4, dayOfEra
    // 135080, yearOfEra 369 and dayOfYear 306.
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months repeat in 153-day groups of five. dayOfYear 306 gives shiftedMonth 10, which is
    // January, day 1, year 369 + 1600 + 1 = 1970.
    const uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = int64_t(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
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
    // Any format other than Tsv is written as JSON Lines.
    if (format == RecordFormat::Tsv) {
        AppendTsvRecord(line, fields, out);
    } else {
        AppendJsonRecord(line, fields, out);
    }
}

void AppendRfc3339Microseconds(int64_t microseconds, std::string* out) {
    // Remainder first: seconds * 1000000 would leave the range near its ends.
    int64_t remainder = microseconds % 1000000;
    int64_t seconds = microseconds / 1000000;
    // The floor is taken on both parts: -1 µs gives remainder 999999 and seconds -1, then day -1
    // and secondOfDay 86399, so 1969-12-31T23:59:59.999999Z.
    if (remainder < 0) {
        remainder += 1000000;
        --seconds;
    }
    const auto fraction = uint32_t(remainder);
    const int64_t days = FloorDivide(seconds, 86400);
    const auto secondOfDay = uint32_t(seconds - days * 86400);
    int64_t year;
    uint32_t month, day;
    CivilFromDays(days, &year, &month, &day);
    // Years 0 to 9999 are padded to four digits. Others are written with their sign and full
    // width, such as -1 or 10000.
    if (year >= 0 && year <= 9999) {
        AppendPadded(uint32_t(year), 4, out);
    } else {
        AppendSignedNumber(year, out);
    }
    out->push_back('-');
    AppendPadded(month, 2, out);
    out->push_back('-');
    AppendPadded(day, 2, out);
    out->push_back('T');
    AppendPadded(secondOfDay / 3600, 2, out);
    out->push_back(':');
    AppendPadded(secondOfDay / 60 % 60, 2, out);
    out->push_back(':');
    AppendPadded(secondOfDay % 60, 2, out);
    out->push_back('.');
    AppendPadded(fraction, 6, out);
    out->push_back('Z');
}

void AppendReceivedRecord(RecordFormat format, const ReceivedInfo& info, const DecodedFields& fields,
                          std::string* out) {
    // With a negative pri, the pri, facility and severity are left out: empty columns in TSV,
    // absent members in JSON.
    const bool hasPri = info.pri >= 0;
    if (format == RecordFormat::Tsv) {
        AppendRfc3339Microseconds(info.receivedMicroseconds, out);
        out->push_back('\t');
        AppendHostText(info.from, kTsvEscaping, out);
        out->push_back('\t');
        if (hasPri) {
            AppendSignedNumber(info.pri, out);
            out->push_back('\t');
            AppendSignedNumber(FacilityOf(info.pri), out);
            out->push_back('\t');
            AppendSignedNumber(SeverityOf(info.pri), out);
        } else {
            // Three empty columns, since the tab after from already opened the first one. This
            // keeps them aligned with records that have a PRI.
            out->append("\t\t");
        }
        AppendTsvField(fields.timestamp, out);
        AppendTsvField(fields.hostName, out);
        AppendTsvField(fields.message, out);
        // The last column is 1 for a truncated message and empty otherwise.
        out->append(info.truncated ? "\t1\n" : "\t\n");
        return;
    }
    out->append("{\"received\":\"");
    AppendRfc3339Microseconds(info.receivedMicroseconds, out);
    out->append("\",\"from\":\"");
    AppendHostText(info.from, kJsonEscaping, out);
    out->push_back('"');
    if (hasPri) {
        out->append(",\"pri\":");
        AppendSignedNumber(info.pri, out);
        out->append(",\"facility\":");
        AppendSignedNumber(FacilityOf(info.pri), out);
        out->append(",\"severity\":");
        AppendSignedNumber(SeverityOf(info.pri), out);
    }
    AppendJsonMember("timestamp", fields.timestamp, out);
    AppendJsonMember("hostname", fields.hostName, out);
    AppendJsonMember("message", fields.message, out);
    out->append(info.truncated ? ",\"truncated\":true}\n" : "}\n");
}
