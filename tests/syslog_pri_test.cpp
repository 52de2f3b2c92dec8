// The <PRI> in front of a wire message: which forms are a PRI, its value and the bytes it takes.
#include "host/network/syslog_pri.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PriCase {
    const char* name;
    std::string text; // explicit lengths: some rows hold a NUL
    int pri;
    size_t length;
};

TEST(SyslogPri, Forms) {
    const PriCase cases[] = {
        {"the issue's example", "<34>Oct 11 22:14:15 mymachine su: 'su root' failed", 34, 4},
        {"smallest", "<0>x", 0, 3},
        {"one digit", "<7>", 7, 3},
        {"largest", "<191>Oct", 191, 5},
        {"leading zero taken", "<034>x", 34, 5},
        {"zeros only", "<000>x", 0, 5},
        {"two zeros", "<00>", 0, 4},
        {"above the largest", "<192>x", -1, 0},
        {"three-digit above", "<999>x", -1, 0},
        {"four digits", "<1234>x", -1, 0},
        {"four digits, small value", "<0034>x", -1, 0},
        {"no digits", "<>x", -1, 0},
        {"no closing bracket", "<34 x", -1, 0},
        {"cut after the digits", "<34", -1, 0},
        {"cut after the bracket", "<", -1, 0},
        {"no opening bracket", "34>x", -1, 0},
        {"plain message", "Oct 11 22:14:15 host x", -1, 0},
        {"space before", " <34>x", -1, 0},
        {"space inside", "< 34>x", -1, 0},
        {"sign", "<+3>x", -1, 0},
        {"minus", "<-1>x", -1, 0},
        {"letter", "<3a>x", -1, 0},
        {"empty", "", -1, 0},
        {"NUL instead of a digit", std::string("<\0>x", 4), -1, 0},
        {"NUL after the PRI", std::string("<13>\0x", 6), 13, 4},
        {"nothing after the PRI", "<13>", 13, 4},
        {"a second PRI stays in the text", "<13><14>x", 13, 4},
    };
    for (const PriCase& c : cases) {
        const PriPrefix prefix = ParsePri(c.text.data(), c.text.size());
        EXPECT_EQ(prefix.pri, c.pri) << c.name;
        EXPECT_EQ(prefix.length, c.length) << c.name;
    }
}

TEST(SyslogPri, ReadsNoFurtherThanTheSize) {
    // The bytes past the size would make a PRI; the parser must not look at them.
    const char text[] = "<34>";
    for (size_t size = 0; size < 4; ++size) {
        EXPECT_EQ(ParsePri(text, size).pri, -1) << size;
    }
    EXPECT_EQ(ParsePri(text, 4).pri, 34);
}

TEST(SyslogPri, FacilityAndSeverity) {
    EXPECT_EQ(FacilityOf(34), 4);
    EXPECT_EQ(SeverityOf(34), 2);
    EXPECT_EQ(FacilityOf(191), 23);
    EXPECT_EQ(SeverityOf(191), 7);
    EXPECT_EQ(FacilityOf(0), 0);
    EXPECT_EQ(SeverityOf(0), 0);
}

} // namespace
