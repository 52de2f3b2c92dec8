// The service command's line and the command line it installs: what each form asks for, which are
// refused, and that every argument comes back unchanged through the platform's own splitting.
#include "host/service/service_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "host/text/utf8_conversion.h"
#endif

namespace {

using Arguments = std::vector<std::string>;

// The first argument picks the action. --name, --account and --auto-start or --demand-start are
// read, spaced or with =, up to the first other argument. That argument and everything after it go
// to listenArguments unchanged, so a later --name belongs to the listener. autoStart defaults to
// true and account to empty.
TEST(ServiceCommandLine, Accepted) {
    struct Case {
        Arguments arguments;
        ServiceAction action;
        std::string name;
        bool autoStart;
        Arguments listen;
        std::string account;
    };
    // A case without a sixth field leaves account empty.
    const Case cases[] = {
        {{"install", "--name", "syslog", "--output", "r.jsonl", "--tcp", "127.0.0.1:514"},
         ServiceAction::Install,
         "syslog",
         true,
         {"--output", "r.jsonl", "--tcp", "127.0.0.1:514"}},
        {{"install", "--demand-start", "--name=My Syslog", "--output=C:\\r.tsv"},
         ServiceAction::Install,
         "My Syslog",
         false,
         {"--output=C:\\r.tsv"}},
        {{"install", "--name", "s", "--auto-start", "--udp", "[::1]:514", "--output", "x"},
         ServiceAction::Install,
         "s",
         true,
         {"--udp", "[::1]:514", "--output", "x"}},
        // A listen option that comes before --name is the listener's to refuse.
        {{"uninstall", "--name", "syslog"}, ServiceAction::Uninstall, "syslog", true, {}},
        {{"run", "--name", "syslog", "--output", "o", "--name", "x"},
         ServiceAction::Run,
         "syslog",
         true,
         {"--output", "o", "--name", "x"}},
        {{"run", "--name", "s"}, ServiceAction::Run, "s", true, {}},
        {{"install", "--name", "s", "--account", "NT AUTHORITY\\LocalService", "--demand-start", "--output",
          "x"},
         ServiceAction::Install,
         "s",
         false,
         {"--output", "x"},
         "NT AUTHORITY\\LocalService"},
        {{"install", "--account=.\\syslog user", "--name", "s", "--output", "x"},
         ServiceAction::Install,
         "s",
         true,
         {"--output", "x"},
         ".\\syslog user"},
        // After the listen options begin, --account is one of them (the listener refuses it).
        {{"install", "--name", "s", "--output", "x", "--account", "a"},
         ServiceAction::Install,
         "s",
         true,
         {"--output", "x", "--account", "a"}},
        // A template and its options go to the listener as they are.
        {{"install", "--name", "s", "--output", "C:\\syslog\\{sender}\\{date}.jsonl", "--local-time",
          "--keep-days", "30"},
         ServiceAction::Install,
         "s",
         true,
         {"--output", "C:\\syslog\\{sender}\\{date}.jsonl", "--local-time", "--keep-days", "30"},
         ""},
        {{"install", "--help"}, ServiceAction::Help, "", true, {}},
        {{"--help"}, ServiceAction::Help, "", true, {}},
    };
    for (const Case& c : cases) {
        const ServiceCommand command = ParseServiceCommand(c.arguments);
        // Names the failing case by its first two arguments; the size check covers one-argument
        // lines such as {"--help"}.
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        // The error is printed so that a case refused by mistake shows why.
        EXPECT_EQ(command.action, c.action) << command.error;
        EXPECT_EQ(command.name, c.name);
        EXPECT_EQ(command.autoStart, c.autoStart);
        EXPECT_EQ(command.listenArguments, c.listen);
        EXPECT_EQ(command.account, c.account);
    }
}

// Each line must give UsageError with exactly this message. Install needs a real output file: a
// missing --output, "-" and an empty value are all refused. Uninstall takes only --name, so any
// other option is named in its refusal. Giving both --auto-start and --demand-start is refused.
TEST(ServiceCommandLine, Refused) {
    struct Case {
        Arguments arguments;
        std::string error;
    };
    const Case cases[] = {
        {{}, "service needs install, uninstall or run"},
        {{"start", "--name", "s"}, "unknown service command 'start' (use install, uninstall or run)"},
        {{"install", "--output", "x"}, "service install needs --name NAME (before the listen options)"},
        {{"uninstall"}, "service uninstall needs --name NAME (before the listen options)"},
        {{"install", "--name"}, "--name needs a value"},
        {{"install", "--name", "a", "--name", "b", "--output", "x"}, "--name is given twice"},
        {{"install", "--name", "s", "--auto-start", "--demand-start", "--output", "x"},
         "--auto-start and --demand-start: give one of them once"},
        {{"install", "--name", "s", "--tcp", "127.0.0.1:514"},
         "service install needs --output FILE: a service has no console to write records to"},
        {{"install", "--name", "s", "--output", "-"},
         "service install needs --output FILE: a service has no console to write records to"},
        {{"install", "--name", "s", "--output="},
         "service install needs --output FILE: a service has no console to write records to"},
        {{"uninstall", "--name", "s", "--output", "x"},
         "service uninstall takes only --name, not '--output'"},
        {{"uninstall", "--name", "s", "--auto-start"},
         "service uninstall takes only --name, not '--auto-start'"},
        {{"install", "--name", "s", "--account"}, "--account needs a value"},
        {{"install", "--name", "s", "--account", "a", "--account=b", "--output", "x"},
         "--account is given twice"},
        {{"install", "--name", "s", "--account=", "--output", "x"}, "'' cannot name an account"},
        {{"install", "--name", "s", "--account", "a\nb", "--output", "x"}, "'a\nb' cannot name an account"},
        {{"uninstall", "--name", "s", "--account", "a"},
         "service uninstall takes only --name, not '--account'"},
    };
    for (const Case& c : cases) {
        const ServiceCommand command = ParseServiceCommand(c.arguments);
        EXPECT_EQ(command.action, ServiceAction::UsageError);
        EXPECT_EQ(command.error, c.error);
    }
}

// A service name must have 1 to 256 characters and no slash, backslash or control character. Tab,
// the delete character and NUL are refused; 256 characters pass and 257 fail. Bytes above ASCII
// are accepted, and the error quotes the name as given.
TEST(ServiceCommandLine, NamesTheServiceManagerAndEventLogTake) {
    const std::string nameError =
        "cannot name a service (1 to 256 characters, no / or \\ or control character)";
    // The length argument keeps the NUL; a string built from the literal alone would end at it.
    for (const std::string bad : {std::string(), std::string("a/b"), std::string("a\\b"), std::string("a\tb"),
                                  std::string("a\x7F"), std::string("a\0b", 3), std::string(257, 'n')}) {
        const ServiceCommand command = ParseServiceCommand({"uninstall", "--name", bad});
        EXPECT_EQ(command.action, ServiceAction::UsageError);
        EXPECT_EQ(command.error, "'" + bad + "' " + nameError);
    }
    EXPECT_EQ(ParseServiceCommand({"uninstall", "--name", std::string(256, 'n')}).action,
              ServiceAction::Uninstall);
    EXPECT_EQ(ParseServiceCommand({"uninstall", "--name", "Syslog (RFC 3164) \xC3\xA9"}).action,
              ServiceAction::Uninstall);
}

// With no account given, the service's virtual account, "NT SERVICE\" followed by its name, is
// used. The three built-in accounts are recognised case-insensitively, with or without the space
// and by their NT AUTHORITY names, and written in one spelling. Anything else passes unchanged;
// "LocalServices" and "Local" show that only whole names match.
TEST(ServiceCommandLine, AccountNames) {
    struct Case {
        std::string given;
        std::string account;
    };
    const Case cases[] = {
        // None given: the service's own virtual account.
        {"", "NT SERVICE\\My Syslog"},
        {"LocalSystem", "LocalSystem"},
        {"localsystem", "LocalSystem"},
        {"NT AUTHORITY\\SYSTEM", "LocalSystem"},
        {"LocalService", "NT AUTHORITY\\LocalService"},
        {"nt authority\\local service", "NT AUTHORITY\\LocalService"},
        {"NetworkService", "NT AUTHORITY\\NetworkService"},
        {"NT AUTHORITY\\Network Service", "NT AUTHORITY\\NetworkService"},
        // Any other as given: another service's virtual account, a managed account, a user.
        {"NT SERVICE\\Other", "NT SERVICE\\Other"},
        {"CORP\\syslog-gmsa$", "CORP\\syslog-gmsa$"},
        {"LocalServices", "LocalServices"},
        {"Local", "Local"},
    };
    for (const Case& c : cases) {
        ServiceCommand command;
        command.name = "My Syslog";
        command.account = c.given;
        EXPECT_EQ(ServiceAccountName(command), c.account) << c.given;
    }
}

// Both option forms are read. In {"--module", "--output", "--output=o"} the bare "--output" is the
// value of --module and is skipped, so only "--output=o" counts. An option with no value, or no
// option at all, gives an empty string.
TEST(ServiceCommandLine, ListenOptionValues) {
    const Arguments arguments = {"--tcp", "127.0.0.1:1", "--output", "C:\\a b\\r.jsonl",
                                 "--module=C:\\m.dll"};
    EXPECT_EQ(ListenOptionValue(arguments, "--output"), "C:\\a b\\r.jsonl");
    EXPECT_EQ(ListenOptionValue(arguments, "--module"), "C:\\m.dll");
    EXPECT_EQ(ListenOptionValue(arguments, "--progid"), "");
    // A value is never read as an option; the last one given counts, as for the listener.
    EXPECT_EQ(ListenOptionValue({"--module", "--output", "--output=o"}, "--output"), "o");
    EXPECT_EQ(ListenOptionValue({"--output"}, "--output"), "");
}

// The folder is everything before the last slash or backslash. A drive root keeps its backslash, a
// UNC path stops at its share, and a bare file name has no folder.
TEST(ServiceCommandLine, OutputFolders) {
    struct Case {
        std::string path;
        std::string folder;
    };
    const Case cases[] = {
        {"C:\\syslog\\records.jsonl", "C:\\syslog"}, {"C:\\records.jsonl", "C:\\"},
        {"D:\\logs\\rfc\\r.tsv", "D:\\logs\\rfc"},   {"\\\\server\\share\\r.jsonl", "\\\\server\\share"},
        {"C:/syslog/r.jsonl", "C:/syslog"},          {"records.jsonl", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsFolderOf(c.path), c.folder) << c.path;
    }
}

// The folder is compared case-insensitively with each system folder, ignoring a trailing
// backslash, and only whole components match. So "C:\Windowsish" lies outside C:\Windows, and
// "C:\PROGRAM FILES (X86)" is refused as Program Files (x86) rather than Program Files. Drive
// roots, with or without the backslash, and UNC paths are refused as well.
TEST(ServiceCommandLine, OutputFoldersWhoseAccessIsLeftAlone) {
    const std::vector<std::string> system = {"C:\\Windows", "C:\\Program Files\\", "C:\\Program Files (x86)"};
    struct Case {
        std::string folder;
        std::string refusal; // its start; empty: install grants
    };
    const Case cases[] = {
        {"C:\\syslog", ""},
        {"C:\\ProgramData\\rfc3164-host", ""},
        {"C:\\Windowsish", ""},
        {"C:\\Program Files Data", ""},
        {"C:\\", "it is the root of a drive"},
        {"d:", "it is the root of a drive"},
        {"\\\\server\\share", "it is on a network share"},
        {"\\\\server\\share\\logs", "it is on a network share"},
        {"C:\\Windows", "it is in C:\\Windows, a folder of the system"},
        {"c:\\windows\\system32\\", "it is in C:\\Windows, a folder of the system"},
        {"C:\\Program Files\\rfc3164-host", "it is in C:\\Program Files, a folder of the system"},
        {"C:\\PROGRAM FILES (X86)", "it is in C:\\Program Files (x86), a folder of the system"},
    };
    for (const Case& c : cases) {
        const std::string refusal = OutputFolderRefusal(c.folder, system);
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "") << c.folder;
        } else {
            // Only the start of the refusal is fixed; the text after it may vary.
            EXPECT_EQ(refusal.compare(0, c.refusal.size(), c.refusal), 0) << c.folder << ": " << refusal;
        }
    }
}

