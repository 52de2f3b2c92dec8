// The register and unregister passes of registry scripts, on a scratch key of the registry (the
// POSIX key store natively, the real registry under Wine).
#include "registration/script_runner.h"
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

namespace {

// One run of a script: what is registered first, the script and its pass, the expected status, and
// the scratch key's listing afterward, in which the scratch key is named T.
struct Case {
    const char* what;
    const char* prepare; // registered first, when not empty
    const char* script;
    bool registering;
    HRESULT status;
    const char* after; // Snapshot of the scratch key
};

class ScriptRunner : public ScratchScriptTest {
protected:
    // Runs one case on a fresh scratch key: SetUp, the optional preparation, the script, the
    // listing, then TearDown.
    void Check(const Case& c) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (*c.prepare != 0) {
            ASSERT_EQ(Run(Wrap(c.prepare), true), S_OK);
        }
        EXPECT_EQ(Run(Wrap(c.script), c.registering), c.status);
        EXPECT_EQ(Scratch(), c.after);
        TearDown();
    }
    // The fixture's own scratch key is ended first, since each Check sets up its own, and set up
    // again at the end for the TearDown that follows the test body.
    void CheckAll(const Case* cases, size_t count) {
        TearDown(); // each case brings its own SetUp
        for (size_t i = 0; i < count; ++i) {
            Check(cases[i]);
        }
        SetUp();
    }
};

