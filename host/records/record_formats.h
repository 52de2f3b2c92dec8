// One output record per input line, in one of the tool's two formats. Records are UTF-8 and always
// end with one LF, so one record is one line whatever the fields hold.
#pragma once

#include "host/module/syslog_message.h"
#include "host/records/rfc5424_message.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class RecordFormat { JsonLines, Tsv };

// The fields the decoder wrote for one line; empty (false) where it wrote none.
struct DecodedFields {
    FieldText timestamp;
    FieldText hostName;
    FieldText message;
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

// What the listener knows of a received message besides what the decoder wrote.
struct ReceivedInfo {
    int64_t receivedMicroseconds; // UTC, microseconds since 1970-01-01
    std::string from;             // "udp 127.0.0.1:41234" / "tcp [::1]:5000"
    int pri;                      // -1: no PRI
    bool truncated;
    // The text after the PRI (UTF-8): an RFC 3164 record's message when the decoder wrote none, each
    // NUL byte written "#000" as the decoder was handed it. The bytes are the caller's.
    std::string_view text = {};
};

// The date and time of the last second written, kept by one thread, so that the many records of one
// second are written without working the date out again (64-bit divisions, which a 32-bit processor
// does in software).
struct SecondTextCache {
    bool valid = false;
    int64_t firstMicrosecond = 0;
    size_t size = 0;
    char text[40]; // "2026-12-13T01:02:03", or a longer year
};

// A received message's record, as the decoder read it (RFC 3164).
// JSONL: {"received":"2026-12-13T01:02:03.123456Z","from":"...","pri":34,"facility":4,"severity":2,
// "timestamp":"...","hostname":"...","message":"...","truncated":true}: pri, facility and severity only
// with a PRI, timestamp and hostname only when the decoder wrote them, message always (the decoder's,
// or else info.text), truncated only when true.
// TSV: received, from, pri, facility, severity, timestamp, hostname, message, truncated ("1" or
// empty), then version, app_name, procid, msgid and structured_data, which are RFC 5424's and empty
// here; empty where absent, escaped as above.
// `received` is RFC 3339 UTC with microseconds; `from` is escaped as field text (bytes taken as UTF-8).
// With a cache, records of the second it holds take its text (the text is the same with or without).
void AppendReceivedRecord(RecordFormat format, const ReceivedInfo& info, const DecodedFields& fields,
                          std::string* out, SecondTextCache* cache = nullptr);

// An RFC 5424 message's record (info.text is not used).
// JSONL: after received, from, pri, facility and severity: "version":1, then timestamp, hostname,
// app_name, procid and msgid as sent, each only when not "-"; structured_data, only when not "-", as
// {"SD-ID":{"NAME":"value"}} with the escapes \" \\ \] of the values undone and a name repeated in an
// element as an array of its values in order; message when the message has one; truncated when true.
// TSV: the nine columns above (timestamp, hostname and message the RFC 5424 ones), then version (1),
// app_name, procid, msgid and structured_data (the text as sent); empty where absent.
// Received bytes are written as UTF-8, each ill-formed sequence as U+FFFD.
void AppendRfc5424Record(RecordFormat format, const ReceivedInfo& info, const Rfc5424Message& message,
                         std::string* out, SecondTextCache* cache = nullptr);

// RFC 3339 UTC with microseconds: 2026-12-13T01:02:03.123456Z (years outside 0..9999 as they come).
void AppendRfc3339Microseconds(int64_t microseconds, std::string* out, SecondTextCache* cache = nullptr);
