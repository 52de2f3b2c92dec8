// Cutting a TCP stream and UDP datagrams into messages: both framings, their mix, truncation, framing
// errors and the end of a connection. Every stream case runs in one piece, byte by byte, and split in
// two at every position, and must give the same messages each way.
#include "host/network/syslog_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A delivered message copied into a std::string, so it stays valid after the framer's callback
// returns; equality covers the text and the truncation flag, so a row fails if either differs.
struct Message {
    std::string text;
    bool truncated;
    bool operator==(const Message& other) const { return text == other.text && truncated == other.truncated; }
};

std::ostream& operator<<(std::ostream& out, const Message& message) {
    return out << '"' << message.text << '"' << (message.truncated ? " (truncated)" : "");
}

// Everything one run of the framer yields; comparing whole Outcomes checks every chunking of a row
// against the same expected value in one assertion.
struct Outcome {
    std::vector<Message> messages;
    uint64_t errors = 0;
    std::string error; // the last one's text
    bool operator==(const Outcome& other) const {
        return messages == other.messages && errors == other.errors && error == other.error;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    for (const Message& message : outcome.messages) {
        out << message << ' ';
    }
    return out << outcome.errors << " errors " << outcome.error;
}

// Feeds `bytes` in pieces cut at `cuts` (ascending offsets), then ends the connection.
Outcome Frame(const std::string& bytes, size_t maxMessage, const std::vector<size_t>& cuts) {
    // A new framer per call, so no state carries over from one chunking of a row to the next.
    StreamFramer framer(maxMessage);
    Outcome outcome;
    // The callback copies at once and keeps nothing of m, so no later step depends on m.data
    // staying valid.
    auto collect = [&outcome](const FramedMessage& m) {
        outcome.messages.push_back(Message{std::string(m.data, m.size), m.truncated});
    };
    size_t from = 0;
    // The stream's size is appended as the last end, so no cuts give one piece, and a cut at 0 or
    // at the size feeds an empty piece first or last; for bytes "a\n" and cuts {0}, Feed sees ""
    // and then "a\n".
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t to : ends) {
        // A copy of each piece alone, so that reading past a piece shows under a sanitizer.
        const std::vector<char> piece(bytes.begin() + std::ptrdiff_t(from),
                                      bytes.begin() + std::ptrdiff_t(to));
        framer.Feed(piece.data(), piece.size(), collect);
        // Whatever the line length, the framer may hold at most the limit plus one byte after each
        // piece; a limit of 0 is checked as 1, so the bound is then 2.
        EXPECT_LE(framer.BufferedBytes(), std::max<size_t>(maxMessage, 1) + 1);
        from = to;
    }
    // Finish ends the connection and delivers what is left, such as a line without its LF or a
    // counted frame cut short, which the end-of-connection rows expect.
    framer.Finish(collect);
    outcome.errors = framer.Errors();
    outcome.error = framer.ErrorText();
    return outcome;
}

struct StreamCase {
    const char* name;
    std::string bytes; // explicit lengths: some rows hold NULs
    size_t maxMessage;
    std::vector<Message> messages;
    uint64_t errors;
    const char* error; // the last error's text
};

// Compared word for word with ErrorText, so changing the framer's wording breaks these rows.
const char* const kLeadingZero = "octet count with a leading zero";
const char* const kAbsurd = "octet count above 16 MiB";

