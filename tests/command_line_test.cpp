// The tool's command line: what each form asks for, and which are refused.
#include "host/cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// A row leaves out progId when it expects none. The rows show that options may stand before,
// between or after file names, in both "--x v" and "--x=v" forms. A later --format replaces an
// earlier one, and "--" makes everything after it a file name.
TEST(CommandLine, Accepted) {
    struct Case {
        Arguments arguments;
        CommandAction action;
        std::string module;
        RecordFormat format;
        Arguments files;
        std::string progId = "";
    };
    // The help and version rows show that -h, --help and --version win wherever they stand, even
    // after a format value that would otherwise be refused.
    const Case cases[] = {
        {{"decode"}, CommandAction::Decode, "", RecordFormat::JsonLines, {}},
        {{"decode", "a.log", "b.log"},
         CommandAction::Decode,
         "",
         RecordFormat::JsonLines,
         {"a.log", "b.log"}},
        {{"decode", "--format", "tsv", "-"}, CommandAction::Decode, "", RecordFormat::Tsv, {"-"}},
        {{"decode", "--format=jsonl", "--module=m.so", "x"},
         CommandAction::Decode,
         "m.so",
         RecordFormat::JsonLines,
         {"x"}},
        {{"decode", "x", "--module", "dir/m.dll", "y"},
         CommandAction::Decode,
         "dir/m.dll",
         RecordFormat::JsonLines,
         {"x", "y"}},
        {{"decode", "--", "--format", "-x"},
         CommandAction::Decode,
         "",
         RecordFormat::JsonLines,
         {"--format", "-x"}},
        {{"decode", "--progid", "Orvex.RFC3164Decoder", "x"},
         CommandAction::Decode,
         "",
         RecordFormat::JsonLines,
         {"x"},
         "Orvex.RFC3164Decoder"},
        {{"decode", "--progid=Orvex.RFC3164Decoder.1"},
         CommandAction::Decode,
         "",
         RecordFormat::JsonLines,
         {},
         "Orvex.RFC3164Decoder.1"},
        {{"decode", "--format", "tsv", "--format", "jsonl"},
         CommandAction::Decode,
         "",
         RecordFormat::JsonLines,
         {}},
        {{"--help"}, CommandAction::Help, "", RecordFormat::JsonLines, {}},
        {{"decode", "x", "-h"}, CommandAction::Help, "", RecordFormat::JsonLines, {}},
        {{"--version"}, CommandAction::Version, "", RecordFormat::JsonLines, {}},
        {{"decode", "--format", "xml", "--version"}, CommandAction::Version, "", RecordFormat::JsonLines, {}},
        // After "--" it names a file.
        {{"decode", "--", "--version"}, CommandAction::Decode, "", RecordFormat::JsonLines, {"--version"}},
    };
    for (const Case& c : cases) {
        const CommandLine command = ParseCommandLine(c.arguments);
        const std::string shown = testing::PrintToString(c.arguments);
        // The parser's error text is appended so that a mismatch shows why parsing went another
        // way.
        EXPECT_EQ(command.action, c.action) << shown << ": " << command.error;
        // Module, format, files and ProgID are only compared for Decode, since the rows give no
        // expectation for Help or Version.
        if (c.action == CommandAction::Decode) {
            EXPECT_EQ(command.modulePath, c.module) << shown;
            EXPECT_EQ(command.format, c.format) << shown;
            EXPECT_EQ(command.files, c.files) << shown;
            EXPECT_EQ(command.progId, c.progId) << shown;
        }
    }
}

// Each refusal must give UsageError and exactly this message text.
TEST(CommandLine, Refused) {
    struct Case {
        Arguments arguments;
        std::string error;
    };
    // A missing value and an empty one after "=" are refused with different texts, for example
    // "--module" against "--module=". An option name with a known name as its prefix, such as
    // "--modules=x", is unknown.
    const Case cases[] = {
        {{}, "no command given"},
        {{"encode", "x"}, "unknown command 'encode'"},
        {{"decode", "--format"}, "--format needs a value"},
        {{"decode", "--format", "xml"}, "unknown format 'xml' (use jsonl or tsv)"},
        {{"decode", "--format="}, "unknown format '' (use jsonl or tsv)"},
        {{"decode", "--module"}, "--module needs a value"},
        {{"decode", "--module="}, "--module needs a path"},
        {{"decode", "--verbose"}, "unknown option '--verbose'"},
        {{"decode", "--modules=x"}, "unknown option '--modules=x'"},
        {{"decode", "--progid"}, "--progid needs a value"},
        {{"decode", "--progid="}, "--progid needs a ProgID"},
        {{"decode", "--progid", "Orvex.RFC3164Decoder", "--module", "m.dll"},
         "--module and --progid exclude each other"},
    };
    for (const Case& c : cases) {
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, CommandAction::UsageError) << testing::PrintToString(c.arguments);
        EXPECT_EQ(command.error, c.error) << testing::PrintToString(c.arguments);
    }
}

} // namespace
