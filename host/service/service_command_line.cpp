/*
 * Parses the arguments of the service command and builds the pieces that install and run need.
 * ParseServiceCommand reads --name and, for install only, the start mode and --account. It stops
 * at the first other argument and passes the rest through unchanged as listen arguments. Install
 * must name an --output file. The remaining functions work on those listen arguments: they read an
 * option's value, take a path's folder, refuse folders on a network share, at a drive's root or in
 * system folders, map the account to the name the service manager uses, make paths absolute, and
 * quote everything into the command line the service manager runs.
 */
#include "host/service/service_command_line.h"

#include <cctype>

const char kServiceUsageText[] =
    "Usage: rfc3164-host service install --name NAME [--auto-start|--demand-start] [--account ACCOUNT]\n"
    "                                    --output FILE|TEMPLATE LISTEN-OPTIONS...\n"
    "       rfc3164-host service uninstall --name NAME\n"
    "\n"
    "Windows only. install registers a service NAME that runs `rfc3164-host listen` with the\n"
    "LISTEN-OPTIONS (--output among them: a service has no console), started with the machine\n"
    "(--auto-start, the default) or on demand (--demand-start), and an event source NAME in the\n"
    "Application event log. The service runs as its own account NT SERVICE\\NAME, which install lets\n"
    "read and write the folder of FILE (of a template, its fixed folder) and nothing more; --account\n"
    "names another (LocalService, NetworkService, LocalSystem, or an account whose password you then\n"
    "set in the Services console). A service that fails is started again after a minute. A template\n"
    "gives a file per day and sender, with old ones deleted:\n"
    "--output C:\\syslog\\logs\\{sender}\\{date}.jsonl --local-time --keep-days 30.\n"
    "uninstall stops the service if it runs and removes what install made. Start and stop it with\n"
    "`sc start NAME` and `sc stop NAME`. The service manager runs it as\n"
    "`rfc3164-host service run --name NAME LISTEN-OPTIONS...`.\n";

