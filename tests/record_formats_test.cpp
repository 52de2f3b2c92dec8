// The tool's output records: which members appear, and how field text is escaped in each format.
#include "host/records/record_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each pointer stands for one decoded field, and nullptr means the field was not decoded. In JSON
// that member is left out; in TSV its column stays empty, so a row always has four columns: line,
// timestamp, hostname, message.
struct Case {
    const char* name;
    uint64_t line;
    const Utf16String* timestamp;
    const Utf16String* hostName;
    const Utf16String* message;
    std::string json;
    std::string tsv;
};

// These live at namespace scope because the cases keep pointers to them. kEmpty is a present but
// empty string, unlike nullptr, so the message member is still written.
const Utf16String kTimestamp = OLESTR("Oct 11 22:14:15");
const Utf16String kHost = OLESTR("gate01");
const Utf16String kEmpty;

// Checks which members each format writes for the same line number and fields. The expectations
// show that JSON drops absent fields while TSV keeps their tab-separated places.
TEST(RecordFormats, MembersAndFields) {
    const Utf16String message = OLESTR("link down");
    // The two timestamp cases show that only the present members are written, in the fixed order
    // timestamp, hostname, message. The UINT64_MAX case checks that all 20 digits come out with no
    // sign or wrap.
    const Case cases[] = {
        {"nothing decoded", 1, nullptr, nullptr, nullptr, "{\"line\":1}\n", "1\t\t\t\n"},
        {"timestamp only", 7, &kTimestamp, nullptr, nullptr,
         "{\"line\":7,\"timestamp\":\"Oct 11 22:14:15\"}\n", "7\tOct 11 22:14:15\t\t\n"},
        {"all three", 12, &kTimestamp, &kHost, &message,
         "{\"line\":12,\"timestamp\":\"Oct 11 22:14:15\",\"hostname\":\"gate01\",\"message\":\"link "
         "down\"}\n",
         "12\tOct 11 22:14:15\tgate01\tlink down\n"},
        {"empty message is still written", 3, &kTimestamp, &kHost, &kEmpty,
         "{\"line\":3,\"timestamp\":\"Oct 11 22:14:15\",\"hostname\":\"gate01\",\"message\":\"\"}\n",
         "3\tOct 11 22:14:15\tgate01\t\n"},
        {"largest line number", UINT64_MAX, nullptr, nullptr, nullptr, "{\"line\":18446744073709551615}\n",
         "18446744073709551615\t\t\t\n"},
        // Digits that fit in 32 bits are taken apart, those above them before.
        {"largest 32-bit line number", UINT32_MAX, nullptr, nullptr, nullptr, "{\"line\":4294967295}\n",
         "4294967295\t\t\t\n"},
        {"one above it", uint64_t(UINT32_MAX) + 1, nullptr, nullptr, nullptr, "{\"line\":4294967296}\n",
         "4294967296\t\t\t\n"},
        {"ten times it", uint64_t(UINT32_MAX) * 10, nullptr, nullptr, nullptr, "{\"line\":42949672950}\n",
         "42949672950\t\t\t\n"},
    };
    for (const Case& c : cases) {
        // DecodedFields is built positionally in the order timestamp, hostName, message, matching
        // the Case members.
        const DecodedFields fields{c.timestamp, c.hostName, c.message};
        std::string json, tsv;
        // AppendRecord picks the writer from the RecordFormat value, so both formats are checked
        // from one set of fields.
        AppendRecord(RecordFormat::JsonLines, c.line, fields, &json);
        AppendRecord(RecordFormat::Tsv, c.line, fields, &tsv);
        EXPECT_EQ(json, c.json) << c.name;
        EXPECT_EQ(tsv, c.tsv) << c.name;
    }
}

// text is the message field as UTF-16 units. json and tsv are only the escaped form of that text,
// without the surrounding record.
struct EscapeCase {
    const char* name;
    Utf16String text;
    std::string json;
    std::string tsv;
};

