// Tokens of a registry script, and the language's constant tables.
#include "registration/script_names.h"
#include "registration/script_tokenizer.h"
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every token of text, in order, and the status that ended the reading (DISP_E_EXCEPTION at the end
// of the text).
struct Tokens {
    std::vector<Text> tokens;
    HRESULT last;
};

// No variables table is given. Reading stops at the first failure, and since the end of the text
// and a bad quote fail alike, a partly read text shows only in the tokens collected.
Tokens ReadAll(const Text& text) {
    ScriptReader reader = {text.c_str(), nullptr, nullptr};
    Tokens result;
    OLECHAR token[kTokenBufferUnits];
    for (;;) {
        result.last = ReadToken(&reader, token);
        if (FAILED(result.last)) {
            return result;
        }
        // The token is copied out before the buffer is reused.
        result.tokens.push_back(token);
    }
}

std::vector<Text> Words(std::initializer_list<const char*> words) {
    std::vector<Text> out;
    for (const char* word : words) {
        out.push_back(Widen(word));
    }
    return out;
}

TEST(ScriptTokenizer, SplitsAndQuotes) {
    struct Case {
        const char* text;
        std::vector<Text> tokens;
    };
    // An empty quoted pair gives one empty token, while empty text gives none. A quote opens only
    // at a token's start, so abc'def' stays raw, but a closing quote ends the token without a
    // blank ('abc'def gives two). Doubled quotes inside stand for one apostrophe, and braces never
    // split a token.
    const Case cases[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"a b\tc\r\nd", Words({"a", "b", "c", "d"})},
        {"'it''s'", Words({"it's"})},
        {"''", Words({""})},
        {"'a b' c", Words({"a b", "c"})},
        {"'abc'def", Words({"abc", "def"})},
        {"abc'def'", Words({"abc'def'"})},
        {"x=1 {abc HKCR{", Words({"x=1", "{abc", "HKCR{"})},
        {"'''' '{' '}'", Words({"'", "{", "}"})},
        {"a\fb", Words({"a\fb"})}, // only TAB, LF, CR and SPACE separate tokens
    };
    // The final status must be the end-of-text one, so no case may fail partway.
    for (const Case& c : cases) {
        Tokens read = ReadAll(Widen(c.text));
        EXPECT_EQ(read.tokens, c.tokens) << c.text;
        EXPECT_EQ(read.last, DISP_E_EXCEPTION) << c.text;
    }
}

TEST(ScriptTokenizer, UnterminatedQuoteFails) {
    // In "'a''" the doubled quote is an escaped apostrophe, leaving no closing quote; each text
    // fails with the end-of-text status and yields no token at all.
    for (const char* text : {"'a''", "'abc", "'"}) {
        Tokens read = ReadAll(Widen(text));
        EXPECT_TRUE(read.tokens.empty()) << text;
        EXPECT_EQ(read.last, DISP_E_EXCEPTION) << text;
    }
}

TEST(ScriptTokenizer, CursorStopsJustPastTheToken) {
    // abc occupies positions 2 to 4; the quoted d has its quotes at 7 and 9, and 'e' sits at 10.
    Text text = Widen("  abc  'd'e");
    ScriptReader reader = {text.c_str(), nullptr, nullptr};
    OLECHAR token[kTokenBufferUnits];
    ASSERT_EQ(ReadToken(&reader, token), S_OK);
    EXPECT_EQ(reader.cursor, text.c_str() + 5); // on the first blank after the unquoted token
    ASSERT_EQ(ReadToken(&reader, token), S_OK);
    EXPECT_EQ(reader.cursor, text.c_str() + 10); // past the closing apostrophe
    // The cursor sits on 'e', which is not a blank, so it stays put.
    SkipBlanks(&reader);
    EXPECT_EQ(reader.cursor, text.c_str() + 10);
    Text blanks = Widen(" \t");
    reader.cursor = blanks.c_str();
    SkipBlanks(&reader);
    EXPECT_EQ(reader.cursor, blanks.c_str() + 2); // on the NUL, not past it
}

