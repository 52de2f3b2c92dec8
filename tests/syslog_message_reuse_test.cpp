#include "host/module/syslog_message.h"

#include <gtest/gtest.h>

namespace {

// The listener hands each message's text by exchange: it gets the previous text back (its storage
// to reuse), and the object holds the new text with no fields of the previous message.
TEST(SyslogMessage, ResetByExchange) {
    SyslogMessage message(OLESTR("first"));
    BSTR host = SysAllocString(OLESTR("h"));
    ASSERT_EQ(message.SetField(SyslogFieldHostName, host), S_OK);
    SysFreeString(host);
    Utf16String text = OLESTR("second");
    message.Reset(&text);
    EXPECT_EQ(text, Utf16String(OLESTR("first")));
    EXPECT_EQ(message.FindField(SyslogFieldHostName), nullptr);
    BSTR raw = nullptr;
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
    EXPECT_EQ(Utf16String(raw, SysStringLen(raw)), Utf16String(OLESTR("Oct 11 22:14:15 caf\x00E9 up")));
    SysFreeString(raw);

    ASSERT_EQ(message.SetField(SyslogFieldHostName, host), S_OK);
    SysFreeString(host);
    Utf16String text = OLESTR("second");
    message.Reset(&text);
    EXPECT_EQ(message.FindField(SyslogFieldHostName), nullptr);
    ASSERT_EQ(message.GetRawText(&raw), S_OK);
    EXPECT_EQ(Utf16String(raw, SysStringLen(raw)), Utf16String(OLESTR("second")));
    SysFreeString(raw);
}

} // namespace
