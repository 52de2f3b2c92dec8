// The rule that makes a sender's text one safe file name, case by case, for UTF-8 and UTF-16 text and
// for addresses.
#include "host/output/safe_file_name.h"

#include "host/text/utf8_conversion.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct NameCase {
    std::string text;
    std::string name;
};

TEST(SafeFileName, Table) {
    // 64 characters, the longest name kept whole. After a cut, 63 'a' plus ".b" keeps 63 'a' and a
    // dot, and that last dot becomes '_'; the device prefix comes before the cut, so "_CON." plus
    // 60 'x' is 65 characters and loses one 'x'.
    const std::string a64(64, 'a');
    // The cases show that each '/', '\\', ':', NUL, control byte, blank and each of *?"<>|%{}
    // becomes '_'; '.' and '..' become one '_', while a longer name ending in a dot or blank has
    // that last character replaced ("..." gives ".._"); each non-ASCII character or ill-formed
    // byte becomes one '_'.
    const NameCase cases[] = {
        {"gate01", "gate01"},
        {"web-01.example_net", "web-01.example_net"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"...", ".._"},
        {".hidden", ".hidden"},
        {"../../Windows/System32/x", ".._.._Windows_System32_x"},
        {"..\\..\\x", ".._.._x"},
        {"/", "_"},
        {"\\", "_"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"C:", "C_"},
        {"C:\\Windows", "C__Windows"},
        {"file:stream", "file_stream"},
        {std::string("a\0b", 3), "a_b"},
        {std::string(1, '\0'), "_"},
        {"tab\there\r\n", "tab_here__"},
        {"\x01\x1F\x7F", "___"},
        {"a b", "a_b"},
        {"host ", "host_"},
        {"host.", "host_"},
        {"host. ", "host._"},
        {"*?\"<>|", "______"},
        {"%s%n{date}", "_s_n_date_"},
        // One '_' per character, however many bytes it takes; an ill-formed byte is one character.
        {"h\xC3\xA9llo", "h_llo"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "__"},
        {"\xF0\x9F\x98\x80", "_"},
        {"\xFF\xFE", "__"},
        {"\x80x", "_x"},
        {"\xC3", "_"},
        {"COM\xC2\xB9", "COM_"},
        // At most 64 characters, cut after the mapping; a cut that ends in a dot does not.
        {a64, a64},
        {a64 + "b", a64},
        {std::string(300, 'x'), std::string(64, 'x')},
        {std::string(300, '/'), std::string(64, '_')},
        {std::string(100, '\xE6'), std::string(64, '_')},
        {std::string(63, 'a') + ".b", std::string(63, 'a') + "_"},
        {std::string(300, '.'), std::string(63, '.') + "_"},
        // Device names in any case, with or without an extension, get a '_' in front.
        {"CON", "_CON"},
        {"con", "_con"},
        {"Con.txt", "_Con.txt"},
        {"NUL.tar.gz", "_NUL.tar.gz"},
        {"aux.", "_aux_"},
        {"prn", "_prn"},
        {"CON." + std::string(60, 'x'), "_CON." + std::string(59, 'x')},
        // Not device names.
        {"CONSOLE", "CONSOLE"},
        {"xCON", "xCON"},
        {"COM", "COM"},
        {"COM10", "COM10"},
        {"LPT", "LPT"},
        {"CON_", "CON_"},
        {"CON ", "CON_"},
        {"_CON", "_CON"},
        {"CONIN$", "CONIN_"},
    };
    for (const NameCase& c : cases) {
        // The byte count is traced because NULs and control bytes in the text do not show when
        // printed.
        SCOPED_TRACE("text of " + std::to_string(c.text.size()) + " bytes: " + c.text);
        EXPECT_EQ(SafeFileName(c.text), c.name);
        // A safe name maps to itself.
        EXPECT_EQ(SafeFileName(c.name), c.name);
        EXPECT_TRUE(IsSafeFileName(c.name));
    }
}