std::vector<StreamCase> StreamCases() {
    using M = std::vector<Message>;
    // Worked examples: "3 <1>5 <2>ab" takes 3 bytes as "<1>" and then 5 as "<2>ab"; in "mixed
    // framing" the "def\n" after the first frame has no count and is read as a line; with limit 4,
    // "7 <1>defg3 <2>" delivers "<1>d" truncated, skips "efg" and then reads the next counted
    // frame.
    return {
        // Non-transparent framing.
        {"LF", "a\nbc\n", 100, M{{"a", false}, {"bc", false}}, 0, ""},
        {"CR LF", "a\r\nbc\r\n", 100, M{{"a", false}, {"bc", false}}, 0, ""},
        {"CR elsewhere stays", "a\rb\n\rc\n", 100, M{{"a\rb", false}, {"\rc", false}}, 0, ""},
        {"only one CR dropped", "a\r\r\n", 100, M{{"a\r", false}}, 0, ""},
        {"empty lines are no messages", "\n\r\na\n\n", 100, M{{"a", false}}, 0, ""},
        {"NUL passes", std::string("a\0b\n\0\n", 6), 100,
         M{{std::string("a\0b", 3), false}, {std::string(1, '\0'), false}}, 0, ""},
        {"the issue's example", "<34>Oct 11 22:14:15 mymachine su: 'su root' failed\n", 100,
         M{{"<34>Oct 11 22:14:15 mymachine su: 'su root' failed", false}}, 0, ""},
        // Lines that begin with digits are lines, whatever follows the digits.
        {"a date first", "2024-01-01 12:00:00 host app: x\n<13>next\n", 100,
         M{{"2024-01-01 12:00:00 host app: x", false}, {"<13>next", false}}, 0, ""},
        {"a sequence number first", "000123: %LINK-3-UPDOWN: down\n<13>next\n", 100,
         M{{"000123: %LINK-3-UPDOWN: down", false}, {"<13>next", false}}, 0, ""},
        {"digits and a space without <", "12 apples\n", 100, M{{"12 apples", false}}, 0, ""},
        {"digits alone", "2026\n", 100, M{{"2026", false}}, 0, ""},
        {"digits, two spaces", "3  <1>\n", 100, M{{"3  <1>", false}}, 0, ""},
        {"a long run of digits", std::string(30, '7') + " <1>x\n", 100,
         M{{std::string(30, '7') + " <1>x", false}}, 0, ""},
        // Octet counting.
        {"octet-counted", "3 <1>5 <2>ab", 100, M{{"<1>", false}, {"<2>ab", false}}, 0, ""},
        {"LF and CR inside a counted frame", "9 <1>a\nb\r\nc", 100, M{{"<1>a\nb\r\nc", false}}, 0, ""},
        {"NULs in a counted frame", std::string("4 <\0\0\0", 6), 100, M{{std::string("<\0\0\0", 4), false}},
         0, ""},
        {"trailing LF in a counted frame dropped", "5 <1>a\n", 100, M{{"<1>a", false}}, 0, ""},
        {"trailing CR LF in a counted frame dropped", "6 <1>a\r\n", 100, M{{"<1>a", false}}, 0, ""},
        {"only the last LF dropped", "6 <1>a\n\n", 100, M{{"<1>a\n", false}}, 0, ""},
        {"mixed framing", "3 <1>def\n4 <2>j<34>x\r\n2 <3", 100,
         M{{"<1>", false}, {"def", false}, {"<2>j", false}, {"<34>x", false}, {"<3", false}}, 0, ""},
        {"LF after a counted frame is harmless", "3 <1>\n3 <2>\n", 100, M{{"<1>", false}, {"<2>", false}}, 0,
         ""},
        // Truncation.
        {"line cut at the limit", "abcdefg\nxy\n", 4, M{{"abcd", true}, {"xy", false}}, 0, ""},
        {"line of the limit with CR LF", "abcd\r\nxy\n", 4, M{{"abcd", false}, {"xy", false}}, 0, ""},
        {"line one above the limit", "abcde\n", 4, M{{"abcd", true}}, 0, ""},
        {"CR past the limit, not before LF", "abcd\rz\n", 4, M{{"abcd", true}}, 0, ""},
        {"CR at the limit before LF", "abc\r\n", 3, M{{"abc", false}}, 0, ""},
        {"counted frame cut, rest skipped", "7 <1>defg3 <2>", 4, M{{"<1>d", true}, {"<2>", false}}, 0, ""},
        {"counted frame of the limit", "4 <1>d1 <", 4, M{{"<1>d", false}, {"<", false}}, 0, ""},
        {"cut counted frame keeps its LF", "6 <1>a\n\n", 5, M{{"<1>a\n", true}}, 0, ""},
        {"limit 0 taken as 1", "ab\n2 <d", 0, M{{"a", true}, {"<", true}}, 0, ""},
        {"digits line cut at the limit", "123456789\n", 4, M{{"1234", true}}, 0, ""},
        // Framing errors: counted, the frame read as a line, the connection goes on.
        {"count with a leading zero", "05 <1>a\n<2>b\n", 100, M{{"05 <1>a", false}, {"<2>b", false}}, 1,
         kLeadingZero},
        {"count zero", "b\n0 <\n", 100, M{{"b", false}, {"0 <", false}}, 1, kLeadingZero},
        {"count above 16 MiB", "16777217 <1>x\n3 <2>", 100, M{{"16777217 <1>x", false}, {"<2>", false}}, 1,
         kAbsurd},
        {"two errors, the last said", "05 <a\n99999999999 <b\n", 100,
         M{{"05 <a", false}, {"99999999999 <b", false}}, 2, kAbsurd},
        // The end of the connection.
        {"cut in a line delivers it", "a\nbcd", 100, M{{"a", false}, {"bcd", false}}, 0, ""},
        {"cut after a CR", "bcd\r", 100, M{{"bcd", false}}, 0, ""},
        {"cut in a long line", "abcdef", 4, M{{"abcd", true}}, 0, ""},
        {"cut in a counted frame delivers it truncated", "a\n9 <1>abc", 100,
         M{{"a", false}, {"<1>abc", true}}, 0, ""},
        {"cut in a count delivers the digits", "a\n12", 100, M{{"a", false}, {"12", false}}, 0, ""},
        {"cut after the count's space", "a\n12 ", 100, M{{"a", false}, {"12 ", false}}, 0, ""},
        {"cut in the skip of a counted frame", "9 <1>def", 4, M{{"<1>d", true}}, 0, ""},
    };
}

