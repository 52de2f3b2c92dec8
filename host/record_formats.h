// One output record per input line, in one of the tool's two formats. Records are UTF-8 and always
// end with one LF, so one record is one line whatever the fields hold.
#pragma once

#include "host/syslog_message.h"

#include <cstdint>
#include <string>

enum class RecordFormat { JsonLines, Tsv };

// The fields the decoder wrote for one line; null where it wrote none.
struct DecodedFields {
    const Utf16String* timestamp;
    const Utf16String* hostName;
    const Utf16String* message;
};

// The fields the message object recorded (the first of each number).
DecodedFields FieldsOf(const SyslogMessage& message);

// {"line":N,"timestamp":"...","hostname":"...","message":"..."} with only the written fields, escaped
// as JSON strings: \" \\ \n \r \t \b \f, other code points below U+0020 as \u00XX.
void AppendJsonRecord(uint64_t line, const DecodedFields& fields, std::string* out);

// N<TAB>timestamp<TAB>hostname<TAB>message, empty where not written. Inside a field a backslash is
// written \\, TAB \t, LF \n, CR \r, and any other code point below U+0020 or U+007F as \xHH.
void AppendTsvRecord(uint64_t line, const DecodedFields& fields, std::string* out);

void AppendRecord(RecordFormat format, uint64_t line, const DecodedFields& fields, std::string* out);
