/*
 * Parses the arguments of the listen command into ListenOptions and holds its usage text. Each
 * argument is tried against the known options in turn, as "--name VALUE" or "--name=VALUE". Its
 * value is checked at once, and the first bad value ends the parse with a message in *error.
 * Endpoints are split at the last colon, so IPv6 addresses need brackets. Sizes are decimal, with
 * a range for each option. Results go into a local ListenOptions, which replaces *options only
 * after every check has passed.
 */
#include <asio/ip/address.hpp>

#include "host/listen_options.h"

#include "host/decimal_number.h"

const char kListenUsageText[] =
    "Usage: rfc3164-host listen (--udp ADDR:PORT | --tcp ADDR:PORT)... [--allow ADDR[/BITS]]...\n"
    "           [--module PATH | --progid PROGID] [--format jsonl|tsv] [--output FILE]\n"
    "           [--max-message BYTES] [--max-connections N] [--udp-buffer BYTES]\n"
    "\n"
    "Receives syslog messages over UDP and TCP, strips the <PRI>, decodes each message's RFC 3164\n"
    "header with the RFC3164Decoder module and writes one record per message.\n"
    "\n"
    "  --udp ADDR:PORT        receive datagrams there (repeatable; IPv6 as [::1]:5514; port 0 picks one)\n"
    "  --tcp ADDR:PORT        accept connections there (repeatable); octet-counted and LF framing\n"
    "  --allow ADDR[/BITS]    take only senders in these networks (repeatable); others are dropped\n"
    "  --module PATH          the module to load (default: the module in this program's folder)\n"
    "  --progid PROGID        create the decoder through the registry (Windows only)\n"
    "  --format jsonl|tsv     record format, as for decode, with received, from, pri, facility,\n"
    "                         severity and truncated\n"
    "  --output FILE          append records to FILE (SIGHUP reopens it) instead of standard output\n"
    "  --max-message BYTES    longer messages are cut and marked truncated (default 65536)\n"
    "  --max-connections N    more TCP connections are closed at once (default 1024)\n"
    "  --udp-buffer BYTES     receive buffer of the UDP sockets\n"
    "\n"
    "Once every socket listens, one line per socket on standard error: \"listening on tcp\n"
    "127.0.0.1:40123\". SIGINT or SIGTERM (Ctrl+C on Windows) stops: what was received is written,\n"
    "and the counters go to standard error. Exit status: 0 after a stop, 1 on a failure, 2 for a bad\n"
    "command line.\n";