TEST(SafeFileName, EveryReservedDeviceName) {
    // All 24 reserved device names: four plain ones, then COM0 to COM9 and LPT0 to LPT9.
    std::vector<std::string> reserved = {"CON", "PRN", "AUX", "NUL"};
    for (char digit = '0'; digit <= '9'; ++digit) {
        reserved.push_back(std::string("COM") + digit);
        reserved.push_back(std::string("LPT") + digit);
    }
    for (const std::string& upper : reserved) {
        std::string lower = upper, mixed = upper;
        for (size_t i = 0; i < upper.size(); ++i) {
            lower[i] = char(std::tolower(static_cast<unsigned char>(upper[i])));
            // Mixed case keeps upper at even positions and lower at odd ones, so COM0 gives CoM0.
            mixed[i] = i % 2 == 0 ? upper[i] : lower[i];
        }
        for (const std::string& name : {upper, lower, mixed}) {
            for (const std::string& extension : {std::string(), std::string(".log"), std::string(".a.b")}) {
                SCOPED_TRACE(name + extension);
                // Only the '_' in front is added, and the reserved input itself is never reported
                // safe.
                EXPECT_EQ(SafeFileName(name + extension), "_" + name + extension);
                EXPECT_FALSE(IsSafeFileName(name + extension));
            }
        }
    }
}

TEST(SafeFileName, Utf16Text) {
    // A surrogate pair counts as one character, each unpaired surrogate as one, and only U+002E
    // counts as a dot.
    const struct {
        Utf16String text;
        std::string name;
    } cases[] = {
        {Utf16FromUtf8("gate01"), "gate01"},
        {Utf16String(), "_"},
        {Utf16FromUtf8(".."), "_"},
        {Utf16FromUtf8("h\xC3\xA9llo"), "h_llo"},
        {Utf16String{0xD83D, 0xDE00, 'x'}, "_x"}, // a surrogate pair: one character
        {Utf16String{0xD800, 'x'}, "_x"},         // a lone surrogate
        {Utf16String{0xDC00, 0xD800}, "__"},      // the wrong way round: two
        {Utf16String{'a', 0, 'b'}, "a_b"},
        {Utf16FromUtf8("nul.txt"), "_nul.txt"},
        {Utf16FromUtf8("C:\\x/y"), "C__x_y"},
        {Utf16String(200, OLECHAR('z')), std::string(64, 'z')},
        {Utf16String{0xFF0E, 0xFF0E}, "__"}, // fullwidth dots are not dots
    };
    for (const auto& c : cases) {
        std::string name;
        // Takes units and a length, so the 0 inside {'a', 0, 'b'} is a character like any other;
        // the name is appended to an empty string.
        AppendSafeFileName(c.text.data(), c.text.size(), &name);
        EXPECT_EQ(name, c.name);
    }
}

TEST(SafeFileName, Addresses) {
    // Each ':' becomes '-' and the '%' before a zone becomes '_'; the zone text then follows the
    // file-name rule, so its '/' also becomes '_'.
    const NameCase cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"2001:db8::1", "2001-db8--1"},
        {"::1", "--1"},
        {"::ffff:10.0.0.1", "--ffff-10.0.0.1"},
        {"fe80::1%eth0", "fe80--1_eth0"},
        {"fe80::1%25", "fe80--1_25"},
        {"fe80::1%../../x", "fe80--1_.._.._x"},
        {"", "_"},
    };
    for (const NameCase& c : cases) {
        std::string name;
        AppendSafeAddressName(c.text.data(), c.text.size(), &name);
        EXPECT_EQ(name, c.name) << c.text;
        // Every address name must pass the file-name check as well.
        EXPECT_TRUE(IsSafeFileName(name));
    }
}

TEST(SafeFileName, SenderAddressOfFrom) {
    // The transport word and the port are dropped and brackets around an address go; "[::1"
    // without its ']' keeps its '['.
    const NameCase cases[] = {
        {"udp 127.0.0.1:41541", "127.0.0.1"},
        {"tcp [::1]:5000", "::1"},
        {"tcp [fe80::1%eth0]:514", "fe80::1%eth0"},
        {"tls [2001:db8::1]:6514", "2001:db8::1"},
        {"127.0.0.1", "127.0.0.1"},
        {"udp [::1", "[::1"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(std::string(SenderAddressOf(c.text)), c.name) << c.text;
    }
}

} // namespace
