// Decode against the host message object: which fields a raw text yields, in which order. Every
// behaviour is checked on each scan path this build and processor can run.
#include "decoder/header_decoder.h"
#include "host/module/syslog_message.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Fields = std::vector<SyslogMessage::Field>;

Utf16String Text(const OLECHAR* text) {
    return Utf16String(text);
}

// ASCII only: readable failure messages on both builds.
std::string Narrow(const Utf16String& text) {
    std::string out;
    for (OLECHAR c : text) {
        out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    }
    return out;
}

Fields Expected(const OLECHAR* f1, const OLECHAR* f2, const OLECHAR* f3) {
    Fields fields;
    if (f1 != nullptr) {
        fields.push_back({1, f1});
    }
    if (f2 != nullptr) {
        fields.push_back({2, f2});
    }
    if (f3 != nullptr) {
        fields.push_back({3, f3});
    }
    return fields;
}

Fields DecodeText(const Utf16String& text) {
    SyslogMessage message(text);
    VARIANT_BOOL handled = VARIANT_FALSE;
    EXPECT_EQ(Decode(&message, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_TRUE);
    EXPECT_EQ(message.References(), 1u) << "Decode must neither AddRef nor Release the message";
    return message.Fields();
}

struct DecodeCase {
    const OLECHAR* text;
    const OLECHAR* timestamp;
    const OLECHAR* hostName;
    const OLECHAR* messageText;
};

const DecodeCase kCases[] = {
    {OLESTR("Oct 11 22:14:15 gate01 link down"), OLESTR("Oct 11 22:14:15"), OLESTR("gate01"),
     OLESTR("link down")},
    {OLESTR("Jan  5 03:04:05 h x"), OLESTR("Jan  5 03:04:05"), OLESTR("h"), OLESTR("x")},
    {OLESTR("Oct 11 22:14:15 gate01 "), OLESTR("Oct 11 22:14:15"), OLESTR("gate01"), OLESTR("")},
    {OLESTR("Oct 11 22:14:15 gate01"), OLESTR("Oct 11 22:14:15"), nullptr, nullptr},
    {OLESTR("Oct 11 22:14:15  gate01 up"), OLESTR("Oct 11 22:14:15"), nullptr, nullptr},
    {OLESTR("Oct 11 22:14:15 ab"), nullptr, nullptr, nullptr},
    {OLESTR("Oct 11 22:14:15 abc"), OLESTR("Oct 11 22:14:15"), nullptr, nullptr},
    {OLESTR("<13>Oct 11 22:14:15 gate01 up"), nullptr, nullptr, nullptr},
    {OLESTR("oct 11 22:14:15 gate01 up"), nullptr, nullptr, nullptr},
    {OLESTR("Oct 11 22.14.15 gate01 up"), nullptr, nullptr, nullptr},
    {OLESTR("Feb 30 25:00:00 h m"), OLESTR("Feb 30 25:00:00"), OLESTR("h"), OLESTR("m")},
    // The message text keeps every character, spaces included.
    {OLESTR("Dec 31 23:59:59 h  two  spaces "), OLESTR("Dec 31 23:59:59"), OLESTR("h"),
     OLESTR(" two  spaces ")},
    // Days: each position is tested on its own.
    {OLESTR("Mar  0 00:00:00 h m"), OLESTR("Mar  0 00:00:00"), OLESTR("h"), OLESTR("m")},
    {OLESTR("Mar 10 00:00:00 h m"), OLESTR("Mar 10 00:00:00"), OLESTR("h"), OLESTR("m")},
    {OLESTR("Mar 31 00:00:00 h m"), OLESTR("Mar 31 00:00:00"), OLESTR("h"), OLESTR("m")},
    {OLESTR("Mar 39 00:00:00 h m"), OLESTR("Mar 39 00:00:00"), OLESTR("h"), OLESTR("m")},
    {OLESTR("Mar 01 00:00:00 h m"), nullptr, nullptr, nullptr},
    {OLESTR("Mar 09 00:00:00 h m"), nullptr, nullptr, nullptr},
    {OLESTR("Mar 40 00:00:00 h m"), nullptr, nullptr, nullptr},
    {OLESTR("Mar 1A 00:00:00 h m"), nullptr, nullptr, nullptr},
    {OLESTR("Mar 10 29:00:00 h m"), OLESTR("Mar 10 29:00:00"), OLESTR("h"), OLESTR("m")},
    {OLESTR("Mar 10 30:00:00 h m"), nullptr, nullptr, nullptr},
    {OLESTR("Mar 10 00:59:59 h m"), OLESTR("Mar 10 00:59:59"), OLESTR("h"), OLESTR("m")},
    {OLESTR("Mar 10 00:60:00 h m"), nullptr, nullptr, nullptr},
    {OLESTR("Mar 10 00:00:60 h m"), nullptr, nullptr, nullptr},
    // A text shorter than 19 characters is not decoded at all.
    {OLESTR(""), nullptr, nullptr, nullptr},
    {OLESTR("Oct 11 22:14:15 "), nullptr, nullptr, nullptr},
    {OLESTR("Oct 11 22:14:15 a"), nullptr, nullptr, nullptr},
    // The host name starts right after the timestamp's space and may hold anything but a space.
    {OLESTR("Oct 11 22:14:15 <h>:x: y"), OLESTR("Oct 11 22:14:15"), OLESTR("<h>:x:"), OLESTR("y")},
    {OLESTR("Oct 11 22:14:15 h\tt m"), OLESTR("Oct 11 22:14:15"), OLESTR("h\tt"), OLESTR("m")},
};

// Runs a test with the scan path it is given forced, and lets the next test choose again.
class DecodeOnPath : public ::testing::TestWithParam<ScanPath> {
protected:
    void SetUp() override {
        if (!ScanPathAvailable(GetParam())) {
            GTEST_SKIP() << "this build or processor has no such scan path";
        }
        ASSERT_TRUE(SetScanPath(GetParam()));
        ASSERT_EQ(ActiveScanPath(), GetParam());
    }
    void TearDown() override { SetScanPath(ScanPath::Unchosen); }
};

std::string PathName(const ::testing::TestParamInfo<ScanPath>& info) {
    return info.param == ScanPath::Vector ? "Vector" : "Plain";
}

INSTANTIATE_TEST_SUITE_P(Scans, DecodeOnPath, ::testing::Values(ScanPath::Plain, ScanPath::Vector), PathName);

TEST_P(DecodeOnPath, GivesTheFieldsOfEveryCase) {
    for (const DecodeCase& c : kCases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(DecodeText(c.text), Expected(c.timestamp, c.hostName, c.messageText));
    }
}

TEST_P(DecodeOnPath, EveryMonthNameInItsOwnCaseOnly) {
    for (const auto& month : MonthNames) {
        Utf16String text = Utf16String(month) + OLESTR(" 11 22:14:15 gate01 up");
        SCOPED_TRACE(Narrow(text));
        EXPECT_EQ(DecodeText(text).size(), 3u);
        // The other letter case, and a unit that matches only in its low byte.
        for (int position = 0; position < 3; ++position) {
            for (OLECHAR flip : {OLECHAR(0x20), OLECHAR(0x100)}) {
                Utf16String changed = text;
                changed[position] = OLECHAR(changed[position] ^ flip);
                EXPECT_TRUE(DecodeText(changed).empty()) << "position " << position << " flip " << flip;
            }
        }
    }
    EXPECT_TRUE(DecodeText(OLESTR("Sept 1 22:14:15 gate01 up")).empty());
}

// The calendar's names written out here rather than taken from the decoder's table, so that a name
// entered wrong there fails; near misses of them are refused.
TEST_P(DecodeOnPath, MonthsAreTheTwelveOfTheCalendar) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* nearMisses[] = {"Set", "Sept", "sep", "SEP", "Jum", "Mai", "Okt", "Dez", "Ja ", "Fe"};
    auto line = [](const char* month) {
        const std::string text = std::string(month) + " 11 22:14:15 gate01 up";
        return Utf16String(text.begin(), text.end());
    };
    for (const char* month : months) {
        SCOPED_TRACE(month);
        EXPECT_EQ(DecodeText(line(month)).size(), 3u);
    }
    for (const char* miss : nearMisses) {
        SCOPED_TRACE(miss);
        EXPECT_TRUE(DecodeText(line(miss)).empty());
    }
}