TEST_F(ScriptRunner, RegisterPass) {
    // b text takes two hex digits per byte, and 'zz' gives a 00 byte because HexNibble reads other
    // letters as 0. ForceRemove on CLSID and Delete on TypeLib delete nothing, and Delete with an
    // assignment removes Y and writes no value. A quoted 'NoRemove' still acts as the keyword, so
    // no key of that name appears. The tail of '}x' is dropped, and d text may carry outer blanks.
    const Case cases[] = {
        {"empty block", "", "", true, S_OK, ""},
        {"key with default value", "", "A = s 'a'", true, S_OK, "T\\A\nT\\A @ = REG_SZ \"a\"\n"},
        {"nested keys", "", "A { B { C = s 'c' } }", true, S_OK,
         "T\\A\nT\\A\\B\nT\\A\\B\\C\nT\\A\\B\\C @ = REG_SZ \"c\"\n"},
        {"value types", "",
         "V { val s1 = s 'abc' val d1 = D '42' val b1 = b '0aFf' val b2 = b 'zz' val b3 = b '' }", true, S_OK,
         "T\\V\nT\\V [b1] = REG_BINARY [0a ff]\nT\\V [b2] = REG_BINARY [00]\nT\\V [b3] = REG_BINARY []\n"
         "T\\V [d1] = REG_DWORD [2a 00 00 00]\nT\\V [s1] = REG_SZ \"abc\"\n"},
        {"existing key keeps its other content", "A { Old val x = s '1' }", "A = s 'new' { val y = s '2' }",
         true, S_OK,
         "T\\A\nT\\A @ = REG_SZ \"new\"\nT\\A [x] = REG_SZ \"1\"\nT\\A [y] = REG_SZ \"2\"\nT\\A\\Old\n"},
        {"ForceRemove replaces a subtree", "X = s 'old' { Sub { Deep } }", "ForceRemove X = s 'a'", true,
         S_OK, "T\\X\nT\\X @ = REG_SZ \"a\"\n"},
        {"ForceRemove CLSID deletes nothing", "CLSID { Keep }", "ForceRemove CLSID { New }", true, S_OK,
         "T\\CLSID\nT\\CLSID\\Keep\nT\\CLSID\\New\n"},
        {"Delete TypeLib deletes nothing", "TypeLib { K }", "Delete TypeLib", true, S_OK,
         "T\\TypeLib\nT\\TypeLib\\K\n"},
        {"Delete with assignment writes nothing", "Y { Z }", "Delete Y = s 'v' Next", true, S_OK,
         "T\\Next\n"},
        {"two brace names are two keys", "", "{A} {B}", true, S_OK, "T\\{A}\nT\\{B}\n"},
        {"quoted keyword and key names", "", "'NoRemove' 'a b' 'it''s'", true, S_OK, "T\\a b\nT\\it's\n"},
        {"closing token with a tail", "", "A { B }x C", true, S_OK, "T\\A\nT\\A\\B\nT\\C\n"},
        {"DWORD with blanks", "", "val d = d ' 7 '", true, S_OK, "T [d] = REG_DWORD [07 00 00 00]\n"},
        {"keywords in any letter case", "X { Sub } Y",
         "forceREMOVE X = s 'a' nOrEmOvE Z { vAL v = s 'w' } DELETE Y", true, S_OK,
         "T\\X\nT\\X @ = REG_SZ \"a\"\nT\\Z\nT\\Z [v] = REG_SZ \"w\"\n"},
    };
    CheckAll(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunner, RegisterFailuresRollTheRootEntryBack) {
    const std::string long259(259, 'v');
    const std::string long260(260, 'v');
    const std::string value259 = "V { val " + long259 + " = s 'x' }";
    const std::string value260 = "V { val " + long260 + " = s 'x' }";
    const std::string key260 = long260 + " = s 'x'";
    // Odd binary text fails as E_FAIL and every other refusal as DISP_E_EXCEPTION. Value names are
    // taken up to 259 units and refused at 260, as are key names of 260. Each failure rolls the
    // root entry back to nothing, except that the refused empty name after ForceRemove leaves the
    // prepared P and its Q.
    const Case cases[] = {
        {"odd binary text", "", "V { val b = b 'abc' }", true, E_FAIL, ""},
        {"two-letter type", "", "V = SZ 'a'", true, DISP_E_EXCEPTION, ""},
        {"DWORD that is not a number", "", "K = d 'abc'", true, DISP_E_EXCEPTION, ""},
        {"DWORD overflow", "", "K = d '4294967296'", true, DISP_E_EXCEPTION, ""},
        {"backslash in a key name", "", "A\\B", true, DISP_E_EXCEPTION, ""},
        {"backslash after ForceRemove", "", "ForceRemove A\\B", true, DISP_E_EXCEPTION, ""},
        {"empty key name", "", "A { '' = s 'x' }", true, DISP_E_EXCEPTION, ""},
        {"empty name after ForceRemove keeps the parent", "P { Q }", "P { ForceRemove '' }", true,
         DISP_E_EXCEPTION, "T\\P\nT\\P\\Q\n"},
        {"Val without assignment", "", "V { val x y }", true, DISP_E_EXCEPTION, ""},
        {"block after Delete", "", "A { Delete X { } }", true, DISP_E_EXCEPTION, ""},
        {"block after Val", "", "A { val x = s 'y' { } }", true, DISP_E_EXCEPTION, ""},
        {"backslash in a nested key name", "", "A { B\\C }", true, DISP_E_EXCEPTION, ""},
        {"value name of 259 units", "", value259.c_str(), true, S_OK, nullptr},
        {"value name of 260 units", "", value260.c_str(), true, DISP_E_EXCEPTION, ""},
        {"key name of 260 units", "", key260.c_str(), true, DISP_E_EXCEPTION, ""},
        {"missing closing token", "", "A { B", true, DISP_E_EXCEPTION, ""},
        {"closing token after ForceRemove", "", "A { ForceRemove } }", true, DISP_E_EXCEPTION, ""},
        {"closing token after NoRemove", "", "A { NoRemove } }", true, DISP_E_EXCEPTION, ""},
        {"closing token after Delete", "", "A { Delete } }", true, DISP_E_EXCEPTION, ""},
    };
    // Ended for the same reason as in CheckAll; each case's SetUp and TearDown come from Check or
    // the branch below.
    TearDown();
    for (const Case& c : cases) {
        // A null after marks the one case that succeeds; its listing holds the 259-unit name, so
        // it is built here.
        if (c.after == nullptr) {
            SetUp();
            EXPECT_EQ(Run(Wrap(c.script), true), c.status) << c.what;
            EXPECT_EQ(Scratch(), "T\\V\nT\\V [" + long259 + "] = REG_SZ \"x\"\n");
            TearDown();
        } else {
            Check(c);
        }
    }
    SetUp();
}

TEST_F(ScriptRunner, UnregisterPass) {
    // On this pass, a key with a subkey the script does not name stays ('Other' keeps A), and
    // named values do not keep a key. NoRemove keeps its key and every later key of its block, but
    // not values. ForceRemove and Delete act as plain entries, and the type letter goes unchecked.
    // A backslash, or a closing token after a keyword, fails with the key left.
    const Case cases[] = {
        {"key with only a default value goes, block read in step", "A = s 'x' D", "A = s 'x' { B { C } } D",
         false, S_OK, ""},
        {"key with a subkey the script does not name stays", "A { B Other }", "A { B }", false, S_OK,
         "T\\A\nT\\A\\Other\n"},
        {"NoRemove keeps its key and every later key of the block", "CLSID { X } Later",
         "NoRemove CLSID { X } Later", false, S_OK, "T\\CLSID\nT\\Later\n"},
        {"missing key and its block touch nothing", "Next", "Missing = s 'v' { Next val x = s 'y' } Next",
         false, S_OK, ""},
        {"named values do not keep a key whose subkeys are gone", "A { val extra = s 'e' B }", "A { B }",
         false, S_OK, ""},
        {"key with a subkey of its own name keeps it", "A { A { Data } Other }", "A { X }", false, S_OK,
         "T\\A\nT\\A\\A\nT\\A\\A\\Data\nT\\A\\Other\n"},
        {"Val below a root key is removed from a key that stays", "A { val x = s '1' val y = s '2' Sub }",
         "A { val x = s '1' }", false, S_OK, "T\\A\nT\\A [y] = REG_SZ \"2\"\nT\\A\\Sub\n"},
        {"ForceRemove and Delete are plain key entries", "A B", "ForceRemove A Delete B", false, S_OK, ""},
        {"unchecked type letter", "A", "A = zz 'x'", false, S_OK, ""},
        {"backslash fails", "A", "A\\B", false, DISP_E_EXCEPTION, "T\\A\n"},
        // Were the absent mark ignored, the inner block would act on the scratch key's own Inner.
        {"block of a missing key leaves a key of the inner name alone", "Inner { val x = s 'y' }",
         "Missing { Inner { val x = s 'y' } }", false, S_OK, "T\\Inner\nT\\Inner [x] = REG_SZ \"y\"\n"},
        {"closing token after NoRemove", "A", "NoRemove } A", false, DISP_E_EXCEPTION, "T\\A\n"},
        {"closing token after Delete", "A", "Delete } A", false, DISP_E_EXCEPTION, "T\\A\n"},
        // The entry is removed before the refused block is read.
        {"block after Delete", "A B", "Delete A { } B", false, DISP_E_EXCEPTION, "T\\B\n"},
        {"block after Val", "val x = s 'y' B", "val x = s 'y' { } B", false, DISP_E_EXCEPTION, "T\\B\n"},
        {"keywords in any letter case", "A B C val v = s 'x'",
         "forceremove A DELETE B NOremove C VAL v = s 'x'", false, S_OK, "T\\C\n"},
        {"two brace names in a row", "{A} {B} = s 'b' {C}", "{A} {B} {C}", false, S_OK, ""},
        {"NoRemove keeps keys, not values", "K val v = s 'x' val w = s 'z' L", "NoRemove K val v = s 'x' L",
         false, S_OK, "T [w] = REG_SZ \"z\"\nT\\K\nT\\L\n"},
    };
    CheckAll(cases, sizeof(cases) / sizeof(cases[0]));
}

// The entries below a key that is missing name keys and values that do exist higher up: none of
// them is touched, at any depth of the missing key's block.
TEST_F(ScriptRunner, EntriesOfAMissingKeyTouchNothing) {
    // Every name the cases use below Missing exists higher up in this store: x at T and A, y at A
    // and B, and the keys B, Other and Keep.
    const char* held = "val x = s '1' A { val x = s '2' val y = s '3' B { val y = s '4' Keep } Other }";
    // The listing of held, which every case must leave as it is.
    const std::string store = "T [x] = REG_SZ \"1\"\nT\\A\nT\\A [x] = REG_SZ \"2\"\nT\\A [y] = REG_SZ \"3\"\n"
                              "T\\A\\B\nT\\A\\B [y] = REG_SZ \"4\"\nT\\A\\B\\Keep\nT\\A\\Other\n";
    const Case cases[] = {
        {"a value of the parent", held, "Missing { val x = s '1' }", false, S_OK, store.c_str()},
        {"values of each level above", held, "A { Missing { val x = s '2' Deeper { val y = s '3' } } }",
         false, S_OK, store.c_str()},
        {"a key of the same name as one above and its value", held,
         "A { B { Missing { B { val y = s '4' } } } }", false, S_OK, store.c_str()},
        {"Delete and ForceRemove entries", held, "A { Missing { Delete B ForceRemove Other val y = s '3' } }",
         false, S_OK, store.c_str()},
    };
    CheckAll(cases, sizeof(cases) / sizeof(cases[0]));
}

// The rollback of a failed register pass removes what that pass reached and nothing after it.
TEST_F(ScriptRunner, RollbackEndsWhereTheRegisterPassStopped) {
    // In the third case the existing Pre, reached before the failure, is removed; in the first
    // two, Pre, C and D come after the failing b 'abc' and keep their prepared content, as does A,
    // which holds C.
    const Case cases[] = {
        {"existing key after the failure keeps its values", "Pre = s 'p' { val v = s 'x' }",
         "A { val b = b 'abc' } Pre", true, E_FAIL,
         "T\\Pre\nT\\Pre @ = REG_SZ \"p\"\nT\\Pre [v] = REG_SZ \"x\"\n"},
        {"existing siblings after the failure at every level stay", "A { C val keep = s '1' } D",
         "A { B { val b = b 'abc' } C } D", true, E_FAIL,
         "T\\A\nT\\A [keep] = REG_SZ \"1\"\nT\\A\\C\nT\\D\n"},
        {"existing key reached before the failure is removed", "Pre", "Pre A = SZ 'x'", true,
         DISP_E_EXCEPTION, ""},
    };
    CheckAll(cases, sizeof(cases) / sizeof(cases[0]));
}

// A script cut anywhere inside its root entry fails to register and leaves nothing it wrote.
TEST_F(ScriptRunner, EveryTruncatedScriptRollsBackToNothing) {
    // The body holds default values, d and b values, a quoted name, a brace name and a last bare
    // key, so the cuts fall inside every kind of token.
    const std::string body =
        "A = s 'a' { B = d '1' { val n = b '00' } 'C c' } {D} = s 'd' { val x = s 'y' } E";
    const std::string full = Wrap(body);
    // The wrap's text before the body. Its closing text is dropped, so even at length body.size()
    // the root entry is unfinished and must fail.
    const std::string head = full.substr(0, full.find(body));
    for (size_t length = 0; length <= body.size(); ++length) {
        SCOPED_TRACE(body.substr(0, length));
        EXPECT_EQ(Run(head + body.substr(0, length), true), DISP_E_EXCEPTION);
        EXPECT_EQ(Scratch(), "");
    }
}

// A d value gives the same number on every machine: forms that a locale could read differently
// are refused on both builds, as are signs and every other form the platform's conversion reads.
TEST_F(ScriptRunner, NumberFormsOfDwordValues) {
    struct NumberCase {
        const char* text;
        const char* bytes; // null: refused
    };
    // Accepted: decimal, &H hex and &O octal in either letter case, with leading zeros and outer
    // blanks, up to 4294967295 as decimal, &HFFFFFFFF or &O37777777777. Refused: one past that,
    // separators, decimal points, exponents, signs including -0, a currency sign, empty text, a
    // prefix without digits, 8 after &O, inner blanks and 0x.
    const NumberCase cases[] = {
        {"007", "07 00 00 00"},
        {" &H10 ", "10 00 00 00"},
        {"&hfF", "ff 00 00 00"},
        {"&o17", "0f 00 00 00"},
        {"4294967295", "ff ff ff ff"},
        {"&HFFFFFFFF", "ff ff ff ff"},
        {"&O37777777777", "ff ff ff ff"},
        {"4294967296", nullptr},
        {"&H100000000", nullptr},
        {"1,5", nullptr},
        {"1.000", nullptr},
        {"1.5", nullptr},
        {"1e3", nullptr},
        {"+5", nullptr},
        {"-0", nullptr},
        {"$5", nullptr},
        {"", nullptr},
        {"&H", nullptr},
        {"&O8", nullptr},
        {"1 000", nullptr},
        {"0x10", nullptr},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        HRESULT status = Run(Wrap(std::string("val d = d '") + c.text + "'"), true);
        EXPECT_EQ(status, c.bytes == nullptr ? DISP_E_EXCEPTION : S_OK);
        EXPECT_EQ(Scratch(), c.bytes == nullptr ? "" : std::string("T [d] = REG_DWORD [") + c.bytes + "]\n");
        // Unregisters d so the next case starts from an empty scratch key; a refused case wrote
        // nothing, so this status is not checked.
        Run(Wrap("val d = d '0'"), false);
    }
}

// Names that the platform's linguistic comparison would take for a keyword, a root key, a protected
// key or a variable mean what the registry stores: a soft hyphen is a unit of the name.
TEST_F(ScriptRunner, NamesWithUnitsALinguisticComparisonIgnores) {
    const Case cases[] = {
        {"key that looks like Val", "",
         "V\xAD"
         "al = s 'y'",
         true, S_OK, "T\\V\\u00adal\nT\\V\\u00adal @ = REG_SZ \"y\"\n"},
        {"key that looks like CLSID is not protected", "CLSID\xAD { Sub }", "ForceRemove CLSID\xAD = s 'x'",
         true, S_OK, "T\\CLSID\\u00ad\nT\\CLSID\\u00ad @ = REG_SZ \"x\"\n"},
        {"key that looks like NoRemove", "NoRemove\xAD K", "NoRemove\xAD K", false, S_OK, ""},
    };
    CheckAll(cases, sizeof(cases) / sizeof(cases[0]));
    // HK, a soft hyphen and CU make no root key, so the script is refused.
    EXPECT_EQ(Run(Text(OLESTR("HK")) + OLECHAR(0x00AD) + OLESTR("CU { }"), true), DISP_E_EXCEPTION);
    ASSERT_EQ(variables_.Add(OLESTR("Module"), OLESTR("x")), S_OK);
    // A soft hyphen inside the variable name names no variable, so the script is refused, while
    // the name in another letter case below finds Module.
    EXPECT_EQ(Run(Wrap("K = s '%MOD\xAD"
                       "ULE%'"),
                  true),
              DISP_E_EXCEPTION);
    EXPECT_EQ(Run(Wrap("K = s '%module%'"), true), S_OK);
    EXPECT_EQ(Scratch(), "T\\K\nT\\K @ = REG_SZ \"x\"\n");
}

TEST_F(ScriptRunner, FailureInTheSecondRootEntryKeepsTheFirst) {
    // The second entry fails on b 'odd', three digits, as E_FAIL, and the first entry's key and
    // value stay.
    std::string script = Wrap("First = s '1'") + Wrap("Second { val b = b 'odd' }");
    EXPECT_EQ(Run(script, true), E_FAIL);
    EXPECT_EQ(Scratch(), "T\\First\nT\\First @ = REG_SZ \"1\"\n");
}

TEST_F(ScriptRunner, RootEntriesAndTheTextAroundThem) {
    struct TextCase {
        std::string script;
        HRESULT status;
    };
    // Blank text alone is refused but is accepted after an entry, while other text after an entry
    // is refused, as are a missing opening token, a missing block and an unterminated quote or
    // entry.
    const TextCase cases[] = {
        {"", S_OK},
        {" \r\n", DISP_E_EXCEPTION},
        {Wrap("A") + "\r\n\t \r\n", S_OK},
        {Wrap("A") + " junk", DISP_E_EXCEPTION},
        {"HKCR{ }", DISP_E_EXCEPTION},
        {"HKEY_CLASSES x }", DISP_E_EXCEPTION},
        {"HKCU x }", DISP_E_EXCEPTION},
        {"HKCU {x }", S_OK}, // only the first character of the opening token counts
        {"HKCU", DISP_E_EXCEPTION},
        {"HKCU { 'unterminated }", DISP_E_EXCEPTION},
        {"HKCU { %MODULE% }", DISP_E_EXCEPTION}, // no such variable: nothing is read
        {"HKCU { RFC3164DecoderTestsTruncated = s", DISP_E_EXCEPTION},
    };
    // Both passes must agree on each script's status.
    for (const TextCase& c : cases) {
        EXPECT_EQ(Run(c.script, true), c.status) << c.script;
        EXPECT_EQ(Run(c.script, false), c.status) << c.script;
    }
    // None of these scripts leaves anything in the scratch key.
    EXPECT_EQ(Scratch(), "");
}

TEST_F(ScriptRunner, RegisterThenUnregisterLeavesNothing) {
    const char* body = "A = s 'a' { B = d '1' { val n = b '00' } 'C c' } {D} = s 'd' { val x = s 'y' }";
    ASSERT_EQ(Run(Wrap(body), true), S_OK);
    ASSERT_NE(Scratch(), "");
    EXPECT_EQ(Run(Wrap(body), false), S_OK);
    EXPECT_EQ(Scratch(), "");
}

TEST_F(ScriptRunner, ValueSizes) {
    // Sizes count the terminating null: 'abc' is 3 units plus 1, times 2 bytes, so 8; the empty
    // string gives 2.
    ASSERT_EQ(Run(Wrap("V { val s = s 'abc' val e = s '' }"), true), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(scratch_, OLESTR("V"), 0, KEY_READ, &key), ERROR_SUCCESS);
    struct Size {
        const OLECHAR* name;
        DWORD bytes;
    };
    int seen = 0;
    // Values are matched by name at each index, since enumeration order is not fixed; seen must
    // reach 2, so each value must turn up.
    for (DWORD index = 0; index < 2; ++index) {
        OLECHAR name[16];
        // No data buffer is passed, so the call reports only the type and size.
        DWORD nameLength = 16, type = 0, size = 0;
        ASSERT_EQ(RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size),
                  ERROR_SUCCESS);
        for (Size expected : {Size{OLESTR("e"), 2}, Size{OLESTR("s"), 8}}) {
            if (Text(name) == expected.name) {
                ++seen;
                EXPECT_EQ(type, DWORD(REG_SZ));
                EXPECT_EQ(size, expected.bytes);
            }
        }
    }
    EXPECT_EQ(seen, 2);
    RegCloseKey(key);
}

TEST(HexNibble, Digits) {
    const char* digits = "0123456789ABCDEFabcdef";
    // The values run 0 to 15 for 0-9 and A-F, then 10 to 15 again for a-f.
    const BYTE values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (int i = 0; digits[i] != 0; ++i) {
        EXPECT_EQ(HexNibble(OLECHAR(digits[i])), values[i]) << digits[i];
    }
    // The characters just outside each digit range in ASCII ('/', ':', '@', '`', G and g), as well
    // as others, all give 0.
    for (char other : {'g', 'G', 'z', ' ', '/', ':', '@', '`'}) {
        EXPECT_EQ(HexNibble(OLECHAR(other)), 0) << other;
    }
}

} // namespace
