// A received message's record, from the wire to the text: each row is framed as a TCP sender frames it,
// fed to the framer whole and split at every byte, and its one message turned into a record by a
// decoding thread's own code, with the component's decoder in process. RFC 5424 messages are read by
// the host; any other goes to the decoder, and keeps its whole text as the message when the decoder
// writes none.
#include "decoder/header_decoder.h"
#include "host/network/syslog_framing.h"
#include "host/records/batch_records.h"
#include "tests/in_process_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// 2026-12-13T01:02:03.123456Z
constexpr int64_t kReceived = 1797123723123456;
// Checks the record a decoding thread writes for one received message. RecordOverTcp frames a wire
// message as a TCP sender would, octet-counted and as a line where allowed, feeds each stream to a
// StreamFramer whole and cut at every byte, and makes each result a record through Records, which
// batches it with a fixed sender and time for BatchRecords and an InProcessDecoder. Every cut must
// match the whole. Row tables pin the JSON for RFC 5424, near-RFC 5424 and RFC 3164 text; further
// tests cover --max-message cuts, many elements, TSV columns and the format counts.
const char kFrom[] = "tcp 127.0.0.1:41234";
// The first two members for kReceived and kFrom; every expected record is this head plus a row's
// json, so it must agree with both.
const std::string kJsonHead =
    "{\"received\":\"2026-12-13T01:02:03.123456Z\",\"from\":\"tcp 127.0.0.1:41234\"";
// The byte order mark RFC 5424 allows at the start of MSG; the rows show it dropped there and
// nowhere else.
const std::string kBom = "\xEF\xBB\xBF";

// The records of these messages, as one decoding thread writes them.
std::string Records(const std::vector<FramedMessage>& messages, RecordFormat format,
                    FormatCounts* formats = nullptr) {
    // One batch for all messages, one Append call for all records, in order; formats, when asked
    // for, receives which reader handled how many.
    MessageBatch batch;
    for (const FramedMessage& message : messages) {
        // truncated marks a message the framer cut at the size limit, and the record then carries
        // "truncated":true.
        batch.Add(kFrom, message.data, message.size, kReceived, message.truncated);
    }
    InProcessDecoder decoder;
    BatchRecords records(format);
    std::string text;
    records.Append(&decoder, batch, &text);
    if (formats != nullptr) {
        *formats = records.Formats();
    }
    return text;
}

// texts copies each message's bytes, so they outlive the framer's callback; truncated keeps each
// message's flag at the same index.
struct Framed {
    std::vector<std::string> texts;
    std::vector<bool> truncated;
};

// The stream fed to a framer in two pieces, cut at `split` (0: whole).
Framed Frame(const std::string& stream, size_t split, size_t maxMessage) {
    // maxMessage is the --max-message size: longer messages come out cut and flagged truncated.
    StreamFramer framer(maxMessage);
    Framed framed;
    auto collect = [&framed](const FramedMessage& m) {
        framed.texts.emplace_back(m.data, m.size);
        framed.truncated.push_back(m.truncated);
    };
    const std::string first = stream.substr(0, split);
    const std::string second = stream.substr(split);
    // The first piece is empty when split is 0, so every message is framed from two Feed calls,
    // whether its bytes came whole or in two parts.
    framer.Feed(first.data(), first.size(), collect);
    framer.Feed(second.data(), second.size(), collect);
    // No stream built here may count as a framing error, even when cut at the size limit.
    EXPECT_EQ(framer.Errors(), 0u);
    // Finish hands over anything the framer still holds at the end of the stream.
    framer.Finish(collect);
    return framed;
}

// The record of one wire message sent over TCP, checked to be the same whole and split at every byte,
// octet-counted and LF-framed where the message allows each.
std::string RecordOverTcp(const std::string& wire, RecordFormat format, size_t maxMessage = 65536) {
    // A frame is octet-counted when its message starts with a PRI's "<"; a line when it holds no LF
    // (and does not end with the CR that a line's end drops).
    std::vector<std::string> streams;
    // Octet counting prefixes the length in bytes and a space: '<13>1 - - - - - -' has 17 bytes
    // and becomes '17 <13>1 - - - - - -'.
    if (!wire.empty() && wire[0] == '<') {
        streams.push_back(std::to_string(wire.size()) + " " + wire);
    }
    // A line may hold no LF and may not end in CR; 'NUL, tab and LF in MSG' starts with '<' but
    // holds an LF, so only its octet-counted frame is tried. A message that fits neither frame
    // gives no stream and an empty result.
    if (!wire.empty() && wire.find('\n') == std::string::npos && wire.back() != '\r') {
        streams.push_back(wire + "\n");
    }
    std::string whole;
    for (const std::string& stream : streams) {
        // split 0 feeds the stream whole; each other value cuts it before that byte, so a stream
        // of n bytes is framed n times.
        for (size_t split = 0; split < stream.size(); ++split) {
            const Framed framed = Frame(stream, split, maxMessage);
            if (framed.texts.size() != 1) {
                ADD_FAILURE() << framed.texts.size() << " messages from " << stream;
                return "";
            }
            // Rebuilt over the copied text, so the message points at memory this loop owns.
            const FramedMessage message{framed.texts[0].data(), framed.texts[0].size(), framed.truncated[0]};
            const std::string record = Records({message}, format);
            // The record of the first stream fed whole is the reference; every later split and the
            // other framing must equal it.
            if (split == 0 && whole.empty()) {
                whole = record;
            } else if (record != whole) {
                ADD_FAILURE() << "split at " << split << " of " << stream << ":\n"
                              << record << "whole:\n"
                              << whole;
                // Returns at the first mismatch, so one broken split reports once rather than at
                // every byte.
                return whole;
            }
        }
    }
    return whole;
}