// Every tested position at the edges of its accepted range and just outside it, exact 16-bit values
// included: a digit in another script, or a value that only matches in its low byte, fails.
TEST_P(DecodeOnPath, EveryPositionAcceptsExactlyItsRange) {
    const Utf16String valid = OLESTR("Oct 11 22:14:15 gate01 up");
    struct Position {
        size_t index;
        std::vector<OLECHAR> accepted;
        std::vector<OLECHAR> refused;
    };
    const OLECHAR fullwidthZero = OLECHAR(0xFF10);
    const OLECHAR arabicIndicOne = OLECHAR(0x0661);
    const OLECHAR highByteSpace = OLECHAR(0x0120);
    const std::vector<Position> positions = {
        {3, {' '}, {'\t', '_', 0, highByteSpace, OLECHAR(0x00A0)}},
        {4, {' ', '1', '2', '3'}, {'0', '4', '/', 0, arabicIndicOne, OLECHAR(0x0131)}},
        {5, {'0', '9'}, {'/', ':', ' ', 0, fullwidthZero, OLECHAR(0x0130)}},
        {6, {' '}, {'\t', 0, highByteSpace}},
        {7, {'0', '1', '2'}, {'/', '3', 0, fullwidthZero}},
        {8, {'0', '9'}, {'/', ':', 0, OLECHAR(0x0139)}},
        {9, {':'}, {';', '.', 0, OLECHAR(0x013A)}},
        {10, {'0', '5'}, {'/', '6', 0, OLECHAR(0x0130)}},
        {11, {'0', '9'}, {'/', ':', 0, fullwidthZero}},
        {12, {':'}, {'9', ';', 0}},
        {13, {'0', '5'}, {'/', '6', 0}},
        {14, {'0', '9'}, {'/', ':', 0, arabicIndicOne}},
        {15, {' '}, {'\t', '_', 0, highByteSpace}},
    };
    for (const Position& p : positions) {
        for (OLECHAR c : p.accepted) {
            Utf16String text = valid;
            text[p.index] = c;
            EXPECT_EQ(DecodeText(text).size(), 3u) << "position " << p.index << " value " << unsigned(c);
        }
        for (OLECHAR c : p.refused) {
            Utf16String text = valid;
            text[p.index] = c;
            EXPECT_TRUE(DecodeText(text).empty()) << "position " << p.index << " value " << unsigned(c);
        }
    }
}

