// Cutting a TCP stream and UDP datagrams into messages: both framings, their mix, truncation, framing
// errors and the end of a connection. Every stream case runs in one piece, byte by byte, and split in
// two at every position, and must give the same messages each way.
#include "host/network/syslog_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Message {
    std::string text;
    bool truncated;
    bool operator==(const Message& other) const { return text == other.text && truncated == other.truncated; }
};

std::ostream& operator<<(std::ostream& out, const Message& message) {
    return out << '"' << message.text << '"' << (message.truncated ? " (truncated)" : "");
}

struct Outcome {
    std::vector<Message> messages;
    bool ok = true;
    std::string error;
    bool cutInsideCountedFrame = false;
    bool operator==(const Outcome& other) const {
        return messages == other.messages && ok == other.ok && error == other.error &&
               cutInsideCountedFrame == other.cutInsideCountedFrame;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    for (const Message& message : outcome.messages) {
        out << message << ' ';
    }
    return out << (outcome.ok ? "ok" : outcome.error)
               << (outcome.cutInsideCountedFrame ? ", cut in a count" : "");
}

// Feeds `bytes` in pieces cut at `cuts` (ascending offsets), then ends the connection.
Outcome Frame(const std::string& bytes, size_t maxMessage, const std::vector<size_t>& cuts) {
    StreamFramer framer(maxMessage);
    Outcome outcome;
    auto collect = [&outcome](const FramedMessage& m) {
        outcome.messages.push_back(Message{std::string(m.data, m.size), m.truncated});
    };
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t to : ends) {
        // A copy of each piece alone, so that reading past a piece shows under a sanitizer.
        const std::vector<char> piece(bytes.begin() + std::ptrdiff_t(from),
                                      bytes.begin() + std::ptrdiff_t(to));
        const bool ok = framer.Feed(piece.data(), piece.size(), collect);
        if (!ok && outcome.ok) {
            outcome.ok = false;
            outcome.error = framer.ErrorText();
        }
        EXPECT_EQ(ok, outcome.ok) << "a failed stream stays failed";
        EXPECT_LE(framer.BufferedBytes(), std::max<size_t>(maxMessage, 1) + 1);
        from = to;
    }
    framer.Finish(collect);
    outcome.cutInsideCountedFrame = framer.CutInsideCountedFrame();
    return outcome;
}

struct StreamCase {
    const char* name;
    std::string bytes; // explicit lengths: some rows hold NULs
    size_t maxMessage;
    std::vector<Message> messages;
    const char* error; // null: no framing error
    bool cutInsideCountedFrame;
};

const char* const kLeadingZero = "octet count with a leading zero";
const char* const kNotANumber = "octet count that is not a number";
const char* const kAbsurd = "octet count above 16 MiB";