// A label printed on failure, the message as sent, and the expected JSON after the shared head.
struct Row {
    const char* name;
    std::string wire;
    std::string json; // the record after "received" and "from"
};

std::string Repeat(char c, size_t count) {
    return std::string(count, c);
}

// A literal that may hold NUL bytes, with its explicit length.
template <size_t N> std::string Bytes(const char (&text)[N]) {
    // N counts the literal's final NUL, so N - 1 is its length with inner NULs kept: Bytes("a\0b")
    // has three bytes where the plain string constructor would stop after one.
    return std::string(text, N - 1);
}

// ASCII text as a JSON string's body.
std::string JsonText(const std::string& text) {
    // Escapes only '"' and '\\', enough for the ASCII structured data it is given: a"b becomes
    // a\"b.
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The RFC's own examples (BOM written as its bytes), every field "-", and the fields one by one.
const Row kRfc5424Rows[] = {
    {"the RFC's first example",
     "<34>1 2003-10-11T22:14:15.003Z mymachine.example.com su - ID47 - " + kBom +
         "'su root' failed for lonvick on /dev/pts/8",
     ",\"pri\":34,\"facility\":4,\"severity\":2,\"version\":1,\"timestamp\":\"2003-10-11T22:14:15.003Z\","
     "\"hostname\":\"mymachine.example.com\",\"app_name\":\"su\",\"msgid\":\"ID47\",\"message\":\"'su root' "
     "failed for lonvick on /dev/pts/8\"}\n"},
    {"the RFC's second example",
     "<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - - %% It's time to make the do-nuts.",
     ",\"pri\":165,\"facility\":20,\"severity\":5,\"version\":1,\"timestamp\":\"2003-08-24T05:14:15.000003-"
     "07:00\","
     "\"hostname\":\"192.0.2.1\",\"app_name\":\"myproc\",\"procid\":\"8710\",\"message\":\"%% It's time to "
     "make the do-nuts.\"}\n"},
    {"the RFC's third example",
     "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\" "
     "eventSource=\"Application\" eventID=\"1011\"] " +
         kBom + "An application event log entry...",
     ",\"pri\":165,\"facility\":20,\"severity\":5,\"version\":1,\"timestamp\":\"2003-10-11T22:14:15.003Z\","
     "\"hostname\":\"mymachine.example.com\",\"app_name\":\"evntslog\",\"msgid\":\"ID47\",\"structured_"
     "data\":{"
     "\"exampleSDID@32473\":{\"iut\":\"3\",\"eventSource\":\"Application\",\"eventID\":\"1011\"}},"
     "\"message\":"
     "\"An application event log entry...\"}\n"},
    {"the RFC's fourth example: two elements, no MSG",
     "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 [exampleSDID@32473 iut=\"3\" "
     "eventSource=\"Application\" eventID=\"1011\"][examplePriority@32473 class=\"high\"]",
     ",\"pri\":165,\"facility\":20,\"severity\":5,\"version\":1,\"timestamp\":\"2003-10-11T22:14:15.003Z\","
     "\"hostname\":\"mymachine.example.com\",\"app_name\":\"evntslog\",\"msgid\":\"ID47\",\"structured_"
     "data\":{"
     "\"exampleSDID@32473\":{\"iut\":\"3\",\"eventSource\":\"Application\",\"eventID\":\"1011\"},"
     "\"examplePriority@32473\":{\"class\":\"high\"}}}\n"},
    {"every field -", "<13>1 - - - - - -", ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1}\n"},
    {"every field - and a MSG", "<0>1 - - - - - - link down",
     ",\"pri\":0,\"facility\":0,\"severity\":0,\"version\":1,\"message\":\"link down\"}\n"},
    {"an empty MSG", "<13>1 - - - - - - ",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"\"}\n"},
    {"a BOM alone", "<13>1 - - - - - - " + kBom,
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"\"}\n"},
    {"a BOM only dropped at the start", "<13>1 - - - - - - a" + kBom,
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"a" + kBom + "\"}\n"},
    {"two BOMs: the second stays", "<13>1 - - - - - - " + kBom + kBom,
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"" + kBom + "\"}\n"},
    {"MSG keeps its spaces", "<13>1 - - - - - -   two  spaces  ",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"  two  spaces  \"}\n"},
    {"largest PRI", "<191>1 - h - - - - m",
     ",\"pri\":191,\"facility\":23,\"severity\":7,\"version\":1,\"hostname\":\"h\",\"message\":\"m\"}\n"},
    {"JSON's characters in the fields", "<13>1 - h\"o\\st a\"pp p\\id m\"id - say \"hi\"\\",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"hostname\":\"h\\\"o\\\\st\",\"app_name\":"
     "\"a\\\"pp\",\"procid\":\"p\\\\id\",\"msgid\":\"m\\\"id\",\"message\":\"say \\\"hi\\\"\\\\\"}\n"},
    {"a field that starts with -", "<13>1 - -h -a -p -m - m",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"hostname\":\"-h\",\"app_name\":\"-a\","
     "\"procid\":\"-p\",\"msgid\":\"-m\",\"message\":\"m\"}\n"},
    // MSG bytes: UTF-8 as it came, ill-formed bytes as U+FFFD, controls escaped, NUL kept.
    {"UTF-8 in MSG", "<13>1 - - - - - - caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"caf\xC3\xA9 \xE2\x82\xAC "
     "\xF0\x9F\x98\x80\"}\n"},
    {"ill-formed bytes in MSG",
     "<13>1 - - - - - - a\xFF"
     "b\xC3(\xE2\x82\xED\xA0\x80",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD("
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}\n"},
    {"a BOM then ill-formed bytes", "<13>1 - - - - - - " + kBom + "\xC3",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"\xEF\xBF\xBD\"}\n"},
    {"NUL, tab and LF in MSG", Bytes("<13>1 - - - - - - a\0b\tc\nd"),
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"message\":\"a\\u0000b\\tc\\nd\"}\n"},
    // Each length limit at its bound.
    {"hostname of 255", "<13>1 - " + Repeat('h', 255) + " - - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"hostname\":\"" + Repeat('h', 255) + "\"}\n"},
    {"app_name of 48", "<13>1 - - " + Repeat('a', 48) + " - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"app_name\":\"" + Repeat('a', 48) + "\"}\n"},
    {"procid of 128", "<13>1 - - - " + Repeat('p', 128) + " - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"procid\":\"" + Repeat('p', 128) + "\"}\n"},
    {"msgid of 32", "<13>1 - - - - " + Repeat('m', 32) + " -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"msgid\":\"" + Repeat('m', 32) + "\"}\n"},
    {"SD-ID of 32", "<13>1 - - - - - [" + Repeat('i', 32) + "]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"" + Repeat('i', 32) +
         "\":{}}}\n"},
    {"PARAM-NAME of 32", "<13>1 - - - - - [i " + Repeat('n', 32) + "=\"v\"]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"i\":{\"" +
         Repeat('n', 32) + "\":\"v\"}}}\n"},
    {"printable ASCII at both ends", "<13>1 - !~ ~! - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"hostname\":\"!~\",\"app_name\":\"~!\"}\n"},
    // Dates and times at their edges.
    {"29 February of a leap year", "<13>1 2004-02-29T00:00:00Z - - - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"timestamp\":\"2004-02-29T00:00:00Z\"}\n"},
    {"29 February of a 400th year", "<13>1 2000-02-29T23:59:59Z - - - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"timestamp\":\"2000-02-29T23:59:59Z\"}\n"},
    {"last day of the year, six fraction digits", "<13>1 9999-12-31T23:59:59.999999Z - - - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"timestamp\":\"9999-12-31T23:59:59.999999Z\"}"
     "\n"},
    {"year 0000, one fraction digit", "<13>1 0000-01-01T00:00:00.0Z - - - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"timestamp\":\"0000-01-01T00:00:00.0Z\"}\n"},
    {"30 April, offset +23:59", "<13>1 2003-04-30T12:00:00+23:59 - - - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"timestamp\":\"2003-04-30T12:00:00+23:59\"}"
     "\n"},
    {"offset -00:00", "<13>1 2003-10-11T22:14:15-00:00 - - - - -",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"timestamp\":\"2003-10-11T22:14:15-00:00\"}"
     "\n"},
    // Structured data.
    {"several elements, an element without parameters", "<13>1 - - - - - [a x=\"1\"][b][c y=\"2\" z=\"3\"] m",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"a\":{\"x\":\"1\"},\"b\":"
     "{},"
     "\"c\":{\"y\":\"2\",\"z\":\"3\"}},\"message\":\"m\"}\n"},
    {"escapes undone in values, other backslashes kept",
     "<13>1 - - - - - [e q=\"say \\\"hi\\\"\" b=\"a\\\\b\" k=\"[x\\]\" o=\"\\n\\t\\x\" t=\"ends\\\\\"]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"e\":{\"q\":\"say "
     "\\\"hi\\\"\",\"b\":\"a\\\\b\",\"k\":\"[x]\",\"o\":\"\\\\n\\\\t\\\\x\",\"t\":\"ends\\\\\"}}}\n"},
    {"empty value, unescaped ] in a value, = in a value", "<13>1 - - - - - [e a=\"\" b=\"x]y\" c=\"k=v\"]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"e\":{\"a\":\"\",\"b\":"
     "\"x]y\","
     "\"c\":\"k=v\"}}}\n"},
    {"a name repeated in an element: its values in order, at its first place",
     "<13>1 - - - - - [e a=\"1\" b=\"x\" a=\"2\" c=\"y\" a=\"3\"][f a=\"only\"]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"e\":{\"a\":[\"1\",\"2\","
     "\"3\"],"
     "\"b\":\"x\",\"c\":\"y\"},\"f\":{\"a\":\"only\"}}}\n"},
    {"the same name in two elements is no repeat", "<13>1 - - - - - [e a=\"1\"][f a=\"2\"]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"e\":{\"a\":\"1\"},\"f\":"
     "{\"a\":"
     "\"2\"}}}\n"},
    {"UTF-8 and ill-formed bytes in values", "<13>1 - - - - - [e u=\"caf\xC3\xA9\" i=\"a\xFF\xC3\"]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"e\":{\"u\":"
     "\"caf\xC3\xA9\","
     "\"i\":\"a\xEF\xBF\xBD\xEF\xBF\xBD\"}}}\n"},
    {"NUL, LF and JSON's characters in a value", Bytes("<13>1 - - - - - [e v=\"a\0b\nc\\\\d/\"]"),
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"e\":{\"v\":"
     "\"a\\u0000b\\nc\\\\d/"
     "\"}}}\n"},
    {"an SD-ID and name with a backslash", "<13>1 - - - - - [a\\b c\\d=\"v\"]",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"structured_data\":{\"a\\\\b\":{\"c\\\\d\":"
     "\"v\"}}}\n"},
    {"logger's time-quality element",
     "<13>1 2026-12-13T11:09:12.966373+00:00 vm root - - [timeQuality tzKnown=\"1\" isSynced=\"0\"] link "
     "down",
     ",\"pri\":13,\"facility\":1,\"severity\":5,\"version\":1,\"timestamp\":\"2026-12-13T11:09:12.966373+00:"
     "00\","
     "\"hostname\":\"vm\",\"app_name\":\"root\",\"structured_data\":{\"timeQuality\":{\"tzKnown\":\"1\","
     "\"isSynced\":\"0\"}},\"message\":\"link down\"}\n"},
};

// Fields sent as '-' are left out of the record, and facility and severity are PRI / 8 and PRI %
// 8: 165 gives 20 and 5, 191 gives 23 and 7.
TEST(ReceivedRecords, Rfc5424WholeAndSplitAtEveryByte) {
    for (const Row& row : kRfc5424Rows) {
        EXPECT_EQ(RecordOverTcp(row.wire, RecordFormat::JsonLines), kJsonHead + row.json) << row.name;
    }
}

// The RFC 3164 record of a message: its whole text after the PRI is the message (the decoder finds no
// header in these).
std::string WholeText(const std::string& pri, const std::string& text) {
    // pri is the PRI's members, or empty when there is none; text must already be JSON-escaped.
    // Example: WholeText(kPri13, "1") ends in ',"message":"1"}' and a newline, with no version
    // member.
    return pri + ",\"message\":\"" + text + "\"}\n";
}

// 13 / 8 is facility 1 and 13 % 8 is severity 5.
const std::string kPri13 = ",\"pri\":13,\"facility\":1,\"severity\":5";

// Messages that start "1 " but break the grammar: they go to the decoder whole, and keep their text.
const Row kNotRfc5424Rows[] = {
    {"hostname of 256", "<13>1 - " + Repeat('h', 256) + " - - - -",
     WholeText(kPri13, "1 - " + Repeat('h', 256) + " - - - -")},
    {"app_name of 49", "<13>1 - - " + Repeat('a', 49) + " - - -",
     WholeText(kPri13, "1 - - " + Repeat('a', 49) + " - - -")},
    {"procid of 129", "<13>1 - - - " + Repeat('p', 129) + " - -",
     WholeText(kPri13, "1 - - - " + Repeat('p', 129) + " - -")},
    {"msgid of 33", "<13>1 - - - - " + Repeat('m', 33) + " -",
     WholeText(kPri13, "1 - - - - " + Repeat('m', 33) + " -")},
    {"SD-ID of 33", "<13>1 - - - - - [" + Repeat('i', 33) + "]",
     WholeText(kPri13, "1 - - - - - [" + Repeat('i', 33) + "]")},
    {"PARAM-NAME of 33", "<13>1 - - - - - [i " + Repeat('n', 33) + "=\"v\"]",
     WholeText(kPri13, "1 - - - - - [i " + Repeat('n', 33) + "=\\\"v\\\"]")},
    {"29 February of a common year", "<13>1 2003-02-29T00:00:00Z - - - - -",
     WholeText(kPri13, "1 2003-02-29T00:00:00Z - - - - -")},
    {"29 February of a 100th year", "<13>1 1900-02-29T00:00:00Z - - - - -",
     WholeText(kPri13, "1 1900-02-29T00:00:00Z - - - - -")},
    {"31 April", "<13>1 2003-04-31T00:00:00Z - - - - -",
     WholeText(kPri13, "1 2003-04-31T00:00:00Z - - - - -")},
    {"second 60 (no leap seconds)", "<13>1 2016-12-31T23:59:60Z - - - - -",
     WholeText(kPri13, "1 2016-12-31T23:59:60Z - - - - -")},
    {"hour 24", "<13>1 2003-10-11T24:00:00Z - - - - -",
     WholeText(kPri13, "1 2003-10-11T24:00:00Z - - - - -")},
    {"minute 60", "<13>1 2003-10-11T22:60:00Z - - - - -",
     WholeText(kPri13, "1 2003-10-11T22:60:00Z - - - - -")},
    {"month 13", "<13>1 2003-13-11T22:14:15Z - - - - -",
     WholeText(kPri13, "1 2003-13-11T22:14:15Z - - - - -")},
    {"month 00", "<13>1 2003-00-11T22:14:15Z - - - - -",
     WholeText(kPri13, "1 2003-00-11T22:14:15Z - - - - -")},
    {"day 00", "<13>1 2003-10-00T22:14:15Z - - - - -", WholeText(kPri13, "1 2003-10-00T22:14:15Z - - - - -")},
    {"seven fraction digits", "<13>1 2003-10-11T22:14:15.1234567Z - - - - -",
     WholeText(kPri13, "1 2003-10-11T22:14:15.1234567Z - - - - -")},
    {"a point without digits", "<13>1 2003-10-11T22:14:15.Z - - - - -",
     WholeText(kPri13, "1 2003-10-11T22:14:15.Z - - - - -")},
    {"no offset", "<13>1 2003-10-11T22:14:15 - - - - -",
     WholeText(kPri13, "1 2003-10-11T22:14:15 - - - - -")},
    {"offset +24:00", "<13>1 2003-10-11T22:14:15+24:00 - - - - -",
     WholeText(kPri13, "1 2003-10-11T22:14:15+24:00 - - - - -")},
    {"offset +05:60", "<13>1 2003-10-11T22:14:15+05:60 - - - - -",
     WholeText(kPri13, "1 2003-10-11T22:14:15+05:60 - - - - -")},
    {"offset without its colon", "<13>1 2003-10-11T22:14:15+0500 - - - - -",
     WholeText(kPri13, "1 2003-10-11T22:14:15+0500 - - - - -")},
    {"lower-case t and z", "<13>1 2003-10-11t22:14:15z - - - - -",
     WholeText(kPri13, "1 2003-10-11t22:14:15z - - - - -")},
    {"a date alone", "<13>1 2003-10-11 - - - - -", WholeText(kPri13, "1 2003-10-11 - - - - -")},
    {"an RFC 3164 timestamp", "<13>1 Oct 11 22:14:15 h m", WholeText(kPri13, "1 Oct 11 22:14:15 h m")},
    {"a repeated SD-ID", "<13>1 - - - - - [e a=\"1\"][f][e b=\"2\"] m",
     WholeText(kPri13, "1 - - - - - [e a=\\\"1\\\"][f][e b=\\\"2\\\"] m")},
    {"structured data missing", "<13>1 - - - - -", WholeText(kPri13, "1 - - - - -")},
    {"a space and nothing where the structured data goes", "<13>1 - - - - - ",
     WholeText(kPri13, "1 - - - - - ")},
    {"two spaces between fields", "<13>1 -  - - - - -", WholeText(kPri13, "1 -  - - - - -")},
    {"MSG not after a space", "<13>1 - - - - - -m", WholeText(kPri13, "1 - - - - - -m")},
    {"MSG not after a space, after an element", "<13>1 - - - - - [e]m",
     WholeText(kPri13, "1 - - - - - [e]m")},
    {"an element not closed", "<13>1 - - - - - [e a=\"1\"", WholeText(kPri13, "1 - - - - - [e a=\\\"1\\\"")},
    {"a value not closed", "<13>1 - - - - - [e a=\"1]", WholeText(kPri13, "1 - - - - - [e a=\\\"1]")},
    {"a value without quotes", "<13>1 - - - - - [e a=1]", WholeText(kPri13, "1 - - - - - [e a=1]")},
    {"a space before ]", "<13>1 - - - - - [e a=\"1\" ]", WholeText(kPri13, "1 - - - - - [e a=\\\"1\\\" ]")},
    {"two spaces between parameters", "<13>1 - - - - - [e a=\"1\"  b=\"2\"]",
     WholeText(kPri13, "1 - - - - - [e a=\\\"1\\\"  b=\\\"2\\\"]")},
    {"no space between parameters", "<13>1 - - - - - [e a=\"1\"b=\"2\"]",
     WholeText(kPri13, "1 - - - - - [e a=\\\"1\\\"b=\\\"2\\\"]")},
    {"an empty SD-ID", "<13>1 - - - - - []", WholeText(kPri13, "1 - - - - - []")},
    {"an empty PARAM-NAME", "<13>1 - - - - - [e =\"1\"]", WholeText(kPri13, "1 - - - - - [e =\\\"1\\\"]")},
    {"a quote in an SD-ID", "<13>1 - - - - - [e\"]", WholeText(kPri13, "1 - - - - - [e\\\"]")},
    {"an = in an SD-ID", "<13>1 - - - - - [e=x]", WholeText(kPri13, "1 - - - - - [e=x]")},
    {"structured data that is neither - nor [", "<13>1 - - - - - x", WholeText(kPri13, "1 - - - - - x")},
    {"UTF-8 in a hostname", "<13>1 - caf\xC3\xA9 - - - -", WholeText(kPri13, "1 - caf\xC3\xA9 - - - -")},
    {"a tab in an app_name", "<13>1 - - a\tb - - -", WholeText(kPri13, "1 - - a\\tb - - -")},
    {"DEL in a msgid", "<13>1 - - - - m\x7F -", WholeText(kPri13, "1 - - - - m\x7F -")},
    {"a NUL in a procid", Bytes("<13>1 - - - p\0 - -"), WholeText(kPri13, "1 - - - p#000 - -")},
    {"version 2", "<13>2 - - - - - -", WholeText(kPri13, "2 - - - - - -")},
    {"version 10", "<13>10 - - - - - -", WholeText(kPri13, "10 - - - - - -")},
    {"1 without a space", "<13>1", WholeText(kPri13, "1")},
    {"1 and a space alone", "<13>1 ", WholeText(kPri13, "1 ")},
    {"no PRI", "1 - - - - - -", WholeText("", "1 - - - - - -")},
    {"a PRI of 192 is no PRI", "<192>1 - - - - - -", WholeText("", "<192>1 - - - - - -")},
};

TEST(ReceivedRecords, NotRfc5424GoesToTheDecoderWhole) {
    for (const Row& row : kNotRfc5424Rows) {
        EXPECT_EQ(RecordOverTcp(row.wire, RecordFormat::JsonLines), kJsonHead + row.json) << row.name;
    }
}

// RFC 3164 messages: the decoder's fields, and the whole text where it writes no message.
const Row kRfc3164Rows[] = {
    {"a whole header", "<34>Oct 11 22:14:15 mymachine su: 'su root' failed",
     ",\"pri\":34,\"facility\":4,\"severity\":2,\"timestamp\":\"Oct 11 22:14:15\",\"hostname\":\"mymachine\","
     "\"message\":\"su: 'su root' failed\"}\n"},
    {"no timestamp, as many devices send", "<13>link down on port 7",
     WholeText(kPri13, "link down on port 7")},
    {"a timestamp and a host name alone", "<13>Oct 11 22:14:15 gate01",
     kPri13 + ",\"timestamp\":\"Oct 11 22:14:15\",\"message\":\"Oct 11 22:14:15 gate01\"}\n"},
    {"a NUL in the message", Bytes("<13>Oct 11 22:14:15 gate01 before\0after"),
     kPri13 +
         ",\"timestamp\":\"Oct 11 22:14:15\",\"hostname\":\"gate01\",\"message\":\"before#000after\"}\n"},
    {"a NUL in the host name", Bytes("<13>Oct 11 22:14:15 h\0i m"),
     kPri13 + ",\"timestamp\":\"Oct 11 22:14:15\",\"hostname\":\"h#000i\",\"message\":\"m\"}\n"},
    {"NULs without a header", Bytes("<13>\0a\0\0"), WholeText(kPri13, "#000a#000#000")},
    {"the PRI alone", "<13>", WholeText(kPri13, "")},
    {"no PRI, no header", "just text", WholeText("", "just text")},
    {"no PRI, a header", "Oct 11 22:14:15 h m",
     ",\"timestamp\":\"Oct 11 22:14:15\",\"hostname\":\"h\",\"message\":\"m\"}\n"},
    {"ill-formed bytes without a header",
     "<13>a\xFF"
     "b\xC3",
     WholeText(kPri13, "a\xEF\xBF\xBD"
                       "b\xEF\xBF\xBD")},
    {"controls without a header", "<13>a\tb\\c\x01", WholeText(kPri13, "a\\tb\\\\c\\u0001")},
};

// The decoder's fields appear when it finds a header; where it writes no message, as for a
// timestamp and host name alone, the whole text after the PRI becomes the message.
TEST(ReceivedRecords, Rfc3164KeepsTheWholeText) {
    for (const Row& row : kRfc3164Rows) {
        EXPECT_EQ(RecordOverTcp(row.wire, RecordFormat::JsonLines), kJsonHead + row.json) << row.name;
    }
}

// --max-message cuts a message before it is read: a cut RFC 5424 message keeps the fields that came
// whole (the space after them arrived) and the rest is its message.
TEST(ReceivedRecords, CutRfc5424Messages) {
    // The RFC's third example with one parameter fewer and a shorter MSG.
    const std::string third = "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 "
                              "[exampleSDID@32473 iut=\"3\" eventSource=\"Application\"] " +
                              kBom + "An application event";
    const std::string head = ",\"pri\":165,\"facility\":20,\"severity\":5,\"version\":1";
    const std::string fields =
        head + ",\"timestamp\":\"2003-10-11T22:14:15.003Z\",\"hostname\":\"mymachine.example.com\","
               "\"app_name\":\"evntslog\",\"msgid\":\"ID47\"";
    const std::string sd = ",\"structured_data\":{\"exampleSDID@32473\":{\"iut\":\"3\",\"eventSource\":"
                           "\"Application\"}}";
    // sdAt is where '[' opens the structured data and msgAt where the BOM begins; the cuts below
    // are counted from them.
    const size_t sdAt = third.find('[');
    const size_t msgAt = third.find(kBom);
    // Each cut is a --max-message size. msgAt + 5 keeps the three BOM bytes and 'An', so the
    // message is 'An'; msgAt + 2 keeps part of the BOM and the message is empty; msgAt - 1 ends
    // right after ']' without the space, so the structured data is not yet whole and is the
    // message instead. A field with no space after it likewise becomes the message.
    const struct {
        const char* name;
        size_t cut; // --max-message
        std::string json;
    } cases[] = {
        {"in the MSG", msgAt + 5, fields + sd + ",\"message\":\"An\",\"truncated\":true}\n"},
        {"in the BOM", msgAt + 2, fields + sd + ",\"message\":\"\",\"truncated\":true}\n"},
        {"after the space before the MSG", msgAt, fields + sd + ",\"message\":\"\",\"truncated\":true}\n"},
        {"right after the structured data", msgAt - 1,
         fields + ",\"message\":\"" + "[exampleSDID@32473 iut=\\\"3\\\" eventSource=\\\"Application\\\"]" +
             "\",\"truncated\":true}\n"},
        {"in a value", sdAt + 25,
         fields + ",\"message\":\"[exampleSDID@32473 iut=\\\"3\",\"truncated\":true}\n"},
        {"in an SD-ID", sdAt + 3, fields + ",\"message\":\"[ex\",\"truncated\":true}\n"},
        {"where the structured data begins", sdAt, fields + ",\"message\":\"\",\"truncated\":true}\n"},
        {"in the hostname", third.find("mymachine") + 6,
         head + ",\"timestamp\":\"2003-10-11T22:14:15.003Z\",\"message\":\"mymach\",\"truncated\":true}\n"},
        {"right after the hostname", third.find("mymachine") + 21,
         head + ",\"timestamp\":\"2003-10-11T22:14:15.003Z\",\"message\":\"mymachine.example.com\","
                "\"truncated\":"
                "true}\n"},
        {"in the timestamp", third.find("2003") + 10,
         head + ",\"message\":\"2003-10-11\",\"truncated\":true}\n"},
        {"right after the version", 7, head + ",\"message\":\"\",\"truncated\":true}\n"},
        // Without the space after the version nothing says RFC 5424.
        {"in the version", 6,
         ",\"pri\":165,\"facility\":20,\"severity\":5,\"message\":\"1\",\"truncated\":true}\n"},
    };
    // Cut 7 keeps exactly '<165>1 ', five bytes of PRI then the version and its space, so the
    // version is read and nothing more; cut 6 stops at '1', which the decoder then keeps as the
    // message.
    for (const auto& c : cases) {
        EXPECT_EQ(RecordOverTcp(third, RecordFormat::JsonLines, c.cut), kJsonHead + c.json) << c.name;
    }
    // What came before the cut breaks the grammar: the decoder has it, whole as it came.
    EXPECT_EQ(RecordOverTcp("<13>1 - h\x01st name", RecordFormat::JsonLines, 12),
              kJsonHead + kPri13 + ",\"message\":\"1 - h\\u0001st\",\"truncated\":true}\n");
    // 28 bytes end at '[e a="1"][e ', where the SD-ID 'e' already repeats, so the grammar is
    // broken and the decoder gets the text whole.
    EXPECT_EQ(RecordOverTcp("<13>1 - - - - - [e a=\"1\"][e b", RecordFormat::JsonLines, 28),
              kJsonHead + kPri13 + ",\"message\":\"1 - - - - - [e a=\\\"1\\\"][e \",\"truncated\":true}\n");
}

// Many names: a repeat among elements is found, and repeated names gather, however many there are.
TEST(ReceivedRecords, ManyElementsAndParameters) {
    // Forty empty elements from id39 down to id0, so the ids arrive out of sorted order and the
    // record keeps the sending order.
    std::string wire = "<13>1 - - - - - ";
    std::string json = kJsonHead + kPri13 + ",\"version\":1,\"structured_data\":{";
    for (int i = 0; i < 40; ++i) {
        wire += "[id" + std::to_string(39 - i) + "]";
        json += std::string(i > 0 ? "," : "") + "\"id" + std::to_string(39 - i) + "\":{}";
    }
    std::string element = "[many";
    std::string members;
    // One element 'many' with 100 parameters over 30 names: parameter i is named n(i % 30) and has
    // value i.
    for (int i = 0; i < 100; ++i) {
        element += " n" + std::to_string(i % 30) + "=\"" + std::to_string(i) + "\"";
    }
    // Each name once, at its first place, with its values in sending order: n0 gets 0, 30, 60 and
    // 90, n29 only 29, 59 and 89, as 119 is past 99.
    for (int name = 0; name < 30; ++name) {
        members += std::string(name > 0 ? "," : "") + "\"n" + std::to_string(name) + "\":[";
        for (int i = name; i < 100; i += 30) {
            members += std::string(i > name ? "," : "") + "\"" + std::to_string(i) + "\"";
        }
        members += "]";
    }
    wire += element + "]";
    json += ",\"many\":{" + members + "}}}\n";
    // Split at every byte takes long for this size: whole only.
    std::vector<FramedMessage> one = {{wire.data(), wire.size(), false}};
    EXPECT_EQ(Records(one, RecordFormat::JsonLines), json);

    // A second [id17] repeats an SD-ID among 41 elements, which breaks the grammar: the record
    // takes the RFC 3164 form with the text after '<13>', substr(4), as its message.
    const std::string repeated = wire + "[id17]";
    one = {{repeated.data(), repeated.size(), false}};
    EXPECT_EQ(Records(one, RecordFormat::JsonLines),
              kJsonHead + WholeText(kPri13, JsonText(repeated.substr(4))));
}

// TSV: the nine columns, then version, app_name, procid, msgid and the structured data as sent.
TEST(ReceivedRecords, TsvColumns) {
    // After received and from come pri, facility, severity, timestamp, hostname, message and
    // truncated, then the five RFC 5424 columns; an RFC 3164 record leaves all five empty.
    const std::string head = "2026-12-13T01:02:03.123456Z\ttcp 127.0.0.1:41234\t";
    // The structured data column keeps the text as sent with TSV escaping over it, so its two
    // backslashes come out as four and the tab in MSG as \t; '-' fields and an empty MSG both give
    // empty columns.
    const Row rows[] = {
        {"RFC 5424",
         "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog 77 ID47 [exampleSDID@32473 "
         "iut=\"3\" "
         "eventSource=\"App\\\\lication\"][b] An\tentry",
         "165\t20\t5\t2003-10-11T22:14:15.003Z\tmymachine.example.com\tAn\\tentry\t\t1\tevntslog\t77\tID47\t"
         "[exampleSDID@32473 iut=\"3\" eventSource=\"App\\\\\\\\lication\"][b]\n"},
        {"RFC 5424, every field -", "<13>1 - - - - - -", "13\t1\t5\t\t\t\t\t1\t\t\t\t\n"},
        {"RFC 5424, an empty MSG", "<13>1 - - - - - - ", "13\t1\t5\t\t\t\t\t1\t\t\t\t\n"},
        {"RFC 3164", "<34>Oct 11 22:14:15 mymachine su: failed",
         "34\t4\t2\tOct 11 22:14:15\tmymachine\tsu: failed\t\t\t\t\t\t\n"},
        {"RFC 3164 without a header", Bytes("<13>a\0b"), "13\t1\t5\t\t\ta#000b\t\t\t\t\t\t\n"},
        {"no PRI", "x", "\t\t\t\t\tx\t\t\t\t\t\t\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RecordOverTcp(row.wire, RecordFormat::Tsv), head + row.json) << row.name;
    }
    // 15 bytes keep '<13>1 - host - ': the hostname arrived whole, the message is empty, and the
    // truncated column holds 1 before the version's 1.
    EXPECT_EQ(RecordOverTcp("<13>1 - host - - - - cut here", RecordFormat::Tsv, 15),
              head + "13\t1\t5\t\thost\t\t1\t1\t\t\t\t\n");
}

// Two messages read as RFC 5424, one RFC 3164 with a header, and four without one: '<13>no
// header', 'no PRI', the repeated SD-ID in '[e][e]', and '1 - - - - - -' with no PRI.
TEST(ReceivedRecords, FormatsCounted) {
    const std::string texts[] = {
        "<13>1 - - - - - - a",    "<13>Oct 11 22:14:15 h m", "<13>no header", "no PRI",
        "<13>1 - - - - - [e][e]", "<13>1 - - - - - -",       "1 - - - - - -"};
    std::vector<FramedMessage> messages;
    for (const std::string& text : texts) {
        messages.push_back({text.data(), text.size(), false});
    }
    FormatCounts formats;
    const std::string records = Records(messages, RecordFormat::JsonLines, &formats);
    EXPECT_EQ(formats.rfc5424, 2u);
    EXPECT_EQ(formats.rfc3164, 1u);
    EXPECT_EQ(formats.rfc3164WithoutHeader, 4u);
    // Seven newlines: one record for each message, whichever reader took it.
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 7);
}

} // namespace
