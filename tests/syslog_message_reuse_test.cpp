#include "host/module/syslog_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The listener hands each message's text by exchange: it gets the previous text back (its storage
// to reuse), and the object holds the new text with no fields of the previous message.
TEST(SyslogMessage, ResetByExchange) {
    SyslogMessage message(OLESTR("first"));
    BSTR host = SysAllocString(OLESTR("h"));
    ASSERT_EQ(message.SetField(SyslogFieldHostName, host), S_OK);
    SysFreeString(host);
    Utf16String text = OLESTR("second");
    // Reset swaps: text now holds "first", the previous raw text, and the message holds "second".
    message.Reset(&text);
    EXPECT_EQ(text, Utf16String(OLESTR("first")));
    EXPECT_EQ(message.FindField(SyslogFieldHostName), nullptr);
    BSTR raw = nullptr;
    // GetRawText hands out a BSTR the caller frees; it is read with SysStringLen so the whole
    // length is compared.
    ASSERT_EQ(message.GetRawText(&raw), S_OK);
    EXPECT_EQ(Utf16String(raw, SysStringLen(raw)), Utf16String(OLESTR("second")));
    SysFreeString(raw);
}

// The listener hands each message as its UTF-8 bytes: a reset in either form drops the previous
// message's fields, and the raw text is the one of the last reset.
TEST(SyslogMessage, ResetWithUtf8Bytes) {
    SyslogMessage message(OLESTR("first"));
    BSTR host = SysAllocString(OLESTR("h"));
    ASSERT_EQ(message.SetField(SyslogFieldHostName, host), S_OK);
    const std::string bytes = "Oct 11 22:14:15 caf\xC3\xA9 up";
    message.ResetUtf8(bytes.data(), bytes.size());
    EXPECT_EQ(message.FindField(SyslogFieldHostName), nullptr);
    BSTR raw = nullptr;
    ASSERT_EQ(message.GetRawText(&raw), S_OK);
    // The two bytes C3 A9 decode to the one unit E9, so the raw text is the UTF-8 decoded, not
    // taken byte for byte.
    EXPECT_EQ(Utf16String(raw, SysStringLen(raw)), Utf16String(OLESTR("Oct 11 22:14:15 caf\x00E9 up")));
    SysFreeString(raw);

    // The field is set again after the UTF-8 reset so that the later exchanging Reset has a field
    // to drop.
    ASSERT_EQ(message.SetField(SyslogFieldHostName, host), S_OK);
    SysFreeString(host);
    Utf16String text = OLESTR("second");
    message.Reset(&text);
    EXPECT_EQ(message.FindField(SyslogFieldHostName), nullptr);
    ASSERT_EQ(message.GetRawText(&raw), S_OK);
    EXPECT_EQ(Utf16String(raw, SysStringLen(raw)), Utf16String(OLESTR("second")));
    SysFreeString(raw);
}