// 4094 units fit and 4095 fail whether or not quoted; 100000 checks that a far longer run also
// stops within the buffer.
TEST(ScriptTokenizer, TokensUpTo4094UnitsQuotedOrNot) {
    struct Case {
        size_t units;
        bool quoted;
        HRESULT expected;
    };
    const Case cases[] = {{4094, true, S_OK},
                          {4095, true, DISP_E_EXCEPTION},
                          {4094, false, S_OK},
                          {4095, false, DISP_E_EXCEPTION},
                          {100000, false, DISP_E_EXCEPTION}};
    for (const Case& c : cases) {
        Text body(c.units, OLECHAR('x'));
        // The trailing " next" makes the token end at a blank rather than at the text's end.
        Text text = c.quoted ? OLESTR("'") + body + OLESTR("' next") : body + OLESTR(" next");
        // The buffer is guarded on both sides so that an overrun shows.
        OLECHAR guarded[kTokenBufferUnits + 16];
        // The 0x5A5A fill marks every unit; the token goes at offset 8, leaving eight guard units
        // on each side.
        for (OLECHAR& unit : guarded) {
            unit = OLECHAR(0x5A5A);
        }
        ScriptReader reader = {text.c_str(), nullptr, nullptr};
        EXPECT_EQ(ReadToken(&reader, guarded + 8), c.expected) << c.units << (c.quoted ? " quoted" : "");
        if (c.expected == S_OK) {
            EXPECT_EQ(Text(guarded + 8), body);
        }
        // Checks the eight units before the window and the eight after its kTokenBufferUnits
        // units.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(guarded[i], OLECHAR(0x5A5A));
            EXPECT_EQ(guarded[kTokenBufferUnits + 8 + i], OLECHAR(0x5A5A));
        }
    }
}

// The limit counts units: a surrogate pair or a letter with a combining mark that would end past
// 4094 units fails the token, as the units alone would.
TEST(ScriptTokenizer, LimitCountsUnitsWhateverTheCharacters) {
    // Each tail is two units, so 4092 + 2 = 4094 fits and 4093 + 2 = 4095 fails, the same as plain
    // letters.
    const Text pair = {OLECHAR(0xD83D), OLECHAR(0xDE00)};
    const Text marked = {OLECHAR('a'), OLECHAR(0x0301)};
    struct Case {
        size_t units;
        const Text& tail;
        bool quoted;
        HRESULT expected;
    };
    const Case cases[] = {
        {4092, pair, true, S_OK},   {4093, pair, true, DISP_E_EXCEPTION},
        {4092, pair, false, S_OK},  {4093, pair, false, DISP_E_EXCEPTION},
        {4092, marked, true, S_OK}, {4093, marked, true, DISP_E_EXCEPTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << (c.quoted ? " quoted" : ""));
        Text body = Text(c.units, OLECHAR('x')) + c.tail;
        Text text = c.quoted ? OLESTR("'") + body + OLESTR("'") : body;
        OLECHAR token[kTokenBufferUnits];
        ScriptReader reader = {text.c_str(), nullptr, nullptr};
        EXPECT_EQ(ReadToken(&reader, token), c.expected);
        // Even on failure, what ReadToken leaves in the buffer must be terminated within
        // kMaxTokenUnits units.
        EXPECT_LE(Text(token).size(), size_t(kMaxTokenUnits));
        if (c.expected == S_OK) {
            EXPECT_EQ(Text(token), body);
        }
    }
}

