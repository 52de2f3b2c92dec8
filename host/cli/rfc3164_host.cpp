// rfc3164-host: what a host syslog service does with the decoder module, as a command-line tool.
#include "host/cli/command_line.h"
#include "host/decode/decode_stream.h"
#include "host/module/decoder_module.h"
#include "host/cli/host_platform.h"
#include "host/listen/listen_command.h"
#include "host/service/service_command.h"
#include "host/text/utf8_conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Exit statuses: 1 for a failure while running, 2 for a bad command line.
constexpr int kFailure = 1;
constexpr int kUsage = 2;

void Complain(const std::string& message) {
    std::fprintf(stderr, "rfc3164-host: %s\n", message.c_str());
}

// Decodes every input in order; false after a message on the first failure.
bool DecodeInputs(IMessageDecoder* decoder, const CommandLine& command) {
    // With no file names, standard input is read alone. A "-" among the names also means standard
    // input, at that point in the order.
    std::vector<std::string> inputs = command.files;
    if (inputs.empty()) {
        inputs.push_back("-");
    }
    uint64_t lineNumber = 0;
    for (const std::string& name : inputs) {
        const bool standardInput = name == "-";
        FILE* input = standardInput ? stdin : OpenInputFile(name);
        if (input == nullptr) {
            Complain("cannot open " + name + ": " + std::strerror(errno));
            return false;
        }
        const DecodeStreamResult result = DecodeStream(decoder, input, command.format, stdout, &lineNumber);
        // errno is saved right after DecodeStream, before fclose can overwrite it, so the read or
        // write message names the right cause.
        const int streamError = errno;
        if (!standardInput) {
            std::fclose(input);
        }
        const std::string where = standardInput ? std::string("standard input") : name;
        // The first failure stops the run and later inputs are never opened. Records decoded
        // before a decode failure have already been written by DecodeStream.
        switch (result.status) {
        case StreamStatus::Done:
            break;
        case StreamStatus::ReadError:
            Complain("cannot read " + where + ": " + std::strerror(streamError));
            return false;
        case StreamStatus::WriteError:
            Complain(std::string("cannot write standard output: ") + std::strerror(streamError));
            return false;
        case StreamStatus::DecodeFailed:
            Complain("Decode failed on line " + std::to_string(lineNumber) +
                     " of the input: " + StatusText(result.decodeStatus));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    UseBinaryStandardStreams();
    const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    // "listen" and "service" count only as the first argument. The rest goes on without them, and
    // ParseCommandLine never sees those commands.
    if (!arguments.empty() && arguments[0] == "listen") {
        return RunListenCommand(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    }
    if (!arguments.empty() && arguments[0] == "service") {
        return RunServiceCommand(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    }
    const CommandLine command = ParseCommandLine(arguments);
    if (command.action == CommandAction::Help || command.action == CommandAction::Version) {
        std::fputs(command.action == CommandAction::Help ? kUsageText : kVersionText, stdout);
        // A failed flush, such as on a closed standard output, turns help or version output into a
        // failure.
        return std::fflush(stdout) == 0 ? 0 : kFailure;
    }
    if (command.action == CommandAction::UsageError) {
        Complain(command.error);
        std::fputs(kUsageText, stderr);
        return kUsage;
    }

    DecoderModule module;
    std::string error;
    const Utf16String modulePath =
        command.modulePath.empty() ? DefaultModulePath() : Utf16FromUtf8(command.modulePath);
    // When a ProgID is given, the module is opened through the registry and modulePath is not
    // used.
    const bool opened = command.progId.empty() ? module.Open(modulePath, &error)
                                               : module.OpenByProgId(Utf16FromUtf8(command.progId), &error);
    if (!opened) {
        Complain(error);
        return kFailure;
    }
    const bool decoded = DecodeInputs(module.Decoder(), command);
    // Close runs even after a decoding failure. Its own failure gives kFailure after its message,
    // possibly as a second message.
    if (!module.Close(&error)) {
        Complain(error);
        return kFailure;
    }
    return decoded ? 0 : kFailure;
}