// Only the values of --output, --module and the three TLS file options go through the callback, in
// either form. The --tcp and --tls-peer values stay unchanged, and an empty "--output=" stays
// empty. In the last call, "--output" takes "--module" as its value, so "x" stays a plain
// argument.
TEST(ServiceCommandLine, OutputAndModuleMadeAbsolute) {
    // Prefixes a fixed folder so that every rewritten value is easy to see.
    const auto absolute = [](const std::string& path) { return "C:\\base\\" + path; };
    const Arguments given = {"--output", "r.jsonl", "--tcp", "127.0.0.1:514", "--module=m.dll", "--output="};
    const Arguments expected = {"--output",      "C:\\base\\r.jsonl",        "--tcp",
                                "127.0.0.1:514", "--module=C:\\base\\m.dll", "--output="};
    EXPECT_EQ(WithAbsolutePaths(given, absolute), expected);
    EXPECT_EQ(
        WithAbsolutePaths({"--tls-cert", "s.pem", "--tls-key=s.key", "--tls-ca", "ca.pem", "--tls-peer", "a"},
                          absolute),
        (Arguments{"--tls-cert", "C:\\base\\s.pem", "--tls-key=C:\\base\\s.key", "--tls-ca",
                   "C:\\base\\ca.pem", "--tls-peer", "a"}));
    // A template is a path like any other.
    EXPECT_EQ(WithAbsolutePaths({"--output={sender}\\{date}.log", "--local-time"}, absolute),
              (Arguments{"--output=C:\\base\\{sender}\\{date}.log", "--local-time"}));
    // The value of one option is never read as another option.
    EXPECT_EQ(WithAbsolutePaths({"--output", "--module", "x"}, absolute),
              (Arguments{"--output", "C:\\base\\--module", "x"}));
}