TEST(RecordFormats, FieldTextEscaping) {
    const EscapeCase cases[] = {
        {"quote and backslash", OLESTR("say \"hi\" C:\\x"), "say \\\"hi\\\" C:\\\\x", "say \"hi\" C:\\\\x"},
        {"line ends", OLESTR("a\nb\rc"), "a\\nb\\rc", "a\\nb\\rc"},
        {"tab", OLESTR("a\tb"), "a\\tb", "a\\tb"},
        {"backspace and form feed", OLESTR("\b\f"), "\\b\\f", "\\x08\\x0c"},
        {"NUL", Utf16String{'a', 0, 'b'}, "a\\u0000b", "a\\x00b"},
        {"other controls", Utf16String{0x01, 0x1B, 0x1F}, "\\u0001\\u001b\\u001f", "\\x01\\x1b\\x1f"},
        {"DEL", Utf16String{0x7F}, "\x7F", "\\x7f"},
        {"space and slash stay", OLESTR(" /"), " /", " /"},
        {"two-byte UTF-8", Utf16String{0xE9}, "\xC3\xA9", "\xC3\xA9"},
        {"three-byte UTF-8", Utf16String{0x20AC}, "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"surrogate pair", Utf16String{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", Utf16String{0xD83D, 'x'}, "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},
        {"high surrogate at the end", Utf16String{'x', 0xD83D}, "x\xEF\xBF\xBD", "x\xEF\xBF\xBD"},
        {"lone low surrogate", Utf16String{0xDE00}, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"reversed pair", Utf16String{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const EscapeCase& c : cases) {
        const DecodedFields fields{nullptr, nullptr, &c.text};
        std::string json, tsv;
        AppendJsonRecord(5, fields, &json);
        AppendTsvRecord(5, fields, &tsv);
        EXPECT_EQ(json, "{\"line\":5,\"message\":\"" + c.json + "\"}\n") << c.name;
        EXPECT_EQ(tsv, "5\t\t\t" + c.tsv + "\n") << c.name;
    }
}

// Field text is written in blocks, plain ASCII 8 units at a time: one character of each kind at many
// places of fields of many lengths, the ends of the groups and of the blocks included.
TEST(RecordFormats, EscapesAtEveryPlace) {
    // One replacement of each kind of unit that leaves the plain path. U+8000 checks that a unit
    // with its top bit set is taken as unsigned, not as a negative value that would pass as ASCII.
    const EscapeCase kinds[] = {
        {"quote", OLESTR("\""), "\\\"", "\""},
        {"backslash", OLESTR("\\"), "\\\\", "\\\\"},
        {"control", Utf16String{0x01}, "\\u0001", "\\x01"},
        {"NUL", Utf16String{0}, "\\u0000", "\\x00"},
        {"DEL", Utf16String{0x7F}, "\x7F", "\\x7f"},
        {"U+0080", Utf16String{0x80}, "\xC2\x80", "\xC2\x80"},
        {"U+8000, negative as a signed unit", Utf16String{0x8000}, "\xE8\x80\x80", "\xE8\x80\x80"},
        {"U+FFFF", Utf16String{0xFFFF}, "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"surrogate pair", Utf16String{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"lone surrogate", Utf16String{0xDE00}, "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    // Plain runs are copied 16 and 8 units at a time, within blocks of 1024 bytes: every place of the
    // short texts, and the edges of groups and blocks in the long ones.
    std::vector<size_t> lengths;
    // Every length up to 40 covers each offset inside a group of 16 or 8 several times over,
    // including texts shorter than one group.
    for (size_t length = 1; length <= 40; ++length) {
        lengths.push_back(length);
    }
    // 1017 and 1031 sit 7 units either side of 1024, and 3000 spans several blocks.
    for (const size_t length : {size_t(1000), size_t(1017), size_t(1024), size_t(1031), size_t(3000)}) {
        lengths.push_back(length);
    }
    for (const size_t length : lengths) {
        std::vector<size_t> places;
        // Every place up to 40 is tried, which is every place for the short lengths.
        for (size_t place = 0; place < length && place <= 40; ++place) {
            places.push_back(place);
        }
        // These add the middle and last places, plus the places near the block edge. A place may
        // repeat one already listed, and places at or past the length are skipped below.
        for (const size_t place :
             {length / 2, length - 1, size_t(1000), size_t(1008), size_t(1015), size_t(1016), size_t(1023)}) {
            places.push_back(place);
        }
        for (const EscapeCase& kind : kinds) {
            for (const size_t place : places) {
                // For example, place 1000 in a text of length 40 falls outside it and is skipped.
                if (place >= length) {
                    continue;
                }
                // The surrogate pair replaces one 'a' with two units, so the text grows by one.
                // The expectation is therefore built from the before and after runs rather than
                // from the length.
                Utf16String text(length, OLECHAR('a'));
                text.replace(place, 1, kind.text);
                const std::string before(place, 'a');
                const std::string after(length - place - 1, 'a');
                const DecodedFields fields{nullptr, nullptr, &text};
                std::string json, tsv;
                AppendJsonRecord(1, fields, &json);
                AppendTsvRecord(1, fields, &tsv);
                // ASSERT_EQ ends the test at the first mismatch, so a fault in the block code
                // reports once instead of for thousands of combinations.
                ASSERT_EQ(json, "{\"line\":1,\"message\":\"" + before + kind.json + after + "\"}\n")
                    << kind.name << " at " << place << " of " << length;
                ASSERT_EQ(tsv, "1\t\t\t" + before + kind.tsv + after + "\n")
                    << kind.name << " at " << place << " of " << length;
            }
        }
    }
}

// Received text is written from its UTF-8 bytes, plain ASCII 16 bytes at a time: one byte sequence of
// each kind at many places of texts of many lengths, the ends of the groups and of the blocks included.
TEST(RecordFormats, ReceivedTextEscapesAtEveryPlace) {
    // These kinds are raw bytes of received text, not UTF-16 units. A NUL byte becomes the text
    // #000 in both formats. Each byte of an invalid or surrogate-encoding sequence that cannot
    // start a character becomes U+FFFD: ED A0 80 gives three of them, while the cut-short E2 82
    // gives one.
    const struct {
        const char* name;
        std::string bytes;
        std::string json;
        std::string tsv;
    } kinds[] = {
        {"quote", "\"", "\\\"", "\""},
        {"backslash", "\\", "\\\\", "\\\\"},
        {"control", "\x01", "\\u0001", "\\x01"},
        {"NUL, as the decoder was handed it", std::string(1, '\0'), "#000", "#000"},
        {"DEL", "\x7F", "\x7F", "\\x7f"},
        {"two-byte UTF-8", "\xC2\x80", "\xC2\x80", "\xC2\x80"},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a byte that starts nothing", "\xFF", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"a sequence cut short", "\xE2\x82", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"an encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    std::vector<size_t> lengths;
    for (size_t length = 1; length <= 40; ++length) {
        lengths.push_back(length);
    }
    for (const size_t length : {size_t(1000), size_t(1017), size_t(1024), size_t(1031), size_t(3000)}) {
        lengths.push_back(length);
    }
    for (const size_t length : lengths) {
        std::vector<size_t> places;
        for (size_t place = 0; place < length && place <= 40; ++place) {
            places.push_back(place);
        }
        // 900 is added here, giving a place well before the first block edge, and 1023 is not
        // used.
        for (const size_t place :
             {length / 2, length - 1, size_t(900), size_t(1000), size_t(1008), size_t(1015), size_t(1016)}) {
            places.push_back(place);
        }
        for (const auto& kind : kinds) {
            for (const size_t place : places) {
                if (place >= length) {
                    continue;
                }
                const std::string before(place, 'a');
                const std::string after(length - place - 1, 'a');
                const std::string text = before + kind.bytes + after;
                // Time 0, PRI -1 and not truncated keep the record to received, from and message,
                // so only the received text varies.
                const ReceivedInfo info{0, "f", -1, false, text};
                // With no decoded fields, the received text itself is written as the message.
                const DecodedFields none{nullptr, nullptr, nullptr};
                std::string json, tsv;
                AppendReceivedRecord(RecordFormat::JsonLines, info, none, &json);
                AppendReceivedRecord(RecordFormat::Tsv, info, none, &tsv);
                ASSERT_EQ(json,
                          "{\"received\":\"1970-01-01T00:00:00.000000Z\",\"from\":\"f\",\"message\":\"" +
                              before + kind.json + after + "\"}\n")
                    << kind.name << " at " << place << " of " << length;
                // The TSV row has six tabs between from and the message, for pri, facility,
                // severity, timestamp and hostname, and six more columns after it.
                ASSERT_EQ(tsv, "1970-01-01T00:00:00.000000Z\tf\t\t\t\t\t\t" + before + kind.tsv + after +
                                   "\t\t\t\t\t\t\n")
                    << kind.name << " at " << place << " of " << length;
            }
        }
    }
}

// The message object is built from raw text, but its message field is never set. The expected JSON
// therefore has no message member, and the raw text is not written.
TEST(RecordFormats, FieldsOfTheMessageObject) {
    SyslogMessage message(OLESTR("raw"));
    message.SetField(SyslogFieldHostName, nullptr);
    message.SetField(SyslogFieldTimestamp, nullptr);
    std::string json;
    AppendJsonRecord(2, FieldsOf(message), &json);
    // A field written as a null string is an empty field, and the key order is fixed.
    EXPECT_EQ(json, "{\"line\":2,\"timestamp\":\"\",\"hostname\":\"\"}\n");
}

struct ReceivedCase {
    const char* name;
    ReceivedInfo info;
    DecodedFields fields;
    std::string json;
    std::string tsv;
};

// Checks whole received records. The case list shows that facility is PRI / 8 and severity is PRI
// % 8. For example, 34 gives 4 and 2, 13 gives 1 and 5, and 191 gives 23 and 7. A PRI of 0 still
// writes all three members, while -1 omits them.
TEST(RecordFormats, ReceivedRecords) {
    // 2026-12-13T01:02:03.123456Z
    const int64_t kReceived = 1797123723123456;
    const Utf16String timestamp = OLESTR("Oct 11 22:14:15");
    const Utf16String host = OLESTR("mymachine");
    const Utf16String message = OLESTR("su: 'su root' failed");
    const Utf16String escaped = Utf16String{'a', '\t', '"', 0, '\\', 0xE9};
    // When a decoded message is present, the received text is ignored, as the first and truncated
    // cases show. truncated adds a final "truncated":true member in JSON and a 1 in the first
    // column after the message in TSV. The sender string is escaped like any field, and the last
    // case puts its special bytes past the first 16.
    const ReceivedCase cases[] = {
        {"the issue's example",
         {kReceived, "tcp 127.0.0.1:41234", 34, false, "unused: the decoder wrote a message"},
         {&timestamp, &host, &message},
         "{\"received\":\"2026-12-13T01:02:03.123456Z\",\"from\":\"tcp 127.0.0.1:41234\",\"pri\":34,"
         "\"facility\":4,\"severity\":2,\"timestamp\":\"Oct 11 22:14:15\",\"hostname\":\"mymachine\","
         "\"message\":\"su: 'su root' failed\"}\n",
         "2026-12-13T01:02:03.123456Z\ttcp 127.0.0.1:41234\t34\t4\t2\tOct 11 22:14:15\tmymachine\tsu: 'su "
         "root' failed\t\t\t\t\t\t\n"},
        {"no PRI, nothing decoded: the text is the message",
         {kReceived, "udp [::1]:5000", -1, false, "link down"},
         {nullptr, nullptr, nullptr},
         "{\"received\":\"2026-12-13T01:02:03.123456Z\",\"from\":\"udp [::1]:5000\",\"message\":\"link "
         "down\"}\n",
         "2026-12-13T01:02:03.123456Z\tudp [::1]:5000\t\t\t\t\t\tlink down\t\t\t\t\t\t\n"},
        {"an empty text",
         {kReceived, "udp [::1]:5000", 13, false, ""},
         {nullptr, nullptr, nullptr},
         "{\"received\":\"2026-12-13T01:02:03.123456Z\",\"from\":\"udp [::1]:5000\",\"pri\":13,\"facility\":"
         "1,\"severity\":5,\"message\":\"\"}\n",
         "2026-12-13T01:02:03.123456Z\tudp [::1]:5000\t13\t1\t5\t\t\t\t\t\t\t\t\t\n"},
        {"truncated, PRI 0",
         {0, "udp 10.0.0.1:1", 0, true, "su: 'su"},
         {nullptr, nullptr, &message},
         "{\"received\":\"1970-01-01T00:00:00.000000Z\",\"from\":\"udp 10.0.0.1:1\",\"pri\":0,\"facility\":0,"
         "\"severity\":0,\"message\":\"su: 'su root' failed\",\"truncated\":true}\n",
         "1970-01-01T00:00:00.000000Z\tudp 10.0.0.1:1\t0\t0\t0\t\t\tsu: 'su root' failed\t1\t\t\t\t\t\n"},
        {"largest PRI, escaped text, the text taken as UTF-8 with NUL as #000",
         {kReceived, "tcp \"x\"\t", 191, false, std::string_view("a\t\"\0\\\xC3\xA9\xFF", 8)},
         {nullptr, &escaped, nullptr},
         "{\"received\":\"2026-12-13T01:02:03.123456Z\",\"from\":\"tcp \\\"x\\\"\\t\",\"pri\":191,"
         "\"facility\":23,\"severity\":7,\"hostname\":\"a\\t\\\"\\u0000\\\\\xC3\xA9\",\"message\":"
         "\"a\\t\\\"#000\\\\"
         "\xC3\xA9\xEF\xBF\xBD\"}\n",
         "2026-12-13T01:02:03.123456Z\ttcp "
         "\"x\"\\t\t191\t23\t7\t\ta\\t\"\\x00\\\\\xC3\xA9\ta\\t\"#000\\\\\xC3\xA9"
         "\xEF\xBF\xBD\t\t\t\t\t\t\n"},
        {"a long sender name with a quote, a backslash and a byte above ASCII past its first 16 bytes",
         {kReceived, "tls [2001:db8::17]:6514 \"q\"\\\xC3\xA9 0123456789abcdef", 5, false, "x"},
         {nullptr, nullptr, nullptr},
         "{\"received\":\"2026-12-13T01:02:03.123456Z\",\"from\":\"tls [2001:db8::17]:6514 "
         "\\\"q\\\"\\\\\xC3\xA9 "
         "0123456789abcdef\",\"pri\":5,\"facility\":0,\"severity\":5,\"message\":\"x\"}\n",
         "2026-12-13T01:02:03.123456Z\ttls [2001:db8::17]:6514 \"q\"\\\\\xC3\xA9 "
         "0123456789abcdef\t5\t0\t5\t\t\tx\t\t\t\t\t"
         "\t\n"},
    };
    for (const ReceivedCase& c : cases) {
        // The strings start non-empty to check that records are appended after the existing text
        // and nothing is cleared.
        std::string json = "kept", tsv = "kept";
        AppendReceivedRecord(RecordFormat::JsonLines, c.info, c.fields, &json);
        AppendReceivedRecord(RecordFormat::Tsv, c.info, c.fields, &tsv);
        EXPECT_EQ(json, "kept" + c.json) << c.name;
        EXPECT_EQ(tsv, "kept" + c.tsv) << c.name;
    }
}

// Negative times floor to the earlier second, so -1 gives the last microsecond of the previous
// day. 2000 has a 29 February and 2100 does not. Years past 9999 take a fifth digit, and year 0
// and year -1 are written without padding.
TEST(RecordFormats, ReceivedTime) {
    const struct {
        int64_t microseconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000000Z"},
        {1, "1970-01-01T00:00:00.000001Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {951782400000000, "2000-02-29T00:00:00.000000Z"},
        {951868799999999, "2000-02-29T23:59:59.999999Z"},
        {4107456000000000, "2100-02-28T00:00:00.000000Z"},
        {4107542400000000, "2100-03-01T00:00:00.000000Z"},
        {253402300799999999, "9999-12-31T23:59:59.999999Z"},
        {253402300800000000, "10000-01-01T00:00:00.000000Z"},
        {-62167219200000000, "0000-01-01T00:00:00.000000Z"},
        {-62167219200000001, "-1-12-31T23:59:59.999999Z"},
    };
    for (const auto& c : cases) {
        std::string text;
        AppendRfc3339Microseconds(c.microseconds, &text);
        EXPECT_EQ(text, c.text) << c.microseconds;
    }
    // The ends of the range give some text and no fault.
    for (int64_t extreme : {INT64_MIN, INT64_MAX}) {
        std::string text;
        AppendRfc3339Microseconds(extreme, &text);
        EXPECT_EQ(text.back(), 'Z');
    }
}

// A thread's cache of the last second's text gives the same text as working it out, across seconds,
// backwards in time, around the epoch, and at the ends of the range (where nothing is kept).
TEST(RecordFormats, ReceivedTimeFromTheSecondCache) {
    // The order moves within one second, into the next, back to earlier seconds and forward a
    // minute. It then crosses the epoch and negative seconds, the 9999 to 10000 boundary and both
    // int64 ends, and finally returns to the first time after the cache has changed.
    const int64_t times[] = {1797123723123456,
                             1797123723999999,
                             1797123724000000,
                             1797123723000000,
                             1797123723000001,
                             1797123722999999,
                             1797123782000000,
                             0,
                             -1,
                             -1000000,
                             -999999,
                             253402300799999999,
                             253402300800000000,
                             253402300800000001,
                             INT64_MIN,
                             INT64_MIN + 1,
                             INT64_MAX,
                             INT64_MAX - 1,
                             1797123723123456};
    // One cache is shared across all the times, so each call may find the second left by the
    // previous one.
    SecondTextCache cache;
    for (const int64_t microseconds : times) {
        std::string uncached, cached;
        AppendRfc3339Microseconds(microseconds, &uncached);
        // The first cached call may have to work out the second and keep it. The call at 353 then
        // finds it already in the cache.
        AppendRfc3339Microseconds(microseconds, &cached, &cache);
        EXPECT_EQ(cached, uncached) << microseconds;
        // Again, now from the cache where the second was kept.
        cached.clear();
        AppendRfc3339Microseconds(microseconds, &cached, &cache);
        EXPECT_EQ(cached, uncached) << microseconds << ", the second time";
    }
    // A record takes the same text from the cache.
    const ReceivedInfo info{1797123723123456, "udp 127.0.0.1:41234", -1, false};
    const DecodedFields none{nullptr, nullptr, nullptr};
    std::string plain, fromCache;
    AppendReceivedRecord(RecordFormat::JsonLines, info, none, &plain);
    // AppendReceivedRecord takes the same cache through an optional last argument, and its record
    // must match the one written without it.
    AppendReceivedRecord(RecordFormat::JsonLines, info, none, &fromCache, &cache);
    EXPECT_EQ(fromCache, plain);
}

} // namespace
