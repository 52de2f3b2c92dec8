// The host tool's failures in words: each code with its text and number, and a hint where the code
// means the other bitness.
#include "host/cli/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(ErrorText, StatusesCarryWordsAndTheirCode) {
    struct Case {
        HRESULT status;
        const char* code; // as it must appear
    };
    // Codes always print as 0x followed by eight upper-case hex digits, so S_FALSE appears as
    // 0x00000001.
    const Case cases[] = {
        {HRESULT(0x80040154), "REGDB_E_CLASSNOTREG, 0x80040154"},
        {HRESULT(0x80040111), "CLASS_E_CLASSNOTAVAILABLE, 0x80040111"},
        {HRESULT(0x800401F3), "CO_E_CLASSSTRING, 0x800401F3"},
        {E_NOINTERFACE, "E_NOINTERFACE, 0x80004002"},
        {E_POINTER, "E_POINTER, 0x80004003"},
        {E_FAIL, "E_FAIL, 0x80004005"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY, 0x8007000E"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION, 0x80020009"},
        {S_FALSE, "S_FALSE, 0x00000001"},
    };
    for (const Case& c : cases) {
        const std::string text = StatusText(c.status);
        // Words first, then the code in parentheses.
        const size_t open = text.find(" (");
        EXPECT_NE(open, std::string::npos) << text;
        // An opening parenthesis past position 3 means some words come before the code.
        EXPECT_GT(open, 3u) << text;
        // The name and number must appear together, enclosed by both parentheses.
        EXPECT_NE(text.find(std::string("(") + c.code + ")"), std::string::npos) << text;
    }
}

TEST(ErrorText, UnknownCodesKeepTheirNumber) {
    // A status with no words of its own comes back as the bare hex number, with no words or
    // parentheses.
    EXPECT_EQ(StatusText(HRESULT(0x00001234)), "0x00001234");
    const std::string text = SystemErrorText(987654u);
    EXPECT_NE(text.find("error 987654"), std::string::npos) << text;
}

TEST(ErrorText, OwnWordsCoverTheComponentsAndComsCodes) {
    // These tables supply the module's own words for the listed codes. Any other status, such as
    // 0x80001234, gets an empty string.
    for (uint32_t status : {0x80040154u, 0x80040110u, 0x80040111u, 0x800401F3u, 0x800401F0u, 0x80010106u,
                            0x80004002u, 0x80004003u, 0x80004005u, 0x8007000Eu, 0x80070057u, 0x80020009u}) {
        EXPECT_FALSE(OwnStatusWords(status).empty()) << std::hex << status;
    }
    for (uint32_t code : {2u, 126u, 127u, 193u}) {
        EXPECT_FALSE(OwnSystemErrorWords(code).empty()) << code;
    }
    EXPECT_TRUE(OwnStatusWords(0x80001234u).empty());
}

TEST(ErrorText, BitnessHints) {
    // The hint depends on both the code and the caller's bitness: 64 names the 64-bit program and
    // the x64 DLL, while 32 names the x86 DLL and SysWOW64.
    const std::string class64 = BitnessHint(0x80040154u, 64);
    EXPECT_NE(class64.find("64-bit program"), std::string::npos) << class64;
    EXPECT_NE(class64.find("x64\\RFC3164Decoder.dll"), std::string::npos) << class64;
    const std::string class32 = BitnessHint(0x80040154u, 32);
    EXPECT_NE(class32.find("x86\\RFC3164Decoder.dll"), std::string::npos) << class32;
    EXPECT_NE(class32.find("SysWOW64"), std::string::npos) << class32;
    // ERROR_BAD_EXE_FORMAT, as a system error code and inside a status.
    for (uint32_t code : {193u, 0x800700C1u}) {
        const std::string text = BitnessHint(code, 32);
        EXPECT_NE(text.find("only the x86 RFC3164Decoder.dll"), std::string::npos) << text;
        EXPECT_NE(text.find("other bitness"), std::string::npos) << text;
    }
    // Codes that say nothing about bitness give an empty hint.
    EXPECT_EQ(BitnessHint(0x80004005u, 64), "");
    EXPECT_EQ(BitnessHint(126u, 64), "");
    // The hint follows the words and the code.
    const std::string whole = SystemErrorText(193u);
    // The hint follows the code after "; ", and no unfilled "%1" insert from the system message
    // text may remain.
    EXPECT_NE(whole.find("(error 193); a "), std::string::npos) << whole;
    EXPECT_EQ(whole.find("%1"), std::string::npos) << whole;
}

// The listener's socket failures: words, then the system's name of the code and its number.
TEST(ErrorText, SocketErrorsCarryWordsNameAndNumber) {
    struct Case {
        int code;
        const char* code_text; // as it must appear
    };
#ifdef _WIN32
    // On Windows, both the WSA name and the numeric value are fixed, so the whole parenthesised
    // part is compared.
    const Case cases[] = {
        {10048, "(WSAEADDRINUSE, 10048)"}, {10049, "(WSAEADDRNOTAVAIL, 10049)"},
        {10013, "(WSAEACCES, 10013)"},     {10047, "(WSAEAFNOSUPPORT, 10047)"},
        {10022, "(WSAEINVAL, 10022)"},
    };
#else
    // Errno values differ between platforms, so only the name and the separator are fixed; the
    // number is checked separately below.
    const Case cases[] = {
        {EADDRINUSE, "(EADDRINUSE, "}, {EADDRNOTAVAIL, "(EADDRNOTAVAIL, "},
        {EACCES, "(EACCES, "},         {EAFNOSUPPORT, "(EAFNOSUPPORT, "},
        {EINVAL, "(EINVAL, "},
    };
#endif
    for (const Case& c : cases) {
        const std::string text = SocketErrorText(c.code);
        EXPECT_FALSE(OwnSocketErrorWords(c.code).empty()) << c.code;
        const size_t open = text.find(c.code_text);
        ASSERT_NE(open, std::string::npos) << text;
        EXPECT_GT(open, 3u) << text; // words first
        // The code's own number must come right before the closing parenthesis.
        EXPECT_NE(text.find(std::to_string(c.code) + ")"), std::string::npos) << text;
    }
#ifndef _WIN32
    // This pins the exact format on POSIX: words, a space, then (NAME, number).
    EXPECT_EQ(SocketErrorText(EADDRINUSE),
              "the address is already in use (EADDRINUSE, " + std::to_string(EADDRINUSE) + ")");
#endif
    // A code without a name keeps its number.
    const std::string unknown = SocketErrorText(987654);
    EXPECT_NE(unknown.find("error 987654"), std::string::npos) << unknown;
}

TEST(ErrorText, ErrnoValuesCarryTheirName) {
    const std::string missing = ErrnoText(ENOENT);
    // The same pattern as socket errors: words, then " (NAME, number)".
    EXPECT_NE(missing.find(" (ENOENT, " + std::to_string(ENOENT) + ")"), std::string::npos) << missing;
    EXPECT_GT(missing.find(" (ENOENT"), 3u) << missing;
    const std::string full = ErrnoText(ENOSPC);
    EXPECT_NE(full.find("(ENOSPC, "), std::string::npos) << full;
    // Zero has no name and gets only "error 0".
    EXPECT_EQ(ErrnoText(0), "error 0");
}

} // namespace