namespace {

// "--name VALUE" or "--name=VALUE"; true when arguments[*i] is this option.
bool OptionValue(const std::vector<std::string>& arguments, size_t* i, const std::string& name,
                 std::string* value, bool* missing) {
    const std::string& argument = arguments[*i];
    if (argument == name) {
        // The option is the last argument, so its value is missing: true is returned, and the
        // caller reports the option as needing a value.
        if (*i + 1 >= arguments.size()) {
            *missing = true;
            return true;
        }
        *value = arguments[++*i];
        return true;
    }
    // Matching name plus "=" keeps options that share a prefix apart: "--udp-buffer=5" neither
    // equals "--udp" nor starts with "--udp=".
    if (argument.compare(0, name.size() + 1, name + "=") == 0) {
        *value = argument.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool ParseSize(const std::string& text, uint64_t minimum, uint64_t maximum, size_t* size) {
    uint64_t value = 0;
    // ParseDecimal is given the maximum, and the minimum is checked here: "0" for --max-message
    // fails, since every caller passes a minimum of 1.
    if (!ParseDecimal(text, maximum, &value) || value < minimum) {
        return false;
    }
    *size = size_t(value);
    return true;
}

} // namespace

bool ParseListenEndpoint(const std::string& text, ListenEndpoint* endpoint) {
    // The last colon splits off the port: "[::1]:5514" gives "[::1]" and "5514". A colon at 0
    // means an empty address.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string address = text.substr(0, colon);
    const bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
    if (bracketed) {
        address = address.substr(1, address.size() - 2);
    }
    asio::error_code error;
    const asio::ip::address parsed = asio::ip::make_address(address, error);
    if (error || parsed.is_v6() != bracketed) {
        return false;
    }
    uint64_t port = 0;
    // Any port from 0 to 65535 is accepted. Port 0 picks one, as the usage text says.
    if (!ParseDecimal(text.substr(colon + 1), 65535, &port)) {
        return false;
    }
    // Stored without the brackets.
    endpoint->address = address;
    endpoint->port = uint16_t(port);
    return true;
}

bool ParseListenOptions(const std::vector<std::string>& arguments, ListenOptions* options,
                        std::string* error) {
    ListenOptions parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        bool missing = false;
        // Each matching call can advance i past a value and fills value and missing, so each
        // argument goes through this chain once.
        auto is = [&](const char* name) { return OptionValue(arguments, &i, name, &value, &missing); };
        std::string name;
        if (is("--udp") || is("--tcp")) {
            // The first five characters tell the two apart, both in "--udp ADDR" and in
            // "--udp=ADDR".
            name = argument.compare(0, 5, "--udp") == 0 ? "--udp" : "--tcp";
            ListenEndpoint endpoint;
            // A missing value skips the parse here. The check after the chain then fails the whole
            // parse, so the default endpoint pushed meanwhile is dropped along with parsed.
            if (!missing && !ParseListenEndpoint(value, &endpoint)) {
                *error = "bad address '" + value + "' for " + name + " (use ADDR:PORT, [IPV6]:PORT)";
                return false;
            }
            (name == "--udp" ? parsed.udp : parsed.tcp).push_back(endpoint);
        } else if (is("--allow")) {
            name = "--allow";
            AllowedNetwork network;
            if (!missing && !ParseAllowedNetwork(value, &network)) {
                *error = "bad network '" + value + "' for --allow (use ADDR or ADDR/BITS)";
                return false;
            }
            parsed.allow.push_back(network);
        } else if (is("--module")) {
            name = "--module";
            // An empty value such as "--module=" is refused. A later --module replaces an earlier
            // one.
            if (!missing && value.empty()) {
                *error = "--module needs a path";
                return false;
            }
            parsed.modulePath = value;
        } else if (is("--progid")) {
            name = "--progid";
            if (!missing && value.empty()) {
                *error = "--progid needs a ProgID";
                return false;
            }
            parsed.progId = value;
        } else if (is("--format")) {
            name = "--format";
            // A missing value matches neither name and is reported by the check after the chain.
            if (value == "jsonl") {
                parsed.format = RecordFormat::JsonLines;
            } else if (value == "tsv") {
                parsed.format = RecordFormat::Tsv;
            } else if (!missing) {
                *error = "unknown format '" + value + "' (use jsonl or tsv)";
                return false;
            }
        } else if (is("--output")) {
            name = "--output";
            if (!missing && value.empty()) {
                *error = "--output needs a file name";
                return false;
            }
            parsed.outputPath = value;
        } else if (is("--max-message")) {
            name = "--max-message";
            if (!missing && !ParseSize(value, 1, kMaxMessageLimit, &parsed.maxMessage)) {
                *error =
                    "--max-message needs a number of bytes from 1 to " + std::to_string(kMaxMessageLimit);
                return false;
            }
        } else if (is("--max-connections")) {
            name = "--max-connections";
            if (!missing && !ParseSize(value, 1, 1000000, &parsed.maxConnections)) {
                *error = "--max-connections needs a number from 1 to 1000000";
                return false;
            }
        } else if (is("--udp-buffer")) {
            name = "--udp-buffer";
            if (!missing && !ParseSize(value, 1, 0x7FFFFFFF, &parsed.udpBuffer)) {
                *error = "--udp-buffer needs a number of bytes from 1 to 2147483647";
                return false;
            }
        } else {
            *error = "unknown option '" + argument + "' for listen";
            return false;
        }
        // One check for every option: whichever one matched set name, so the message names it.
        if (missing) {
            *error = name + " needs a value";
            return false;
        }
    }
    if (parsed.udp.empty() && parsed.tcp.empty()) {
        *error = "listen needs at least one --udp or --tcp address";
        return false;
    }
    // Only one way of finding the decoder may be given. Run loads by ProgID when progId is set,
    // and by path otherwise.
    if (!parsed.modulePath.empty() && !parsed.progId.empty()) {
        *error = "--module and --progid exclude each other";
        return false;
    }
    *options = std::move(parsed);
    return true;
}