std::vector<StreamCase> StreamCases() {
    using M = std::vector<Message>;
    return {
        // Non-transparent framing.
        {"LF", "a\nbc\n", 100, M{{"a", false}, {"bc", false}}, nullptr, false},
        {"CR LF", "a\r\nbc\r\n", 100, M{{"a", false}, {"bc", false}}, nullptr, false},
        {"CR elsewhere stays", "a\rb\n\rc\n", 100, M{{"a\rb", false}, {"\rc", false}}, nullptr, false},
        {"only one CR dropped", "a\r\r\n", 100, M{{"a\r", false}}, nullptr, false},
        {"empty lines are no messages", "\n\r\na\n\n", 100, M{{"a", false}}, nullptr, false},
        {"NUL passes", std::string("a\0b\n\0\n", 6), 100,
         M{{std::string("a\0b", 3), false}, {std::string(1, '\0'), false}}, nullptr, false},
        {"the issue's example", "<34>Oct 11 22:14:15 mymachine su: 'su root' failed\n", 100,
         M{{"<34>Oct 11 22:14:15 mymachine su: 'su root' failed", false}}, nullptr, false},
        // Octet counting.
        {"octet-counted", "3 abc5 hello", 100, M{{"abc", false}, {"hello", false}}, nullptr, false},
        {"LF and CR inside a counted frame", "6 a\nb\r\nc", 100, M{{"a\nb\r\nc", false}}, nullptr, false},
        {"NULs in a counted frame", std::string("3 \0\0\0", 5), 100, M{{std::string(3, '\0'), false}},
         nullptr, false},
        {"counted frame that ends in LF keeps it", "4 abc\n", 100, M{{"abc\n", false}}, nullptr, false},
        {"mixed framing", "3 abcdef\n4 ghij<34>x\r\n2 kl", 100,
         M{{"abc", false}, {"def", false}, {"ghij", false}, {"<34>x", false}, {"kl", false}}, nullptr, false},
        {"LF after a counted frame is harmless", "3 abc\n3 def\n", 100, M{{"abc", false}, {"def", false}},
         nullptr, false},
        {"largest count is taken", "16777216 ab", 100, M{}, nullptr, true},
        // Truncation.
        {"line cut at the limit", "abcdefg\nxy\n", 4, M{{"abcd", true}, {"xy", false}}, nullptr, false},
        {"line of the limit with CR LF", "abcd\r\nxy\n", 4, M{{"abcd", false}, {"xy", false}}, nullptr,
         false},
        {"line one above the limit", "abcde\n", 4, M{{"abcd", true}}, nullptr, false},
        {"CR past the limit, not before LF", "abcd\rz\n", 4, M{{"abcd", true}}, nullptr, false},
        {"CR at the limit before LF", "abc\r\n", 3, M{{"abc", false}}, nullptr, false},
        {"counted frame cut, rest skipped", "7 abcdefg3 xyz", 4, M{{"abcd", true}, {"xyz", false}}, nullptr,
         false},
        {"counted frame of the limit", "4 abcd1 x", 4, M{{"abcd", false}, {"x", false}}, nullptr, false},
        {"limit 0 taken as 1", "ab\n2 cd", 0, M{{"a", true}, {"c", true}}, nullptr, false},
        // Framing errors: every message before stays.
        {"count not a number", "a\n3 abc12x abc\n", 100, M{{"a", false}, {"abc", false}}, kNotANumber, false},
        {"count ended by LF", "12\nabc\n", 100, M{}, kNotANumber, false},
        {"count with a leading zero", "05 hello", 100, M{}, kLeadingZero, false},
        {"count zero", "b\n0 ", 100, M{{"b", false}}, kLeadingZero, false},
        {"count above 16 MiB", "16777217 x", 100, M{}, kAbsurd, false},
        {"absurd count without its space", "a\n99999999999999999999999", 100, M{{"a", false}}, kAbsurd,
         false},
        {"nothing after an error", "3 abcx\n4x\nmore\n", 100, M{{"abc", false}, {"x", false}}, kNotANumber,
         false},
        // The end of the connection.
        {"cut in a line delivers it", "a\nbcd", 100, M{{"a", false}, {"bcd", false}}, nullptr, false},
        {"cut after a CR", "bcd\r", 100, M{{"bcd", false}}, nullptr, false},
        {"cut in a long line", "abcdef", 4, M{{"abcd", true}}, nullptr, false},
        {"cut in a counted frame", "a\n5 abc", 100, M{{"a", false}}, nullptr, true},
        {"cut in a count", "a\n12", 100, M{{"a", false}}, nullptr, true},
        {"cut in the skip of a counted frame", "9 abcdef", 4, M{{"abcd", true}}, nullptr, false},
        // RFC 6587 takes a leading digit as a count: a frame without PRI that begins with one waits for it.
        {"a line that begins with a digit is a count", "2026 was a year\n", 100, M{}, nullptr, true},
    };
}

TEST(StreamFramer, CasesInAnyChunking) {
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        Outcome expected;
        expected.messages = c.messages;
        expected.ok = c.error == nullptr;
        expected.error = c.error != nullptr ? c.error : "";
        expected.cutInsideCountedFrame = c.cutInsideCountedFrame;
        EXPECT_EQ(Frame(c.bytes, c.maxMessage, {}), expected) << "in one piece";
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < c.bytes.size(); ++i) {
            everyByte.push_back(i);
        }
        EXPECT_EQ(Frame(c.bytes, c.maxMessage, everyByte), expected) << "byte by byte";
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            EXPECT_EQ(Frame(c.bytes, c.maxMessage, {cut}), expected) << "cut at " << cut;
        }
    }
}

TEST(StreamFramer, LargestCountedFrameIsCutAndSkipped) {
    std::string bytes = std::to_string(kMaxOctetCount) + " ";
    bytes.append(kMaxOctetCount, 'x');
    bytes += "3 abc";
    const Outcome outcome = Frame(bytes, 1000, {bytes.size() / 3, bytes.size() / 2});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(outcome.messages.size(), 2u);
    EXPECT_EQ(outcome.messages[0], (Message{std::string(1000, 'x'), true}));
    EXPECT_EQ(outcome.messages[1], (Message{"abc", false}));
}

