// Reading input bytes as lines of UTF-8: where lines end, and what ill-formed bytes become.
#include "host/decode/utf8_line_reader.h"
#include "tests/temporary_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<Utf16String>;

// Readable failure messages on both builds: code units in hex.
std::string Show(const Lines& lines) {
    // Each line is shown in brackets with each code unit as a space and four hex digits, so the
    // line "a" prints as "[ 0061 ]" and a lost NUL or stray CR shows up plainly.
    std::string out;
    for (const Utf16String& line : lines) {
        out += "[";
        for (OLECHAR c : line) {
            // Room for the space, four hex digits and the terminating NUL; snprintf never writes
            // more than sizeof unit.
            char unit[8];
            std::snprintf(unit, sizeof unit, " %04X", unsigned(c));
            out += unit;
        }
        out += " ]";
    }
    return out;
}

// Every line of `bytes`, read `bufferSize` bytes at a time.
Lines ReadAll(const std::string& bytes, size_t bufferSize) {
    // The bytes go through a real file opened in binary mode, so CR LF pairs reach the reader
    // untranslated.
    TemporaryFile file("utf8_line_reader_test.input", bytes);
    EXPECT_TRUE(file.Written());
    FILE* input = std::fopen(file.Path().c_str(), "rb");
    EXPECT_NE(input, nullptr);
    Lines lines;
    // The failed EXPECT above has already been recorded; returning no lines keeps a null stream
    // away from the reader.
    if (input == nullptr) {
        return lines;
    }
    Utf8LineReader reader(input, bufferSize);
    Utf16String line;
    LineStatus status;
    // The loop stops at the first status that is not a line, and that status must be End, so a
    // ReadError partway through fails the case instead of cutting it short.
    while ((status = reader.Next(&line)) == LineStatus::Line) {
        lines.push_back(line);
    }
    EXPECT_EQ(status, LineStatus::End);
    // The end stays the end.
    EXPECT_EQ(reader.Next(&line), LineStatus::End);
    std::fclose(input);
    return lines;
}

// One input and the lines it must give, with their LF and any CR directly before it already
// removed.
struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
};

// Buffer sizes that put every byte of the short cases at a buffer edge, and the tool's own.
const size_t kBufferSizes[] = {1, 2, 3, 5, Utf8LineReader::kDefaultBufferSize};

// Every case is read at every buffer size, so an LF, a CR LF pair or a multi-byte sequence split
// between reads must give the same lines as when it arrives whole.
void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        for (size_t bufferSize : kBufferSizes) {
            const Lines lines = ReadAll(c.bytes, bufferSize);
            EXPECT_EQ(lines, c.lines) << c.name << ", buffer " << bufferSize << ": got " << Show(lines)
                                      << ", expected " << Show(c.lines);
        }
    }
}

// Only LF ends a line, and a CR is dropped only when the LF follows it immediately, even when a
// one-byte buffer puts them in separate reads.
TEST(Utf8LineReader, LineEnds) {
    const Utf16String a = OLESTR("a"), b = OLESTR("b"), empty;
    ExpectCases({
        {"empty input has no lines", "", {}},
        {"LF ends every line", "a\nb\n", {a, b}},
        {"last line without LF still counts", "a\nb", {a, b}},
        {"CR before LF is dropped", "a\r\nb\r\n", {a, b}},
        {"only the CR right before LF is dropped", "a\r\r\n", {OLESTR("a\r")}},
        {"CR inside a line stays", "a\rb\n", {OLESTR("a\rb")}},
        {"CR at the very end stays", "a\n\r", {a, OLESTR("\r")}},
        {"one LF is one empty line", "\n", {empty}},
        {"empty lines count", "\n\r\n\n", {empty, empty, empty}},
        {"mixed line ends", "a\r\n\nb", {a, empty, b}},
    });
}

TEST(Utf8LineReader, WellFormedUtf8) {
    ExpectCases({
        {"ASCII", "Oct 11 22:14:15 gate01 up\n", {OLESTR("Oct 11 22:14:15 gate01 up")}},
        {"two bytes", "caf\xC3\xA9", {Utf16String{'c', 'a', 'f', 0xE9}}},
        {"three bytes", "\xE2\x82\xAC", {Utf16String{0x20AC}}},
        {"lowest three-byte after the surrogates", "\xEE\x80\x80", {Utf16String{0xE000}}},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", {Utf16String{0xD83D, 0xDE00}}},
        {"highest scalar value", "\xF4\x8F\xBF\xBF", {Utf16String{0xDBFF, 0xDFFF}}},
        {"U+FFFD itself", "\xEF\xBF\xBD", {Utf16String{0xFFFD}}},
        {"NUL passes inside the line", std::string("a\0b\n", 4), {Utf16String{'a', 0, 'b'}}},
        {"NUL alone", std::string("\0", 1), {Utf16String{0}}},
    });
}

// A byte that can still continue the sequence begun before it joins that sequence's replacement:
// "\xE2\x82z" gives one R, because 82 fits after E2. In "\xE0\x80\x80" the 80 cannot follow E0, so
// each of the three bytes gives its own R.
TEST(Utf8LineReader, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
    const OLECHAR R = 0xFFFD;
    ExpectCases({
        {"lone continuation byte", "a\x80z", {Utf16String{'a', R, 'z'}}},
        {"two-byte overlong (C0, C1 never start a sequence)", "\xC0\x80\xC1\xBF", {Utf16String{R, R, R, R}}},
        {"three-byte overlong", "\xE0\x80\x80", {Utf16String{R, R, R}}},
        {"four-byte overlong", "\xF0\x80\x80\x80", {Utf16String{R, R, R, R}}},
        {"surrogate encoded in UTF-8", "\xED\xA0\x80", {Utf16String{R, R, R}}},
        {"low surrogate encoded in UTF-8", "\xED\xBF\xBF", {Utf16String{R, R, R}}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {Utf16String{R, R, R, R}}},
        {"bytes above F4", "\xF5\x80\xFE\xFF", {Utf16String{R, R, R, R}}},
        {"truncated three-byte sequence before ASCII", "\xE2\x82z", {Utf16String{R, 'z'}}},
        {"truncated four-byte sequence at the end", "\xF0\x9F\x98", {Utf16String{R}}},
        {"truncated sequence at the end of a line", "\xE2\x82\nz", {Utf16String{R}, OLESTR("z")}},
        {"truncated sequence before a CR LF", "\xC3\r\n", {Utf16String{R}}},
        {"truncated sequence before a new one", "\xE2\x82\xC3\xA9", {Utf16String{R, 0xE9}}},
        {"lead byte before NUL", std::string("\xC3\0", 2), {Utf16String{R, 0}}},
        // The example of the Unicode Standard's "U+FFFD for maximal subparts" practice.
        {"mixed",
         "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         {Utf16String{0x61, R, R, R, 0x62, R, 0x63, R, R, 0x64}}},
    });
}

// Each long line must be gathered across many reads of the default buffer. The CR LF after the
// first line and the missing LF after the last end lines just as in the short cases.
TEST(Utf8LineReader, LineLongerThanTheBuffer) {
    const std::string longLine(200000, 'x');
    const Lines lines = ReadAll(longLine + "\r\nshort\n" + longLine, Utf8LineReader::kDefaultBufferSize);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Utf16String(200000, 'x'));
    EXPECT_EQ(lines[1], Utf16String(OLESTR("short")));
    EXPECT_EQ(lines[2], Utf16String(200000, 'x'));
}

} // namespace