// Each argument exercises one quoting rule: spaces, an empty string, a tab, a quote alone and
// inside text, and backslashes alone, at the end, in runs and before a quote. The list also has
// bytes above ASCII with a space, and an option whose path contains a space.
const Arguments kAwkwardArguments = {
    "plain",
    "two words",
    "",
    "tab\there",
    "quote\"inside",
    "\"",
    "\\",
    "trailing\\",
    "trailing space\\",
    "a\\\\b",
    "a\\\"b",
    "\\\\\"",
    "C:\\Program Files\\x\\",
    "caf\xC3\xA9 \xE2\x82\xAC",
    "--output=C:\\a b\\r.log",
};

// An argument that is not empty and has no space, tab or quote is left bare, backslashes included,
// and the empty argument becomes a pair of quotes. Any other argument is wrapped in quotes, and
// backslashes are doubled only where a quote follows. In a\"b the single backslash becomes two,
// plus one that escapes the quote, three in all. A trailing backslash is doubled only when the
// argument is wrapped, because the closing quote then follows it.
TEST(ServiceCommandLine, Quoting) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\dir\\file", "C:\\dir\\file"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"end\\", "end\\"},
        {"end space\\", "\"end space\\\\\""},
        {"a\\b c", "\"a\\b c\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted);
    }
}