namespace {

// A command carrying only an error message; its other fields keep their defaults.
ServiceCommand UsageError(std::string error) {
    ServiceCommand command;
    command.error = std::move(error);
    return command;
}

// Names the service manager and the event log both take: not empty, at most 256 characters, no
// slash or backslash (the event log's key path), no control character.
bool ValidServiceName(const std::string& name) {
    // The limit counts bytes of the UTF-8 text, not characters.
    if (name.empty() || name.size() > 256) {
        return false;
    }
    for (const char c : name) {
        // The cast to unsigned char keeps UTF-8 bytes of 0x80 and above from reading as negative,
        // so they are not taken for control characters.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// "--option VALUE" or "--option=VALUE" at arguments[i]: the index of the value, or npos.
size_t ValueIndex(const std::vector<std::string>& arguments, size_t i, const std::string& option) {
    // With {"--output", "x"} at 0 the result is 1; with {"--output=x"} it is 0, since the value
    // sits in the same argument; with "--output" as the last argument it is npos.
    if (arguments[i] == option) {
        return i + 1 < arguments.size() ? i + 1 : std::string::npos;
    }
    // The comparison covers the "=" too, so "--outputs" does not match "--output".
    return arguments[i].compare(0, option.size() + 1, option + "=") == 0 ? i : std::string::npos;
}

// An account name: not empty, no control character (the service manager looks it up).
bool ValidAccountName(const std::string& account) {
    if (account.empty()) {
        return false;
    }
    for (const char c : account) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// ASCII comparison that ignores case and needs both strings to end together: "localservice" equals
// "LocalService", but "LocalServiceX" does not.
bool EqualsIgnoringCase(const std::string& text, const char* other) {
    size_t i = 0;
    for (; i < text.size() && other[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return i == text.size() && other[i] == '\0';
}

// The first --output found decides. An empty value or "-" does not count as a file.
bool NamesOutputFile(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const size_t value = ValueIndex(arguments, i, "--output");
        if (value != std::string::npos) {
            const std::string file =
                value == i ? arguments[i].substr(sizeof "--output=" - 1) : arguments[value];
            return !file.empty() && file != "-";
        }
    }
    return false;
}

} // namespace

ServiceCommand ParseServiceCommand(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return UsageError("service needs install, uninstall or run");
    }
    ServiceCommand command;
    const std::string& action = arguments[0];
    // Help is asked for by a first argument of --help or -h, or by a second argument of --help or
    // -h when there are exactly two (as in "install --help").
    if (action == "--help" || action == "-h" ||
        (arguments.size() == 2 && (arguments[1] == "--help" || arguments[1] == "-h"))) {
        command.action = ServiceAction::Help;
        return command;
    }
    if (action == "install") {
        command.action = ServiceAction::Install;
    } else if (action == "uninstall") {
        command.action = ServiceAction::Uninstall;
    } else if (action == "run") {
        command.action = ServiceAction::Run;
    } else {
        return UsageError("unknown service command '" + action + "' (use install, uninstall or run)");
    }
    bool startChosen = false;
    bool accountChosen = false;
    size_t i = 1;
    // The loop breaks at the first argument that is not a service option, leaving i at the first
    // listen argument.
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--name" || argument.compare(0, 7, "--name=") == 0) {
            // A bare "--name" as the last argument has no value to take.
            if (argument == "--name" && i + 1 >= arguments.size()) {
                return UsageError("--name needs a value");
            }
            if (!command.name.empty()) {
                return UsageError("--name is given twice");
            }
            // ++i consumes the separate value so the loop does not read it as an option. "--name="
            // is 7 characters.
            command.name = argument == "--name" ? arguments[++i] : argument.substr(7);
            if (!ValidServiceName(command.name)) {
                return UsageError(
                    "'" + command.name +
                    "' cannot name a service (1 to 256 characters, no / or \\ or control character)");
            }
        } else if (command.action == ServiceAction::Install &&
                   (argument == "--auto-start" || argument == "--demand-start")) {
            // One flag covers both options, so giving both, or either one twice, is refused.
            if (startChosen) {
                return UsageError("--auto-start and --demand-start: give one of them once");
            }
            startChosen = true;
            command.autoStart = argument == "--auto-start";
        } else if (command.action == ServiceAction::Install &&
                   (argument == "--account" || argument.compare(0, 10, "--account=") == 0)) {
            if (argument == "--account" && i + 1 >= arguments.size()) {
                return UsageError("--account needs a value");
            }
            if (accountChosen) {
                return UsageError("--account is given twice");
            }
            accountChosen = true;
            // "--account=" is 10 characters.
            command.account = argument == "--account" ? arguments[++i] : argument.substr(10);
            if (!ValidAccountName(command.account)) {
                return UsageError("'" + command.account + "' cannot name an account");
            }
        } else {
            break;
        }
    }
    // A --name placed after a listen option ends up in the listen arguments, so the name stays
    // empty here unless it was also given earlier.
    if (command.name.empty()) {
        return UsageError("service " + action + " needs --name NAME (before the listen options)");
    }
    // Everything from the first argument that is not a service option is kept, in order.
    command.listenArguments.assign(arguments.begin() + std::ptrdiff_t(i), arguments.end());
    if (command.action == ServiceAction::Uninstall && !command.listenArguments.empty()) {
        return UsageError("service uninstall takes only --name, not '" + command.listenArguments[0] + "'");
    }
    // Run is not checked here; only install requires the file.
    if (command.action == ServiceAction::Install && !NamesOutputFile(command.listenArguments)) {
        return UsageError(
            "service install needs --output FILE: a service has no console to write records to");
    }
    return command;
}

std::string ListenOptionValue(const std::vector<std::string>& listenArguments, const std::string& option) {
    // Every listen option takes a value, as "--option VALUE" or "--option=VALUE"; the last one counts.
    std::string found;
    // Because the value after each "--x" without "=" is skipped, {"--port", "--output=a"} yields
    // nothing for --output: "--output=a" was read as the value of --port.
    for (size_t i = 0; i < listenArguments.size(); ++i) {
        const std::string& argument = listenArguments[i];
        if (argument.compare(0, option.size() + 1, option + "=") == 0) {
            found = argument.substr(option.size() + 1);
        } else if (argument.compare(0, 2, "--") == 0 && argument.find('=') == std::string::npos) {
            if (argument == option && i + 1 < listenArguments.size()) {
                found = listenArguments[i + 1];
            }
            ++i;
        }
    }
    return found;
}

// "C:\syslog\a.log" gives "C:\syslog"; a name with no separator gives an empty string.
std::string WindowsFolderOf(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) {
        return std::string();
    }
    // "C:\\x" keeps its backslash: "C:" alone would be the drive's current folder.
    if (last == 2 && path[1] == ':') {
        return path.substr(0, 3);
    }
    return path.substr(0, last);
}