TEST(ScriptTokenizer, FindRootKey) {
    struct Case {
        const char* name;
        HKEY key;
    };
    // Short and long names both match with ASCII case folded. The whole token must equal a name,
    // so "HKEY_CLASSES" and "HKCR{" find nothing, and the soft hyphen and U+00E4 cases show that
    // non-ASCII units never fold or get skipped.
    const Case cases[] = {
        {"HKCR", HKEY_CLASSES_ROOT},
        {"hkcr", HKEY_CLASSES_ROOT},
        {"HKCU", HKEY_CURRENT_USER},
        {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKU", HKEY_USERS},
        {"HKPD", HKEY_PERFORMANCE_DATA},
        {"HKDD", HKEY_DYN_DATA},
        {"HKCC", HKEY_CURRENT_CONFIG},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"Hkey_Local_Machine", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS},
        {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
        {"HKEY_DYN_DATA", HKEY_DYN_DATA},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {"HKEY_CLASSES", nullptr},
        {"HKCR{", nullptr},
        {"", nullptr},
        // Only ASCII letters fold: a soft hyphen is a unit like any other.
        {"HK\xAD"
         "CU",
         nullptr},
        {"HKCU\xAD", nullptr},
        {"\xE4"
         "KCU",
         nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindRootKey(Widen(c.name).c_str()), c.key) << c.name;
    }
}

TEST(ScriptTokenizer, FindValueTypeAndProtectedNames) {
    struct TypeCase {
        const char* letter;
        DWORD type;
    };
    // A value type is exactly one letter; "SZ", an empty text and unknown letters give REG_NONE.
    const TypeCase types[] = {{"S", REG_SZ},
                              {"s", REG_SZ},
                              {"D", REG_DWORD},
                              {"d", REG_DWORD},
                              {"B", REG_BINARY},
                              {"b", REG_BINARY},
                              {"SZ", REG_NONE},
                              {"", REG_NONE},
                              {"x", REG_NONE},
                              {"\xAD"
                               "S",
                               REG_NONE}};
    for (const TypeCase& c : types) {
        EXPECT_EQ(FindValueType(Widen(c.letter).c_str()), c.type) << c.letter;
    }
    for (const char* name : {"CLSID", "clsid", "TYPELIB", "TypeLib"}) {
        EXPECT_TRUE(IsProtectedKeyName(Widen(name).c_str())) << name;
    }
    // Protected names match only whole and differ only in ASCII case, so suffixes, inner blanks
    // and extra units fail.
    for (const char* name : {"CLSID2", "Type Lib", "", "Interface", "CLSID\xAD",
                             "TYPEL\xAD"
                             "IB"}) {
        EXPECT_FALSE(IsProtectedKeyName(Widen(name).c_str())) << name;
    }
}

TEST(ScriptNames, AsciiLettersFoldAndNothingElse) {
    struct Case {
        Text first;
        Text second;
        bool same;
    };
    // The Kelvin sign, long s and dotless i fold to ASCII letters under full Unicode case rules
    // but must not match here. '@' and '`' sit 0x20 apart like 'A' and 'a', and so do '[' and '{',
    // which catches a fold that merely flips bit 0x20.
    const Case cases[] = {
        {OLESTR("ForceRemove"), OLESTR("FORCEREMOVE"), true},
        {OLESTR("val"), OLESTR("Val"), true},
        {OLESTR(""), OLESTR(""), true},
        {OLESTR("Val"), OLESTR("Va"), false},
        {OLESTR("Va"), OLESTR("Val"), false},
        {Text{'V', 0x00AD, 'a', 'l'}, OLESTR("Val"), false},               // soft hyphen
        {Text{'S', 't', 'r', 'a', 0x00DF, 'e'}, OLESTR("STRASSE"), false}, // sharp s
        {Text{0x212A}, OLESTR("K"), false},                                // Kelvin sign
        {Text{0x017F}, OLESTR("S"), false},                                // long s
        {Text{0x0131}, OLESTR("I"), false},                                // dotless i
        {Text{0x00E4}, Text{0x00C4}, false},                               // only ASCII letters fold
        {OLESTR("@"), OLESTR("`"), false},                                 // neighbours of the letters
        {OLESTR("["), OLESTR("{"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameScriptName(c.first.c_str(), c.second.c_str()), c.same)
            << testing::PrintToString(c.first);
        // Repeating each case with the arguments swapped requires the comparison to be symmetric.
        EXPECT_EQ(SameScriptName(c.second.c_str(), c.first.c_str()), c.same);
    }
}

} // namespace
