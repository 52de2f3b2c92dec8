// lstrcmpiW and CharNextW beyond ASCII. The script engine no longer uses either (it compares the
// names of its language by ASCII letters and reads its text unit by unit); these tables pin what
// the two sides share and document where the real, linguistic functions answer otherwise.
#include "platform/platform.h"
#include "tests/platform_side.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef std::basic_string<OLECHAR> Text;

TEST(TextContract, CaseInsensitiveEquality) {
    struct Case {
        Text first;
        Text second;
        bool equalOnBoth;     // the answer both sides give ...
        bool equalOnPlatform; // ... unless the real, linguistic comparison differs
    };
    const Case cases[] = {
        {OLESTR("TypeLib"), OLESTR("TYPELIB"), true, true},
        {OLESTR("abc"), OLESTR("abd"), false, false},
        {OLESTR(""), OLESTR(""), true, true},
        {OLESTR(""), OLESTR("a"), false, false},
        {Text{0x00E9}, Text{0x00C9}, true, true},                  // Latin-1 letters
        {Text{0x03B1}, Text{0x0391}, true, true},                  // Greek
        {Text{0x0434}, Text{0x0414}, true, true},                  // Cyrillic
        {Text{'V', 0x00AD, 'a', 'l'}, OLESTR("Val"), false, true}, // a soft hyphen is ignored there
        {Text{'s', 't', 'r', 'a', 0x00DF, 'e'}, OLESTR("STRASSE"), false, true}, // sharp s is "ss" there
        {Text{0x212A}, OLESTR("K"), false, true},                                // Kelvin sign is K there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.first));
        const bool expected = kRealPlatform ? c.equalOnPlatform : c.equalOnBoth;
        EXPECT_EQ(lstrcmpiW(c.first.c_str(), c.second.c_str()) == 0, expected);
        EXPECT_EQ(lstrcmpiW(c.second.c_str(), c.first.c_str()) == 0, expected);
    }
    // Only equality is pinned: the order of unequal texts is linguistic on the platform ("_" sorts
    // before "a" there) and by folded units here.
}

TEST(TextContract, StepsThroughOrdinaryCharacters) {
    const Text text = OLESTR("a\\'%");
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(CharNextW(text.c_str() + i), text.c_str() + i + 1) << i;
    }
    EXPECT_EQ(CharNextW(text.c_str() + text.size()), text.c_str() + text.size()); // never past the NUL
    // A surrogate pair is one step here, and a step of one unit under Wine; a letter with a
    // combining mark is one unit here and may be one step on the real platform. Nothing of the
    // component depends on either.
}

} // namespace
