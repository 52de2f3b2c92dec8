/*
 * Turns the arguments, which start with the command name, into a CommandLine. Help and version
 * requests are looked for first, anywhere before a lone "--". After that only the decode command
 * is accepted, and its options and file names are read from left to right. Every failure comes
 * back as a UsageError action carrying a message; nothing is printed or thrown, so the caller
 * picks the output and the exit status. OptionValue matches each option that takes a value and
 * moves the shared index past a separate value.
 */
#include "host/cli/command_line.h"

const char kUsageText[] =
    "Usage: rfc3164-host decode [--module PATH | --progid PROGID] [--format jsonl|tsv] [FILE...]\n"
    "       rfc3164-host listen (--udp ADDR:PORT | --tcp ADDR:PORT)... [OPTIONS] (see listen --help)\n"
    "       rfc3164-host service install|uninstall --name NAME ... (Windows; see service --help)\n"
    "       rfc3164-host --help | --version\n"
    "\n"
    "Decodes the RFC 3164 header of each line of the FILEs (standard input when none is given, or\n"
    "for \"-\") with the RFC3164Decoder module and writes one record per line on standard output.\n"
    "\n"
    "  --module PATH   the module to load (default: the module in this program's folder)\n"
    "  --progid PROGID create the decoder through the registry, as a host service does\n"
    "                  (e.g. Orvex.RFC3164Decoder; Windows only)\n"
    "  --format jsonl  one JSON object per line (the default):\n"
    "                  {\"line\":N,\"timestamp\":\"...\",\"hostname\":\"...\",\"message\":\"...\"}\n"
    "                  with only the fields the decoder wrote\n"
    "  --format tsv    N<TAB>timestamp<TAB>hostname<TAB>message, empty where not written; inside a\n"
    "                  field \\ is written \\\\, TAB \\t, LF \\n, CR \\r, other control characters \\xHH\n"
    "  --help          this text\n"
    "  --version       the version of this tool and of the module it ships with\n"
    "\n"
    "Input is UTF-8; each ill-formed byte sequence becomes U+FFFD. A line ends at LF, a CR before\n"
    "the LF is dropped. Lines are numbered from 1 across all FILEs together, in the order given.\n"
    "\n"
    "Exit status:\n"
    "  0  success (also for --help and --version)\n"
    "  1  the module cannot be loaded or lacks its entry points, the ProgID is not registered or its\n"
    "     class cannot be created, a file cannot be opened or read, output cannot be written, Decode\n"
    "     fails, or the module is still in use at the end (a message on standard error says which)\n"
    "  2  a bad command line\n";

// RFC_VERSION must expand to a string literal, because the two adjacent literals are joined at
// compile time.
const char kVersionText[] = "rfc3164-host " RFC_VERSION "\n";

namespace {

CommandLine UsageError(std::string error) {
    CommandLine command;
    command.action = CommandAction::UsageError;
    command.error = std::move(error);
    return command;
}

} // namespace

// Callers must test *error before *value, because a missing value still returns true; that makes
// the caller stop with a usage error instead of trying the next option name. Example: at i=1 in
// {"decode","--format","tsv"} the value is "tsv" and *i becomes 2, while "--format=tsv" leaves *i
// unchanged.
bool OptionValue(const std::vector<std::string>& arguments, size_t* i, const std::string& name,
                 std::string* value, std::string* error) {
    const std::string& argument = arguments[*i];
    if (argument == name) {
        if (*i + 1 >= arguments.size()) {
            *error = name + " needs a value";
            return true;
        }
        *value = arguments[++*i];
        return true;
    }
    // Compares the first name.size()+1 characters with "--name=", so "--modulex" matches neither
    // form, while "--module=" matches with an empty value.
    if (argument.compare(0, name.size() + 1, name + "=") == 0) {
        *value = argument.substr(name.size() + 1);
        return true;
    }
    return false;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return UsageError("no command given");
    }
    // Runs before the command name is checked, so "bogus --help" still gives Help, and so does
    // "decode --module --help". The first of --help, -h or --version wins.
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            CommandLine answer;
            answer.action = argument == "--version" ? CommandAction::Version : CommandAction::Help;
            return answer;
        }
    }
    if (arguments[0] != "decode") {
        return UsageError("unknown command '" + arguments[0] + "'");
    }
    CommandLine command;
    command.action = CommandAction::Decode;
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" (standard input) and an empty argument count as file names, not options.
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            command.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value, error;
        // OptionValue may advance i past a separate value. A repeated option overwrites the
        // earlier value.
        if (OptionValue(arguments, &i, "--module", &value, &error)) {
            if (!error.empty()) {
                return UsageError(error);
            }
            // Both "--module=" and an empty separate argument leave value empty.
            if (value.empty()) {
                return UsageError("--module needs a path");
            }
            command.modulePath = value;
        } else if (OptionValue(arguments, &i, "--progid", &value, &error)) {
            if (!error.empty()) {
                return UsageError(error);
            }
            if (value.empty()) {
                return UsageError("--progid needs a ProgID");
            }
            command.progId = value;
        } else if (OptionValue(arguments, &i, "--format", &value, &error)) {
            if (!error.empty()) {
                return UsageError(error);
            }
            if (value == "jsonl") {
                command.format = RecordFormat::JsonLines;
            } else if (value == "tsv") {
                command.format = RecordFormat::Tsv;
            } else {
                return UsageError("unknown format '" + value + "' (use jsonl or tsv)");
            }
        } else {
            return UsageError("unknown option '" + argument + "'");
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (!command.modulePath.empty() && !command.progId.empty()) {
        return UsageError("--module and --progid exclude each other");
    }
    return command;
}