// Each row runs in one piece, byte by byte and at every single cut from 0 to the size, so a row of
// n bytes runs n+3 times and every run must equal the same Outcome.
TEST(StreamFramer, CasesInAnyChunking) {
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        Outcome expected;
        expected.messages = c.messages;
        expected.errors = c.errors;
        expected.error = c.error;
        EXPECT_EQ(Frame(c.bytes, c.maxMessage, {}), expected) << "in one piece";
        std::vector<size_t> everyByte;
        // Cuts 1 to size-1 give pieces of one byte each; an empty row gets no cut and runs as one
        // piece again.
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
    // The count is the largest accepted, and the frame is "<" plus count-1 x's, so it is exactly
    // kMaxOctetCount bytes; errors of 0 show this count is no framing error.
    std::string bytes = std::to_string(kMaxOctetCount) + " <";
    bytes.append(kMaxOctetCount - 1, 'x');
    bytes += "3 <1>";
    // With limit 1000 the frame comes out as "<" and 999 x's, truncated, and the rest is skipped;
    // both cuts fall inside the skipped bytes, and the "3 <1>" after them must still be read as a
    // frame.
    const Outcome outcome = Frame(bytes, 1000, {bytes.size() / 3, bytes.size() / 2});
    EXPECT_EQ(outcome.errors, 0u);
    ASSERT_EQ(outcome.messages.size(), 2u);
    EXPECT_EQ(outcome.messages[0], (Message{"<" + std::string(999, 'x'), true}));
    EXPECT_EQ(outcome.messages[1], (Message{"<1>", false}));
}

TEST(StreamFramer, LongLineHoldsNoMoreThanTheLimit) {
    StreamFramer framer(10);
    std::vector<Message> messages;
    const std::string chunk(4096, 'y');
    // About 4 MB of 'y' in 4096-byte pieces with no LF; after each piece at most 11 bytes (limit
    // 10 plus one) may be held.
    for (int i = 0; i < 1000; ++i) {
        framer.Feed(chunk.data(), chunk.size(), [&](const FramedMessage& m) {
            messages.push_back(Message{std::string(m.data, m.size), m.truncated});
        });
        ASSERT_LE(framer.BufferedBytes(), 11u);
    }
    framer.Feed("\nz\n", 3, [&](const FramedMessage& m) {
        messages.push_back(Message{std::string(m.data, m.size), m.truncated});
    });
    // The long line gives one message of its first 10 bytes, marked truncated, and the rest up to
    // the LF is dropped; only the final list is checked, not when the cut message came out.
    EXPECT_EQ(messages, (std::vector<Message>{{std::string(10, 'y'), true}, {"z", false}}));
}