TEST(StreamFramer, LongLineHoldsNoMoreThanTheLimit) {
    StreamFramer framer(10);
    std::vector<Message> messages;
    const std::string chunk(4096, 'y');
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(framer.Feed(chunk.data(), chunk.size(), [&](const FramedMessage& m) {
            messages.push_back(Message{std::string(m.data, m.size), m.truncated});
        }));
        ASSERT_LE(framer.BufferedBytes(), 11u);
    }
    ASSERT_TRUE(framer.Feed("\nz\n", 3, [&](const FramedMessage& m) {
        messages.push_back(Message{std::string(m.data, m.size), m.truncated});
    }));
    EXPECT_EQ(messages, (std::vector<Message>{{std::string(10, 'y'), true}, {"z", false}}));
}

TEST(StreamFramer, FailedStreamDeliversNothingMore) {
    StreamFramer framer(100);
    int delivered = 0;
    auto count = [&delivered](const FramedMessage&) { ++delivered; };
    EXPECT_FALSE(framer.Feed("x1 a\n", 5, count) && framer.Feed("1x", 2, count));
    EXPECT_EQ(delivered, 1);
    EXPECT_STREQ(framer.ErrorText(), kNotANumber);
    EXPECT_FALSE(framer.Feed("a\n", 2, count));
    EXPECT_FALSE(framer.Feed("", 0, count));
    framer.Finish(count);
    EXPECT_EQ(delivered, 1);
}

int functionCalls = 0;
void CountCall(const FramedMessage&) {
    ++functionCalls;
}

TEST(StreamFramer, AnyCallable) {
    StreamFramer framer(100);
    functionCalls = 0;
    EXPECT_TRUE(framer.Feed("a\nb\n", 4, CountCall));
    EXPECT_TRUE(framer.Feed("c\n", 2, &CountCall));
    int lambdaCalls = 0;
    const auto constLambda = [&lambdaCalls](const FramedMessage&) { ++lambdaCalls; };
    EXPECT_TRUE(framer.Feed("d", 1, constLambda));
    framer.Finish(constLambda);
    EXPECT_EQ(functionCalls, 3);
    EXPECT_EQ(lambdaCalls, 1);
}

TEST(StreamFramer, NoErrorTextBeforeAnError) {
    StreamFramer framer(100);
    EXPECT_STREQ(framer.ErrorText(), "");
}

struct DatagramCase {
    const char* name;
    std::string bytes;
    size_t maxMessage;
    Message message;
};

TEST(DatagramMessage, OneDatagramOneMessage) {
    const DatagramCase cases[] = {
        {"no line end", "<34>a b", 100, {"<34>a b", false}},
        {"LF dropped", "a\n", 100, {"a", false}},
        {"CR LF dropped", "a\r\n", 100, {"a", false}},
        {"lone CR stays", "a\r", 100, {"a\r", false}},
        {"only the last LF dropped", "a\n\n", 100, {"a\n", false}},
        {"LF inside stays", "a\nb", 100, {"a\nb", false}},
        {"empty", "", 100, {"", false}},
        {"only LF", "\n", 100, {"", false}},
        {"only CR LF", "\r\n", 100, {"", false}},
        {"NUL passes", std::string("a\0\n", 3), 100, {std::string("a\0", 2), false}},
        {"cut at the limit", "abcd\n", 3, {"abc", true}},
        {"line end does not count", "abc\r\n", 3, {"abc", false}},
        {"limit 0", "a", 0, {"", true}},
    };
    for (const DatagramCase& c : cases) {
        const FramedMessage m = DatagramMessage(c.bytes.data(), c.bytes.size(), c.maxMessage);
        EXPECT_EQ(m.data, c.bytes.data()) << c.name;
        EXPECT_EQ((Message{std::string(m.data, m.size), m.truncated}), c.message) << c.name;
    }
}

TEST(DatagramMessage, LargestDatagram) {
    const std::string datagram(65535, 'd');
    const FramedMessage whole = DatagramMessage(datagram.data(), datagram.size(), 65536);
    EXPECT_EQ(whole.size, 65535u);
    EXPECT_FALSE(whole.truncated);
    const FramedMessage cut = DatagramMessage(datagram.data(), datagram.size(), 1024);
    EXPECT_EQ(cut.size, 1024u);
    EXPECT_TRUE(cut.truncated);
}

} // namespace
