// VarUI4FromStr: the POSIX layer and the real conversion (under Wine) answer alike for every form a
// registry script may give a number in.
#include "platform/platform.h"
#include "tests/platform_side.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef std::basic_string<OLECHAR> Text;

Text Widen(const char* text, size_t length) {
    Text wide;
    for (size_t i = 0; i < length; ++i) {
        wide.push_back(OLECHAR(static_cast<unsigned char>(text[i])));
    }
    return wide;
}

struct Case {
    std::string text; // may hold a NUL
    HRESULT status;
    ULONG value;
};

HRESULT Convert(const std::string& text, ULONG* value) {
    Text wide = Widen(text.data(), text.size());
    wide.push_back(0);
    return VarUI4FromStr(&wide[0], 0, 0, value); // not const in every SDK
}

TEST(NumberConversionContract, FormsBothSidesRead) {
    const ULONG kMax = 4294967295u;
    const Case cases[] = {
        {"0", S_OK, 0},
        {"42", S_OK, 42},
        {"00000000000000000000042", S_OK, 42},
        {"4294967295", S_OK, kMax},
        {" 7 ", S_OK, 7},
        {"\t7\t", S_OK, 7},
        {"\r\n7\r\n", S_OK, 7},
        {"+5", S_OK, 5},
        {"-0", S_OK, 0},
        {std::string("7\0"
                     "9",
                     3),
         S_OK, 7}, // the text ends at its NUL
        {"&H10", S_OK, 16},
        {"&h1f", S_OK, 31},
        {" &H10 ", S_OK, 16},
        {"&HFFFFFFFF", S_OK, kMax},
        {"&H00000000000000010", S_OK, 16},
        {"&O17", S_OK, 15},
        {"&o17", S_OK, 15},
        {"&O37777777777", S_OK, kMax},
        {"4294967296", DISP_E_OVERFLOW, 0},
        {"99999999999999999999", DISP_E_OVERFLOW, 0},
        {"-1", DISP_E_OVERFLOW, 0},
        {"&H100000000", DISP_E_OVERFLOW, 0},
        {"&HFFFFFFFFF", DISP_E_OVERFLOW, 0},
        {"&O40000000000", DISP_E_OVERFLOW, 0},
        {"", DISP_E_TYPEMISMATCH, 0},
        {" ", DISP_E_TYPEMISMATCH, 0},
        {"abc", DISP_E_TYPEMISMATCH, 0},
        {"12abc", DISP_E_TYPEMISMATCH, 0},
        {"1 000", DISP_E_TYPEMISMATCH, 0},
        {"&H", DISP_E_TYPEMISMATCH, 0},
        {"&Hg", DISP_E_TYPEMISMATCH, 0},
        {"&H 10", DISP_E_TYPEMISMATCH, 0},
        {"&H-1", DISP_E_TYPEMISMATCH, 0},
        {"&B101", DISP_E_TYPEMISMATCH, 0},
        {"0x10", DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        ULONG value = 123;
        EXPECT_EQ(Convert(c.text, &value), c.status);
        EXPECT_EQ(value, c.status == S_OK ? c.value : 123u); // written on success only
    }
}

// Forms that the real conversion reads, some by the user's locale (a decimal comma or point, a
// group separator), and that the layer refuses. The script engine refuses them before converting,
// so the component never depends on how they read.
TEST(NumberConversionContract, FormsOnlyThePlatformReads) {
    for (const char* text : {"1,000", "1,5", "1.000", "1.5", "1e3"}) {
        SCOPED_TRACE(text);
        ULONG value = 123;
        HRESULT status = Convert(text, &value);
        if (kRealPlatform) {
            EXPECT_EQ(status, S_OK); // the value depends on the locale
        } else {
            EXPECT_EQ(status, DISP_E_TYPEMISMATCH);
            EXPECT_EQ(value, 123u);
        }
    }
}

} // namespace