std::string OutputFolderRefusal(const std::string& folder, const std::vector<std::string>& systemFolders) {
    // Trailing separators go but at least one character stays: "C:\" becomes "C:", which the
    // drive-root test below catches.
    std::string trimmed = folder;
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) {
        trimmed.pop_back();
    }
    // Either "\\" or "//" opens a network path.
    if (trimmed.compare(0, 2, "\\\\") == 0 || trimmed.compare(0, 2, "//") == 0) {
        return "it is on a network share: give the service's account access there yourself (a virtual "
               "account "
               "or NetworkService reaches a share as the machine's account, DOMAIN\\MACHINE$)";
    }
    if (trimmed.size() == 2 && trimmed[1] == ':') {
        return "it is the root of a drive: give the records a folder of their own";
    }
    // Each system folder is copied so its trailing separators can be removed without changing the
    // caller's list.
    for (std::string system : systemFolders) {
        while (system.size() > 1 && (system.back() == '\\' || system.back() == '/')) {
            system.pop_back();
        }
        // A match must end where the folder ends or at a separator: "C:\Windows" matches
        // "C:\Windows\Temp" but not "C:\WindowsApps". Empty system folders are skipped.
        if (system.empty() || trimmed.size() < system.size() ||
            (trimmed.size() > system.size() && trimmed[system.size()] != '\\' &&
             trimmed[system.size()] != '/')) {
            continue;
        }
        bool same = true;
        // The prefix is compared ignoring ASCII case, so "c:\windows\x" matches "C:\Windows".
        for (size_t i = 0; i < system.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(trimmed[i])) ==
                   std::tolower(static_cast<unsigned char>(system[i]));
        }
        if (same) {
            return "it is in " + system + ", a folder of the system: give the records a folder of their own";
        }
    }
    // An empty reason means the folder is accepted.
    return std::string();
}

// With no --account the service gets its virtual account "NT SERVICE\NAME". The usual spellings of
// the three built-in accounts become the exact names in AccountSid's table. Any other account
// passes through unchanged.
std::string ServiceAccountName(const ServiceCommand& command) {
    const std::string& account = command.account;
    if (account.empty()) {
        return "NT SERVICE\\" + command.name;
    }
    for (const char* name : {"LocalSystem", "SYSTEM", "NT AUTHORITY\\SYSTEM", ".\\LocalSystem"}) {
        if (EqualsIgnoringCase(account, name)) {
            return "LocalSystem";
        }
    }
    for (const char* name :
         {"LocalService", "Local Service", "NT AUTHORITY\\LocalService", "NT AUTHORITY\\Local Service"}) {
        if (EqualsIgnoringCase(account, name)) {
            return "NT AUTHORITY\\LocalService";
        }
    }
    for (const char* name : {"NetworkService", "Network Service", "NT AUTHORITY\\NetworkService",
                             "NT AUTHORITY\\Network Service"}) {
        if (EqualsIgnoringCase(account, name)) {
            return "NT AUTHORITY\\NetworkService";
        }
    }
    return account;
}

// Only the values of the five path options are rewritten, in either form. Empty values are left as
// they are.
std::vector<std::string> WithAbsolutePaths(const std::vector<std::string>& listenArguments,
                                           const std::function<std::string(const std::string&)>& absolute) {
    std::vector<std::string> result = listenArguments;
    for (size_t i = 0; i < result.size(); ++i) {
        for (const std::string option : {"--output", "--module", "--tls-cert", "--tls-key", "--tls-ca"}) {
            const size_t value = ValueIndex(result, i, option);
            if (value == std::string::npos) {
                continue;
            }
            if (value == i) {
                const std::string path = result[i].substr(option.size() + 1);
                if (!path.empty()) {
                    result[i] = option + "=" + absolute(path);
                }
            } else {
                if (!result[value].empty()) {
                    result[value] = absolute(result[value]);
                }
                // Jumping to the value, and then past it with ++i, keeps a value such as
                // "--module" from being read as an option itself.
                i = value;
            }
            // At most one option can match an argument, so the search stops there.
            break;
        }
    }
    return result;
}

std::string QuoteWindowsArgument(const std::string& argument) {
    // An argument without whitespace or quotes goes through as it is. An empty argument is always
    // quoted, so that "" keeps it as an argument.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    // Inside quotes, backslashes are literal unless they come before a quote: then each one is
    // doubled, and the quote itself escaped.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Example: the argument a\"b becomes "a\\\"b": its one backslash is doubled, and a
            // third escapes the quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string ServiceRunCommandLine(const std::string& programPath, const std::string& name,
                                  const std::vector<std::string>& listenArguments) {
    // The program's own name is read up to the next quote, with no escapes: a path holds no quote.
    std::string line = "\"" + programPath + "\" service run --name " + QuoteWindowsArgument(name);
    // Each listen argument is quoted on its own and joined with single spaces, in its original
    // order.
    for (const std::string& argument : listenArguments) {
        line += ' ';
        line += QuoteWindowsArgument(argument);
    }
    return line;
}