// A NUL character anywhere: inside the timestamp it fails a test; inside the host name it ends the
// scan (field 1 only); inside the message it ends field 3. Host names and messages of several lengths
// put the NUL at every place of the scans' eight-unit steps.
TEST_P(DecodeOnPath, NulAtEveryPosition) {
    const Utf16String timestamp = OLESTR("Oct 11 22:14:15");
    for (size_t hostLength : {1, 6, 7, 8, 9, 17, 24}) {
        for (size_t messageLength : {0, 1, 7, 8, 9, 15, 16, 17, 46}) {
            const Utf16String host(hostLength, OLECHAR('h'));
            // Letters and units that differ from a NUL in one byte or one bit.
            const OLECHAR nearNul[] = {OLECHAR(0x0001), OLECHAR(0x0100), OLECHAR(0x8000), OLECHAR(0xFF00)};
            Utf16String message;
            for (size_t i = 0; i < messageLength; ++i) {
                message += i % 3 == 2 ? nearNul[i / 3 % 4] : OLECHAR('a' + i % 26);
            }
            const Utf16String valid = timestamp + OLESTR(" ") + host + OLESTR(" ") + message;
            const size_t messageStart = 17 + hostLength;
            for (size_t position = 0; position < valid.size(); ++position) {
                Utf16String text = valid;
                text[position] = 0;
                SCOPED_TRACE(Narrow(valid) + ": NUL at " + std::to_string(position));
                const Fields fields = DecodeText(text);
                if (position <= 15 || text.size() < 19) {
                    EXPECT_TRUE(fields.empty());
                } else if (position < messageStart) {
                    EXPECT_EQ(fields, Expected(timestamp.c_str(), nullptr, nullptr));
                } else {
                    EXPECT_EQ(fields, Expected(timestamp.c_str(), host.c_str(),
                                               valid.substr(messageStart, position - messageStart).c_str()));
                }
            }
        }
    }
}

TEST_P(DecodeOnPath, CountedLengthDecidesWhetherTheTextIsExamined) {
    // 16 characters and three NULs: the counted length is 19.
    Utf16String text = OLESTR("Oct 11 22:14:15 ");
    text.append(3, OLECHAR(0));
    EXPECT_EQ(DecodeText(text), Expected(OLESTR("Oct 11 22:14:15"), nullptr, nullptr));
}

TEST_P(DecodeOnPath, SurrogatesAndOtherScriptsPassThroughUnchanged) {
    Utf16String host = OLESTR("h\xD83D\xDE00");
    Utf16String rest = OLESTR("\xFFFD caf\x00E9 \xD800");
    Utf16String text = Utf16String(OLESTR("Oct 11 22:14:15 ")) + host + OLESTR(" ") + rest;
    EXPECT_EQ(DecodeText(text), Expected(OLESTR("Oct 11 22:14:15"), host.c_str(), rest.c_str()));
}

