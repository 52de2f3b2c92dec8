#include "host/module/syslog_message.h"
#include "host/text/utf8_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A sequence put into runs of ASCII, with the units it must give.
struct Piece {
    const char* name;
    std::string bytes;
    Utf16String units;
};

const OLECHAR R = 0xFFFD;

const Piece kPieces[] = {
    {"nothing", "", Utf16String()},
    {"two bytes", "\xC3\xA9", Utf16String{0xE9}},
    {"four bytes", "\xF0\x9F\x98\x80", Utf16String{0xD83D, 0xDE00}},
    {"lone continuation byte", "\x80", Utf16String{R}},
    {"truncated three-byte sequence", "\xE2\x82", Utf16String{R}},
    {"NUL", std::string("\0", 1), Utf16String{0}},
    {"two NULs and a two-byte sequence", std::string("\0\0\xC3\xA9", 4), Utf16String{0, 0, 0xE9}},
    {"DEL, the last ASCII byte", "\x7F", Utf16String{0x7F}},
};

// The text's UTF-16 form three ways: appended to a string, converted in place, and as the raw text of
// a message that holds the UTF-8 bytes; and as a received message is handed to the decoder, with each
// NUL as "#000", converted in place and as a message's raw text.
void ExpectConversions(const std::string& bytes, const Utf16String& expected, const std::string& where) {
    Utf16String appended = OLESTR("x");
    AppendUtf16FromUtf8(bytes.data(), bytes.size(), &appended);
    EXPECT_EQ(appended, OLESTR("x") + expected) << where;

    // The room is exactly the byte count; a guard unit after it must stay.
    Utf16String room(bytes.size() + 1, OLECHAR(0x5A5A));
    const size_t count = ConvertUtf8ToUtf16(bytes.data(), bytes.size(), &room[0]);
    EXPECT_EQ(room.substr(0, count), expected) << where;
    EXPECT_EQ(room[bytes.size()], OLECHAR(0x5A5A)) << where << ": written past the room";

    SyslogMessage message;
    message.ResetUtf8(bytes.data(), bytes.size());
    BSTR raw = nullptr;
    ASSERT_EQ(message.GetRawText(&raw), S_OK) << where;
    EXPECT_EQ(Utf16String(raw, SysStringLen(raw)), expected) << where;
    SysFreeString(raw);

    // U+0000 comes only from a NUL byte.
    Utf16String received;
    for (const OLECHAR unit : expected) {
        received += unit == 0 ? Utf16String(OLESTR("#000")) : Utf16String(1, unit);
    }
    // Into storage that is too small, empty and large enough (with what was there before).
    for (const size_t before : {size_t(0), size_t(1), bytes.size() + 3 * 40}) {
        std::vector<OLECHAR> storage(before, OLECHAR(0x5A5A));
        const size_t count = ConvertReceivedUtf8ToUtf16(bytes.data(), bytes.size(), &storage);
        ASSERT_LE(count, storage.size()) << where;
        EXPECT_EQ(Utf16String(storage.data(), count), received) << where << ", received into " << before;
    }
    message.ResetReceivedUtf8(bytes.data(), bytes.size());
    ASSERT_EQ(message.GetRawText(&raw), S_OK) << where;
    EXPECT_EQ(Utf16String(raw, SysStringLen(raw)), received) << where << ", received";
    SysFreeString(raw);
}

// Runs of ASCII are taken 16 bytes at a time where the processor can: each piece at every position of
// texts on both sides of one and two groups, so that it falls at each lane, at the edges of groups,
// and in the overlapping last group.
TEST(Utf8Conversion, EverySequenceAtEveryPositionOfAsciiRuns) {
    for (const Piece& piece : kPieces) {
        for (size_t length = 0; length <= 40; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                std::string bytes;
                Utf16String expected;
                for (size_t i = 0; i < length; ++i) {
                    if (i == at) {
                        bytes += piece.bytes;
                        expected += piece.units;
                    }
                    bytes += char('a' + i % 26);
                    expected += OLECHAR('a' + i % 26);
                }
                if (at == length) {
                    bytes += piece.bytes;
                    expected += piece.units;
                }
                ExpectConversions(bytes, expected,
                                  std::string(piece.name) + " after " + std::to_string(at) + " of " +
                                      std::to_string(length) + " ASCII bytes");
            }
        }
    }
}

// Non-ASCII everywhere, and long texts that are all ASCII but their very last byte.
TEST(Utf8Conversion, LongTexts) {
    std::string bytes;
    Utf16String expected;
    for (int i = 0; i < 300; ++i) {
        bytes += "\xE2\x82\xAC"
                 "ab";
        expected += Utf16String{0x20AC, 'a', 'b'};
    }
    ExpectConversions(bytes, expected, "euro signs among ASCII");
    ExpectConversions(std::string(1000, 'z') + "\xC3", Utf16String(1000, 'z') + Utf16String{R},
                      "a cut sequence after 1000 ASCII bytes");
    ExpectConversions(std::string(65536, 'q'), Utf16String(65536, 'q'), "64 KiB of ASCII");
    ExpectConversions(std::string(1000, '\0'), Utf16String(1000, OLECHAR(0)), "1000 NUL bytes");
}

// Units against ASCII bytes, at every length around the 16-byte groups: equal, one unit different
// at each place (the overlapping last group included), and a byte above ASCII whose unit has its
// number (U+00C3 is not the byte 0xC3).
TEST(Utf8Conversion, SameAsAscii) {
    for (size_t size = 0; size <= 40; ++size) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) {
            bytes += char('!' + i % 90);
        }
        Utf16String units(bytes.begin(), bytes.end());
        EXPECT_TRUE(SameAsAscii(units.data(), bytes.data(), size)) << size;
        for (size_t at = 0; at < size; ++at) {
            Utf16String other = units;
            other[at] = OLECHAR(other[at] + 0x100); // the same low byte
            EXPECT_FALSE(SameAsAscii(other.data(), bytes.data(), size)) << size << " " << at;
            std::string high = bytes;
            high[at] = char(0xC3);
            Utf16String same = units;
            same[at] = 0xC3;
            EXPECT_FALSE(SameAsAscii(same.data(), high.data(), size)) << size << " " << at;
        }
    }
}

} // namespace
