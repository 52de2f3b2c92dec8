// The tool's command line:
//   rfc3164-host decode [--module PATH | --progid PROGID] [--format jsonl|tsv] [FILE...]
#pragma once

#include "host/records/record_formats.h"

#include <string>
#include <vector>

enum class CommandAction { Decode, Help, Version, UsageError };

struct CommandLine {
    CommandAction action = CommandAction::UsageError;
    // Empty: the module beside the program.
    std::string modulePath;
    // Not empty: the decoder is created through the registry by this ProgID instead of a module path.
    std::string progId;
    RecordFormat format = RecordFormat::JsonLines;
    // Empty: standard input. "-" also names standard input.
    std::vector<std::string> files;
    // For UsageError: what was wrong.
    std::string error;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// "--name VALUE" or "--name=VALUE"; true when arguments[*i] is this option (*i then at its value).
// When the value is missing, *error says so.
bool OptionValue(const std::vector<std::string>& arguments, size_t* i, const std::string& name,
                 std::string* value, std::string* error);

extern const char kUsageText[];
// "rfc3164-host 1.0.0.1\n": the version of the tool and of the module it ships with.
extern const char kVersionText[];