// A message that spans reads grows the buffer; once it is delivered the memory goes back.
TEST(StreamFramer, LargeMessageGivesItsBufferBack) {
    // 4 MiB is both the limit and the message's size, so the message comes out whole and not
    // truncated.
    const size_t large = 4 * 1024 * 1024;
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "counted" : "line");
        StreamFramer framer(large);
        size_t delivered = 0;
        auto collect = [&delivered](const FramedMessage& m) { delivered += m.size; };
        const std::string head = counted ? std::to_string(large) + " <" : "<";
        framer.Feed(head.data(), head.size(), collect);
        const std::string piece(64 * 1024, 'm');
        // sent starts at 1 to count the "<" of the head; with 64 KiB pieces the loop feeds 63 of
        // them, 1 + 63 * 65536 = 4128769 bytes of the message so far.
        for (size_t sent = 1; sent + piece.size() <= large; sent += piece.size()) {
            framer.Feed(piece.data(), piece.size(), collect);
        }
        EXPECT_GE(framer.BufferCapacity(), large / 2) << "held while the message is incomplete";
        // 4194303 - 63 * 65536 = 65535 more 'm's bring the message to 4194304 bytes; the line form
        // adds an LF, which ends the line and is dropped, while the counted form ends by its
        // count.
        const std::string rest =
            std::string(large - 1 - (large - 1) / piece.size() * piece.size(), 'm') + (counted ? "" : "\n");
        framer.Feed(rest.data(), rest.size(), collect);
        EXPECT_EQ(delivered, large);
        EXPECT_LE(framer.BufferCapacity(), 16u * 1024);
    }
}

// A global because a plain function, unlike a lambda, cannot capture a counter.
int functionCalls = 0;
void CountCall(const FramedMessage&) {
    ++functionCalls;
}

TEST(StreamFramer, AnyCallable) {
    StreamFramer framer(100);
    functionCalls = 0;
    // Feed takes a function by name and a function pointer alike; these two calls deliver a, b and
    // c, three calls in all.
    framer.Feed("a\nb\n", 4, CountCall);
    framer.Feed("c\n", 2, &CountCall);
    int lambdaCalls = 0;
    const auto constLambda = [&lambdaCalls](const FramedMessage&) { ++lambdaCalls; };
    // "d" has no LF, so only Finish delivers it, through the same const lambda; lambdaCalls ends
    // at 1.
    framer.Feed("d", 1, constLambda);
    framer.Finish(constLambda);
    EXPECT_EQ(functionCalls, 3);
    EXPECT_EQ(lambdaCalls, 1);
}

TEST(StreamFramer, NoErrorBeforeAnError) {
    StreamFramer framer(100);
    EXPECT_EQ(framer.Errors(), 0u);
    // EXPECT_STREQ tells a null pointer from "", so this also shows ErrorText gives a string, not
    // null, before any error.
    EXPECT_STREQ(framer.ErrorText(), "");
}

struct DatagramCase {
    const char* name;
    std::string bytes;
    size_t maxMessage;
    Message message;
};

TEST(DatagramMessage, OneDatagramOneMessage) {
    // A datagram is one message: at most one trailing LF or CR LF is dropped, then the limit
    // applies; "abcd\n" with limit 3 drops the LF and cuts "abcd" to "abc", while "abc\r\n" fits
    // in 3. Unlike the stream framer, a limit of 0 yields an empty, truncated message.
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
        // The message points into the datagram's own bytes; DatagramMessage only chooses a size
        // and a flag.
        EXPECT_EQ(m.data, c.bytes.data()) << c.name;
        EXPECT_EQ((Message{std::string(m.data, m.size), m.truncated}), c.message) << c.name;
    }
}

TEST(DatagramMessage, LargestDatagram) {
    // 65535 bytes with a limit of 65536 stay whole and unflagged; with 1024 the message is the
    // first 1024 bytes, flagged truncated.
    const std::string datagram(65535, 'd');
    const FramedMessage whole = DatagramMessage(datagram.data(), datagram.size(), 65536);
    EXPECT_EQ(whole.size, 65535u);
    EXPECT_FALSE(whole.truncated);
    const FramedMessage cut = DatagramMessage(datagram.data(), datagram.size(), 1024);
    EXPECT_EQ(cut.size, 1024u);
    EXPECT_TRUE(cut.truncated);
}

} // namespace
