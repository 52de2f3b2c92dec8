// The table of script variables and the expansion of "%NAME%" and "%%".
#include "registration/script_variables.h"
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

namespace {

class ScriptVariablesTest : public ScriptTest {
protected:
    // The expansion of text, or the failure status.
    HRESULT Expand(const Text& text, Text* out) {
        ScriptReader reader = {nullptr, &variables_, nullptr};
        // The non-null sentinel shows whether ExpandVariables actually writes null on failure.
        LPOLESTR expanded = reinterpret_cast<LPOLESTR>(1); // must be overwritten
        HRESULT status = ExpandVariables(&reader, text.c_str(), &expanded);
        if (SUCCEEDED(status)) {
            EXPECT_NE(expanded, nullptr);
            *out = expanded;
            // The caller owns the expansion and frees it with CoTaskMemFree.
            CoTaskMemFree(expanded);
        } else {
            EXPECT_EQ(expanded, nullptr);
        }
        return status;
    }
};

TEST_F(ScriptVariablesTest, FindIgnoresCaseAndKeepsTheFirstOfTwoNames) {
    // Add accepts a second name differing only in case, and Find returns the earlier one.
    ASSERT_EQ(variables_.Add(OLESTR("Module"), OLESTR("first")), S_OK);
    ASSERT_EQ(variables_.Add(OLESTR("module"), OLESTR("second")), S_OK);
    ASSERT_EQ(variables_.Add(OLESTR("Other"), OLESTR("")), S_OK);
    EXPECT_EQ(Text(variables_.Find(OLESTR("MODULE"))), Text(OLESTR("first")));
    EXPECT_EQ(Text(variables_.Find(OLESTR("module"))), Text(OLESTR("first")));
    EXPECT_EQ(Text(variables_.Find(OLESTR("other"))), Text());
    // A trailing space is not trimmed, so "Module " finds nothing.
    EXPECT_EQ(variables_.Find(OLESTR("Module ")), nullptr);
    // A null name is rejected without adding, so count stays 3.
    EXPECT_EQ(variables_.Add(nullptr, OLESTR("x")), E_INVALIDARG);
    EXPECT_EQ(variables_.count, 3);
}

TEST_F(ScriptVariablesTest, EleventhAddDoublesTheCapacityKeepingTheOrder) {
    for (int i = 0; i < 11; ++i) {
        Text name = OLESTR("v") + Widen(std::to_string(i));
        ASSERT_EQ(variables_.Add(name.c_str(), name.c_str()), S_OK);
        // The first Add allocates room for 10 and the eleventh doubles it to 20.
        EXPECT_EQ(variables_.capacity, i < 10 ? 10 : 20) << i;
    }
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(Text(variables_.items[i]->name), OLESTR("v") + Widen(std::to_string(i)));
    }
    EXPECT_EQ(variables_.Clear(), S_OK);
    EXPECT_EQ(variables_.count, 0);
    // Clear keeps the array, so the capacity remains 20.
    EXPECT_EQ(variables_.capacity, 20);
    EXPECT_EQ(variables_.Find(OLESTR("v1")), nullptr);
}

TEST_F(ScriptVariablesTest, ValuesAreCopies) {
    Text value = OLESTR("C:\\x.dll");
    ASSERT_EQ(variables_.Add(OLESTR("Module"), value.c_str()), S_OK);
    value[0] = OLECHAR('D');
    EXPECT_EQ(Text(variables_.Find(OLESTR("Module"))), Text(OLESTR("C:\\x.dll")));
}

TEST_F(ScriptVariablesTest, Expansion) {
    ASSERT_EQ(variables_.Add(OLESTR("Module"), OLESTR("C:\\x.dll")), S_OK);
    ASSERT_EQ(variables_.Add(OLESTR("Percent"), OLESTR("%X%")), S_OK);
    ASSERT_EQ(variables_.Add(OLESTR("a b'{"), OLESTR("odd")), S_OK);
    ASSERT_EQ(variables_.Add(Text(31, OLECHAR('n')).c_str(), OLESTR("31")), S_OK);
    ASSERT_EQ(variables_.Add(Text(32, OLECHAR('n')).c_str(), OLESTR("32")), S_OK);
    struct Case {
        Text text;
        HRESULT status;
        Text expanded;
    };
    // "%%" gives one percent sign, and expanded values are not expanded again (%Percent% gives
    // %X%). Names are taken verbatim, blanks and quotes included. Names of 31 units match with
    // case folded, but 32 fail with E_FAIL, unlike an unknown name's DISP_E_EXCEPTION. In "%%%"
    // the pair is consumed and the last "%" stays unterminated.
    const Case cases[] = {
        {OLESTR(""), S_OK, OLESTR("")},
        {OLESTR("plain text"), S_OK, OLESTR("plain text")},
        {OLESTR("100%%"), S_OK, OLESTR("100%")},
        {OLESTR("'%MODULE%'"), S_OK, OLESTR("'C:\\x.dll'")},
        {OLESTR("%module%%Module%"), S_OK, OLESTR("C:\\x.dllC:\\x.dll")},
        {OLESTR("%Percent%"), S_OK, OLESTR("%X%")},
        {OLESTR("%a b'{%"), S_OK, OLESTR("odd")},
        {OLESTR("%") + Text(31, OLECHAR('N')) + OLESTR("%"), S_OK, OLESTR("31")},
        {OLESTR("%") + Text(32, OLECHAR('n')) + OLESTR("%"), E_FAIL, OLESTR("")},
        {OLESTR("%%%"), DISP_E_EXCEPTION, OLESTR("")},
        {OLESTR("abc%"), DISP_E_EXCEPTION, OLESTR("")},
        {OLESTR("%Module"), DISP_E_EXCEPTION, OLESTR("")},
        {OLESTR("%Unknown%"), DISP_E_EXCEPTION, OLESTR("")},
        {OLESTR("% Module%"), DISP_E_EXCEPTION, OLESTR("")},
    };
    for (const Case& c : cases) {
        Text out;
        // Only the size is printed, since some texts run over thirty units.
        EXPECT_EQ(Expand(c.text, &out), c.status) << ::testing::PrintToString(c.text.size());
        if (c.status == S_OK) {
            EXPECT_EQ(out, c.expanded);
        }
    }
}

TEST_F(ScriptVariablesTest, ExpansionMayGrowPastTwiceTheText) {
    Text big(1000, OLECHAR('v'));
    ASSERT_EQ(variables_.Add(OLESTR("Big"), big.c_str()), S_OK);
    Text out;
    // 15 units of text expand to 3000, far past twice the input, so the output must grow as
    // needed.
    ASSERT_EQ(Expand(OLESTR("%Big%%Big%%Big%"), &out), S_OK);
    EXPECT_EQ(out, big + big + big);
}

TEST_F(ScriptVariablesTest, MissingArguments) {
    ScriptReader reader = {nullptr, &variables_, nullptr};
    LPOLESTR out = nullptr;
    // A missing output pointer gives E_POINTER, a missing text or reader E_INVALIDARG, and out is
    // never written.
    EXPECT_EQ(ExpandVariables(&reader, OLESTR("x"), nullptr), E_POINTER);
    EXPECT_EQ(ExpandVariables(&reader, nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(ExpandVariables(nullptr, OLESTR("x"), &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
}

} // namespace