#ifdef _WIN32
// The installed command line, split again by the platform, gives back every argument.
TEST(ServiceCommandLine, PlatformSplitsTheInstalledLineBack) {
    // The program path has spaces and an apostrophe and the service name has quotes; both must
    // come back whole along with every awkward argument.
    const std::string program = "C:\\Program Files\\it's here\\rfc3164-host.exe";
    const std::string line = ServiceRunCommandLine(program, "My \"Syslog\"", kAwkwardArguments);
    int count = 0;
    // CommandLineToArgvW takes UTF-16 and allocates the array it returns, which LocalFree
    // releases.
    LPWSTR* words = CommandLineToArgvW(Utf16FromUtf8(line).c_str(), &count);
    ASSERT_NE(words, nullptr);
    Arguments split;
    for (int i = 0; i < count; ++i) {
        split.push_back(Utf8FromUtf16(Utf16String(words[i])));
    }
    LocalFree(words);
    // Expected: the program, then service run --name with the name, then the listen arguments
    // unchanged.
    Arguments expected = {program, "service", "run", "--name", "My \"Syslog\""};
    expected.insert(expected.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
    EXPECT_EQ(split, expected);
}
#else
// A reader of the same rules as CommandLineToArgvW for arguments after the program's name, so the
// quoting is checked natively too; under Wine the platform's own splitter checks it.
Arguments SplitWindowsArguments(const std::string& line) {
    // Whitespace outside quotes separates words. A run of backslashes matters only before a quote:
    // half of the backslashes are kept, an odd one left over makes the quote literal, and an even
    // run lets the quote open or close quoting. Elsewhere every backslash is kept; for example,
    // three backslashes and a quote give one backslash and a quote.
    Arguments words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        // Trailing whitespace ends the line without adding an empty word.
        if (i == line.size()) {
            break;
        }
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    word += '"';
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                word.append(backslashes, '\\');
                // After a backslash run, the next character may be a separator outside quotes or
                // the end of the line; it is taken only if it belongs to the word.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    word += line[i++];
                }
            }
        }
        // The word is pushed even when empty, so a bare pair of quotes comes back as the empty
        // argument.
        words.push_back(word);
    }
    return words;
}

TEST(ServiceCommandLine, QuotedArgumentsSplitBack) {
    const std::string line =
        ServiceRunCommandLine("C:\\Program Files\\rfc3164-host.exe", "s", kAwkwardArguments);
    // The program path is quoted because of its space and "s" is left bare; only what follows the
    // prefix is split back.
    const std::string prefix = "\"C:\\Program Files\\rfc3164-host.exe\" service run --name s ";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    EXPECT_EQ(SplitWindowsArguments(line.substr(prefix.size())), kAwkwardArguments);
}
#endif

} // namespace