// Fields that are pieces of the UTF-8 raw text, as a decoder writes them, are kept as their place
// in it (ASCII only); any other field is copied. Either way every view of a field gives its value.
TEST(SyslogMessage, FieldsThatArePiecesOfTheRawText) {
    struct Written {
        LONG index;
        Utf16String value;
        bool keptByPlace;
    };
    const Utf16String longHost(40, OLECHAR('h'));
    const struct {
        const char* name;
        std::string raw;
        bool received; // ResetReceivedUtf8, else ResetUtf8
        std::vector<Written> fields;
    } cases[] = {
        {"a header's three pieces, each after one separator",
         "Oct 11 22:14:15 gate01 link down",
         true,
         {{SyslogFieldTimestamp, OLESTR("Oct 11 22:14:15"), true},
          {SyslogFieldHostName, OLESTR("gate01"), true},
          {SyslogFieldMessage, OLESTR("link down"), true}}},
        {"pieces past 16 units, the last group overlapping",
         "Oct 11 22:14:15 " + std::string(40, 'h') + " " + std::string(37, 'm'),
         true,
         {{SyslogFieldTimestamp, OLESTR("Oct 11 22:14:15"), true},
          {SyslogFieldHostName, longHost, true},
          {SyslogFieldMessage, Utf16String(37, OLECHAR('m')), true}}},
        {"not where the last piece ended: copied",
         "Oct 11 22:14:15 gate01 link down",
         true,
         {{SyslogFieldHostName, OLESTR("link"), false}, {SyslogFieldMessage, OLESTR("gate01"), false}}},
        {"a piece that differs in its last unit, past 16: copied",
         "Oct 11 22:14:15 gate01 link down, all 17 ports",
         true,
         {{SyslogFieldMessage, OLESTR("Oct 11 22:14:15 gate01 link down, all 17 portS"), false}}},
        {"text the decoder made: copied",
         "Oct 11 22:14:15 gate01 link down",
         true,
         {{SyslogFieldTimestamp, OLESTR("2026-10-11T22:14:15"), false},
          {SyslogFieldMessage, OLESTR(""), false}}},
        {"a byte above ASCII that equals its unit's number is not the same character",
         "caf\xC3\xA9",
         false,
         {{SyslogFieldMessage, Utf16String(OLESTR("caf")) + OLECHAR(0xC3) + OLECHAR(0xA9), false}}},
        {"UTF-8 first: no piece is where a kept one ended, so all are copied",
         "caf\xC3\xA9 gate01 up",
         false,
         {{SyslogFieldTimestamp, Utf16String(OLESTR("caf")) + OLECHAR(0xE9), false},
          {SyslogFieldHostName, OLESTR("gate01"), false},
          {SyslogFieldMessage, OLESTR("up"), false}}},
        {"a NUL handed as #000 is not the NUL byte",
         std::string("a\0b", 3),
         true,
         {{SyslogFieldMessage, OLESTR("a#000b"), false}}},
        {"a NUL handed as U+0000 is the NUL byte",
         std::string("a\0b", 3),
         false,
         {{SyslogFieldMessage, Utf16String(OLESTR("a")) + OLECHAR(0) + OLECHAR('b'), true}}},
        {"past the end of the text: copied",
         "up",
         true,
         {{SyslogFieldTimestamp, OLESTR("up"), true}, {SyslogFieldHostName, OLESTR("up"), false}}},
    };
    // One message serves every row, so each row's reset must clear the previous row's fields, or
    // Fields() would not equal the row's list.
    SyslogMessage message;
    for (const auto& c : cases) {
        if (c.received) {
            message.ResetReceivedUtf8(c.raw.data(), c.raw.size());
        } else {
            message.ResetUtf8(c.raw.data(), c.raw.size());
        }
        // The raw text is fetched and freed before any field is set; the row only needs GetRawText
        // to succeed, NUL rows included.
        BSTR raw = nullptr;
        ASSERT_EQ(message.GetRawText(&raw), S_OK) << c.name;
        SysFreeString(raw);
        std::vector<SyslogMessage::Field> expected;
        for (const Written& field : c.fields) {
            // The length is passed explicitly so a value holding a U+0000 unit keeps the units
            // after it.
            BSTR value = SysAllocStringLen(field.value.data(), UINT(field.value.size()));
            ASSERT_EQ(message.SetField(field.index, value), S_OK);
            // The BSTR is freed before the field is read back, so both kept and copied fields must
            // give their value without it.
            SysFreeString(value);
            expected.push_back({field.index, field.value});
        }
        for (const Written& field : c.fields) {
            const FieldText text = message.FindFieldText(field.index);
            ASSERT_TRUE(text) << c.name;
            ASSERT_EQ(text.size, field.value.size()) << c.name;
            if (field.keptByPlace) {
                ASSERT_NE(text.ascii, nullptr) << c.name;
                EXPECT_EQ(text.units, nullptr) << c.name;
                // Its place in the caller's bytes, not a copy.
                EXPECT_GE(text.ascii, c.raw.data()) << c.name;
                // Each byte is widened to one unit for the comparison, which equals the value only
                // for ASCII; "caf\xC3\xA9" would widen to units C3 and A9 and match, so its row
                // shows such a field is still copied.
                EXPECT_EQ(Utf16String(text.ascii, text.ascii + text.size), field.value) << c.name;
            } else {
                ASSERT_NE(text.units, nullptr) << c.name;
                EXPECT_EQ(text.ascii, nullptr) << c.name;
                EXPECT_EQ(Utf16String(text.units, text.size), field.value) << c.name;
            }
            ASSERT_NE(message.FindField(field.index), nullptr) << c.name;
            EXPECT_EQ(*message.FindField(field.index), field.value) << c.name;
        }
        // Fields() lists the fields with their values in the order the row set them.
        EXPECT_EQ(message.Fields(), expected) << c.name;
        // An index never set gives a FieldText that tests false.
        EXPECT_FALSE(message.FindFieldText(99)) << c.name;
    }
    // A null value is an empty field, copied.
    message.ResetUtf8("x", 1);
    ASSERT_EQ(message.SetField(SyslogFieldMessage, nullptr), S_OK);
    // The field still exists after a null value: FindFieldText tests true, unlike index 99 above.
    const FieldText empty = message.FindFieldText(SyslogFieldMessage);
    EXPECT_TRUE(empty);
    EXPECT_EQ(empty.size, 0u);
}

} // namespace