TEST_P(DecodeOnPath, FailingGetRawTextWritesNothingAndStillReportsHandled) {
    SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
    message.FailGetRawText(E_FAIL);
    VARIANT_BOOL handled = VARIANT_FALSE;
    EXPECT_EQ(Decode(&message, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_TRUE);
    EXPECT_TRUE(message.Fields().empty());
}

TEST_P(DecodeOnPath, NullTextWritesNothingAndStillReportsHandled) {
    SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
    message.ReturnNullText(true);
    VARIANT_BOOL handled = VARIANT_FALSE;
    EXPECT_EQ(Decode(&message, &handled), S_OK);
    EXPECT_EQ(handled, VARIANT_TRUE);
    EXPECT_TRUE(message.Fields().empty());
}

TEST_P(DecodeOnPath, CheckTimestampLooksOnlyAtPositionsZeroToFifteen) {
    EXPECT_TRUE(CheckTimestamp(OLESTR("Oct 11 22:14:15 ")));
    EXPECT_FALSE(CheckTimestamp(OLESTR("Oct 11 22:14:15x")));
}

TEST_P(DecodeOnPath, HostNameLengthCountsUpToTheSpaceAndIsZeroWithoutOne) {
    struct Case {
        Utf16String text;
        UINT expected;
    };
    // The NUL row keeps its explicit length, so that the space after the NUL is inside the text.
    const Case cases[] = {
        {OLESTR("gate01 link"), 6},
        {OLESTR(" link"), 0},
        {OLESTR("gate01"), 0},
        {OLESTR(""), 0},
        {OLESTR("abcdefgh x"), 8},
        {OLESTR("abcdefghi"), 0},
        {Utf16String(OLESTR("abc\0def ghi"), 11), 0},
        {OLESTR("abcd efgh"), 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostNameLength(c.text.c_str(), UINT(c.text.size())), c.expected) << Narrow(c.text);
    }
}

// The first space or NUL at every place of every length up to three double steps of the vector scan,
// so that each of its steps, its overlapping last step and the units it leaves is tested. The other
// units differ from a space or a NUL in one bit or one byte, in every lane.
TEST_P(DecodeOnPath, HostNameLengthFindsTheFirstEndAtEveryPosition) {
    const OLECHAR nearEnds[] = {'h',
                                '!',
                                '`',
                                OLECHAR(0x0001),
                                OLECHAR(0x00A0),
                                OLECHAR(0x0120),
                                OLECHAR(0x2020),
                                OLECHAR(0xFFDF),
                                OLECHAR(0x8000)};
    for (UINT available = 0; available <= 48; ++available) {
        for (UINT end = 0; end <= available; ++end) {
            for (OLECHAR stop : {OLECHAR(' '), OLECHAR(0)}) {
                Utf16String text;
                for (UINT i = 0; i < available; ++i) {
                    text += nearEnds[i % 9];
                }
                if (end < available) {
                    text[end] = stop;
                    if (end + 1 < available) {
                        text[available - 1] = OLECHAR(stop == ' ' ? 0 : ' '); // a later end is ignored
                    }
                }
                const UINT expected = end < available && stop == ' ' ? end : 0;
                EXPECT_EQ(HostNameLength(text.c_str(), available), expected)
                    << "length " << available << ", " << (stop == ' ' ? "space" : "NUL") << " at " << end;
            }
        }
    }
}

TEST(ScanPath, TheProcessorsAnswerChoosesIt) {
    EXPECT_EQ(ChooseScanPath(FALSE), ScanPath::Plain);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ(ChooseScanPath(TRUE), ScanPath::Vector);
#endif
}

#if defined(__i386__) || defined(__x86_64__)
// Every processor these tests run on has SSE2, so Decode must choose the vector scans by itself.
TEST(ScanPath, DecodeChoosesTheVectorScansWhereTheProcessorHasThem) {
    ASSERT_TRUE(SetScanPath(ScanPath::Unchosen));
    EXPECT_EQ(DecodeText(OLESTR("Oct 11 22:14:15 gate01 up")).size(), 3u);
    EXPECT_EQ(ActiveScanPath(), ScanPath::Vector);
    SetScanPath(ScanPath::Unchosen);
}
#endif

// The first calls on several threads at once all find the path unchosen and choose it together.
TEST(ScanPath, ThreadsThatChooseAtOnceAllDecode) {
    ASSERT_TRUE(SetScanPath(ScanPath::Unchosen));
    const Fields expected = Expected(OLESTR("Oct 11 22:14:15"), OLESTR("gate01"), OLESTR("link down"));
    std::vector<Fields> results(4);
    std::vector<std::thread> threads;
    for (Fields& result : results) {
        threads.emplace_back([&result] {
            SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 link down"));
            VARIANT_BOOL handled = VARIANT_FALSE;
            Decode(&message, &handled);
            result = message.Fields();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Fields& result : results) {
        EXPECT_EQ(result, expected);
    }
    EXPECT_NE(ActiveScanPath(), ScanPath::Unchosen);
    SetScanPath(ScanPath::Unchosen);
}

} // namespace
