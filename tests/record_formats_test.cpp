// The tool's output records: which members appear, and how field text is escaped in each format.
#include "host/record_formats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    uint64_t line;
    const Utf16String* timestamp;
    const Utf16String* hostName;
    const Utf16String* message;
    std::string json;
    std::string tsv;
};

const Utf16String kTimestamp = OLESTR("Oct 11 22:14:15");
const Utf16String kHost = OLESTR("gate01");
const Utf16String kEmpty;

TEST(RecordFormats, MembersAndFields) {
    const Utf16String message = OLESTR("link down");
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
    };
    for (const Case& c : cases) {
        const DecodedFields fields{c.timestamp, c.hostName, c.message};
        std::string json, tsv;
        AppendRecord(RecordFormat::JsonLines, c.line, fields, &json);
        AppendRecord(RecordFormat::Tsv, c.line, fields, &tsv);
        EXPECT_EQ(json, c.json) << c.name;
        EXPECT_EQ(tsv, c.tsv) << c.name;
    }
}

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

TEST(RecordFormats, FieldsOfTheMessageObject) {
    SyslogMessage message(OLESTR("raw"));
    message.SetField(SyslogFieldHostName, nullptr);
    message.SetField(SyslogFieldTimestamp, nullptr);
    std::string json;
    AppendJsonRecord(2, FieldsOf(message), &json);
    // A field written as a null string is an empty field, and the key order is fixed.
    EXPECT_EQ(json, "{\"line\":2,\"timestamp\":\"\",\"hostname\":\"\"}\n");
}

} // namespace
