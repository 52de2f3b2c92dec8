// Asio first: on Windows its Winsock headers must come before anything that includes windows.h.
#include "host/listen/ip_address_text.h"

#include "host/listen/listen_options.h"

#include "host/cli/command_line.h"
#include "host/cli/decimal_number.h"
#include "host/output/output_template.h"

#ifdef _WIN32
// This text must agree with DefaultDecodingThreads on Windows: 2 from 4 processors, else 1.
#define RFC_DEFAULT_DECODERS_TEXT "2 on 4 processors or more, else 1"
#else
// This text must agree with DefaultDecodingThreads elsewhere: 2 from 2 processors, else 1.
#define RFC_DEFAULT_DECODERS_TEXT "2, or 1 on a single processor"
#endif

// RFC_DEFAULT_DECODERS_TEXT is joined into the text by literal concatenation, so the --decoders
// line names this platform's default.
const char kListenUsageText[] =
    "Usage: rfc3164-host listen (--udp ADDR:PORT | --tcp ADDR:PORT | --tls ADDR:PORT)...\n"
    "           [--allow ADDR[/BITS]]... [--tls-cert FILE --tls-key FILE [--tls-ca FILE]\n"
    "           [--tls-peer NAME]... [--tls-handshake-timeout SECONDS]]\n"
    "           [--module PATH | --progid PROGID] [--format jsonl|tsv] [--output FILE]\n"
    "           [--max-message BYTES] [--max-connections N] [--udp-buffer BYTES] [--decoders N]\n"
    "           [--local-time] [--max-open-files N] [--keep-days N]\n"
    "\n"
    "Receives syslog messages over UDP and TCP, strips the <PRI>, decodes each message's RFC 3164\n"
    "header with the RFC3164Decoder module and writes one record per message.\n"
    "\n"
    "  --udp ADDR:PORT        receive datagrams there (repeatable; IPv6 as [::1]:5514; port 0 picks one)\n"
    "  --tcp ADDR:PORT        accept connections there (repeatable); octet-counted and LF framing\n"
    "  --tls ADDR:PORT        accept TLS connections there (repeatable; TLS 1.2 and 1.3), framed as TCP\n"
    "  --tls-cert FILE        this listener's certificate (PEM; a chain after it is sent too)\n"
    "  --tls-key FILE         its private key (PEM, unencrypted, readable by its owner only)\n"
    "  --tls-ca FILE          take only senders whose certificate chains to these CAs (PEM)\n"
    "  --tls-peer NAME        and names NAME (repeatable): a DNS or IP subject alternative name,\n"
    "                         or the subject's CN when it has none\n"
    "  --tls-handshake-timeout SECONDS  a handshake not done by then is closed (default 10)\n"
    "  --allow ADDR[/BITS]    take only senders in these networks (repeatable); others are dropped\n"
    "  --module PATH          the module to load (default: the module in this program's folder)\n"
    "  --progid PROGID        create the decoder through the registry (Windows only)\n"
    "  --format jsonl|tsv     record format, as for decode, with received, from, pri, facility,\n"
    "                         severity and truncated\n"
    "  --output FILE          append records to FILE (SIGHUP reopens it) instead of standard output;\n"
    "                         placeholders name a file per record: {date} {year} {month} {day}\n"
    "                         {hour} (UTC), {sender}, {hostname}, {facility}, for example\n"
    "                         /var/log/remote/{sender}/{date}.jsonl (each value made a safe name)\n"
    "  --local-time           the placeholders' dates in this machine's local time, not UTC\n"
    "  --max-open-files N     a template's files open at once (default 256); the least recently\n"
    "                         used is closed first, and any after a minute without records\n"
    "  --keep-days N          delete a template's files of days more than N days before today,\n"
    "                         at start and once a day (only names the template makes)\n"
    "  --max-message BYTES    longer messages are cut and marked truncated (default 65536)\n"
    "  --max-connections N    more TCP connections are closed at once (default 1024)\n"
    "  --udp-buffer BYTES     receive buffer of the UDP sockets (default: 4 MiB asked for, or\n"
    "                         the most the system gives)\n"
    "  --decoders N           decoding threads, each with its own decoder; records keep the\n"
    "                         order in which messages came (default " RFC_DEFAULT_DECODERS_TEXT ")\n"
    "\n"
    "Once every socket listens, one line per socket on standard error: \"listening on tcp\n"
    "127.0.0.1:40123\". SIGHUP also reloads the TLS files for new connections. SIGINT or SIGTERM (Ctrl+C on "
    "Windows) stops: what was received is written,\n"
    "and the counters go to standard error. Exit status: 0 after a stop, 1 on a failure, 2 for a bad\n"
    "command line.\n";

namespace {

bool ParseSize(const std::string& text, uint64_t minimum, uint64_t maximum, size_t* size) {
    uint64_t value = 0;
    // ParseDecimal enforces the maximum and this line the minimum. On either failure *size is left
    // as it was.
    if (!ParseDecimal(text, maximum, &value) || value < minimum) {
        return false;
    }
    *size = size_t(value);
    return true;
}

} // namespace

size_t DefaultDecodingThreads(unsigned processors) {
#ifdef _WIN32
    // Every string a decoder gets or makes comes from the process's shared string cache and heap,
    // under their locks: measured under Wine on 2 processors, a second decoding thread cost more in
    // those waits than it brought, and the network thread, the writer and the system need the other.
    return processors >= 4 ? 2 : 1;
#else
    // For example, 1 processor gives 1 thread and 8 give 2; any count under 2 gives 1.
    return processors >= 2 ? 2 : 1;
#endif
}

bool ParseListenEndpoint(const std::string& text, ListenEndpoint* endpoint) {
    // The last colon separates the port, so the colons of an IPv6 address stay in the address:
    // "[::1]:5514" gives "[::1]" and "5514". A colon at 0 means no address, as in ":514".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string address = text.substr(0, colon);
    const bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
    if (bracketed) {
        address = address.substr(1, address.size() - 2);
    }
    asio::ip::address parsed;
    if (!ParseIpAddress(address, &parsed) || parsed.is_v6() != bracketed) {
        return false;
    }
    uint64_t port = 0;
    // The maximum 65535 makes the uint16_t conversion at 949 exact.
    if (!ParseDecimal(text.substr(colon + 1), 65535, &port)) {
        return false;
    }
    // The address is kept without its brackets.
    endpoint->address = address;
    endpoint->port = uint16_t(port);
    return true;
}

bool ParseListenOptions(const std::vector<std::string>& arguments, ListenOptions* options,
                        std::string* error) {
    // Every option that takes a value; --local-time, the only flag, is handled before the lookup.
    static const char* const kOptions[] = {"--udp",
                                           "--tcp",
                                           "--allow",
                                           "--module",
                                           "--progid",
                                           "--format",
                                           "--output",
                                           "--max-message",
                                           "--max-connections",
                                           "--udp-buffer",
                                           "--decoders",
                                           "--tls",
                                           "--tls-cert",
                                           "--tls-key",
                                           "--tls-ca",
                                           "--tls-peer",
                                           "--tls-handshake-timeout",
                                           "--max-open-files",
                                           "--keep-days"};
    // Options are gathered here and moved into *options only at the end, so a failure leaves
    // *options as it was.
    ListenOptions parsed;
    // The template's options given, for the checks against --output at the end.
    std::vector<std::string> templateOptions;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--local-time") {
            parsed.localTime = true;
            templateOptions.push_back(argument);
            continue;
        }
        // The option's name, without "=VALUE".
        const std::string name = argument.substr(0, argument.find('='));
        bool known = false;
        for (const char* option : kOptions) {
            // Names must match in full; abbreviations are unknown options.
            known = known || name == option;
        }
        std::string value, missing;
        // A false answer from OptionValue is reported like an unknown option; a message it leaves
        // in `missing` is reported as it stands.
        if (!known || !OptionValue(arguments, &i, name, &value, &missing)) {
            *error = "unknown option '" + argument + "' for listen";
            return false;
        }
        if (!missing.empty()) {
            *error = missing;
            return false;
        }
        if (name == "--udp" || name == "--tcp" || name == "--tls") {
            ListenEndpoint endpoint;
            // Repeated --udp, --tcp and --tls options each add one more endpoint.
            if (!ParseListenEndpoint(value, &endpoint)) {
                *error = "bad address '" + value + "' for " + name + " (use ADDR:PORT, [IPV6]:PORT)";
                return false;
            }
            (name == "--udp" ? parsed.udp : name == "--tcp" ? parsed.tcp : parsed.tls).push_back(endpoint);
        } else if (name == "--tls-cert" || name == "--tls-key" || name == "--tls-ca" ||
                   name == "--tls-peer") {
            // An empty value, as in "--tls-cert=", is rejected here.
            if (value.empty()) {
                *error = name + (name == "--tls-peer" ? " needs a name" : " needs a file name");
                return false;
            }
            // --tls-peer names accumulate; for --tls-cert, --tls-key and --tls-ca, a later option
            // replaces an earlier one.
            if (name == "--tls-peer") {
                parsed.tlsPeers.push_back(value);
            } else {
                (name == "--tls-cert"  ? parsed.tlsCert
                 : name == "--tls-key" ? parsed.tlsKey
                                       : parsed.tlsCa) = value;
            }
        } else if (name == "--tls-handshake-timeout") {
            size_t seconds = 0;
            // Only 1 to 3600 seconds pass; without this option, tlsHandshakeSeconds keeps its
            // default.
            if (!ParseSize(value, 1, 3600, &seconds)) {
                *error = "--tls-handshake-timeout needs a number of seconds from 1 to 3600";
                return false;
            }
            parsed.tlsHandshakeSeconds = unsigned(seconds);
        } else if (name == "--allow") {
            AllowedNetwork network;
            // Each --allow adds one network; AddressAllowed accepts a sender in any of them.
            if (!ParseAllowedNetwork(value, &network)) {
                *error = "bad network '" + value + "' for --allow (use ADDR or ADDR/BITS)";
                return false;
            }
            parsed.allow.push_back(network);
        } else if (name == "--module" || name == "--progid" || name == "--output") {
            // Empty values are rejected; a second --module, --progid or --output replaces the
            // first.
            if (value.empty()) {
                *error = name + (name == "--module"   ? " needs a path"
                                 : name == "--progid" ? " needs a ProgID"
                                                      : " needs a file name");
                return false;
            }
            (name == "--module"   ? parsed.modulePath
             : name == "--progid" ? parsed.progId
                                  : parsed.outputPath) = value;
        } else if (name == "--format") {
            // Formats are matched exactly and case-sensitively: "JSONL" is an unknown format.
            if (value == "jsonl") {
                parsed.format = RecordFormat::JsonLines;
            } else if (value == "tsv") {
                parsed.format = RecordFormat::Tsv;
            } else {
                *error = "unknown format '" + value + "' (use jsonl or tsv)";
                return false;
            }
        } else if (name == "--max-message") {
            // The limit comes from kMaxMessageLimit, so the message shows the same number that is
            // enforced.
            if (!ParseSize(value, 1, kMaxMessageLimit, &parsed.maxMessage)) {
                *error =
                    "--max-message needs a number of bytes from 1 to " + std::to_string(kMaxMessageLimit);
                return false;
            }
        } else if (name == "--max-connections") {
            if (!ParseSize(value, 1, 1000000, &parsed.maxConnections)) {
                *error = "--max-connections needs a number from 1 to 1000000";
                return false;
            }
        } else if (name == "--udp-buffer") {
            // 0x7FFFFFFF is 2147483647, the largest 32-bit signed value, as the error message
            // states.
            if (!ParseSize(value, 1, 0x7FFFFFFF, &parsed.udpBuffer)) {
                *error = "--udp-buffer needs a number of bytes from 1 to 2147483647";
                return false;
            }
        } else if (name == "--max-open-files") {
            if (!ParseSize(value, 1, 4096, &parsed.maxOpenFiles)) {
                *error = "--max-open-files needs a number from 1 to 4096";
                return false;
            }
            // Recorded so that 1091 can name this option when --output has no placeholders.
            templateOptions.push_back(name);
        } else if (name == "--keep-days") {
            size_t days = 0;
            if (!ParseSize(value, 1, 36500, &days)) {
                *error = "--keep-days needs a number of days from 1 to 36500";
                return false;
            }
            // A value of 0 cannot get here, so keepDays == 0 at 1096 means the option was not
            // given.
            parsed.keepDays = unsigned(days);
            templateOptions.push_back(name);
        } else if (!ParseSize(value, 1, 16, &parsed.decodingThreads)) {
            *error = "--decoders needs a number from 1 to 16";
            return false;
        }
    }
    OutputTemplate output;
    // The template is parsed whether or not --output was given; its error comes back through
    // *error.
    if (!output.Parse(parsed.outputPath, error)) {
        return false;
    }
    // For example, "--keep-days 30 --output out.jsonl" fails here naming --keep-days; the first
    // template option given is the one named.
    if (output.IsPlain() && !templateOptions.empty()) {
        *error = templateOptions.front() + " needs an --output template with placeholders, such as " +
                 "records-{date}.jsonl";
        return false;
    }
    // A template with only {hour}, or with {month} but no {day}, cannot serve --keep-days.
    if (parsed.keepDays != 0 && !output.NamesDays()) {
        *error = "--keep-days needs an --output template that names the day: {date}, or {year}, {month} "
                 "and {day}";
        return false;
    }
    // These checks run after every argument is read, so the order of options on the command line
    // does not matter.
    if (parsed.udp.empty() && parsed.tcp.empty() && parsed.tls.empty()) {
        *error = "listen needs at least one --udp, --tcp or --tls address";
        return false;
    }
    if (!parsed.tls.empty() && (parsed.tlsCert.empty() || parsed.tlsKey.empty())) {
        *error = "--tls needs --tls-cert and --tls-key";
        return false;
    }
    if (parsed.tls.empty() && (!parsed.tlsCert.empty() || !parsed.tlsKey.empty() || !parsed.tlsCa.empty())) {
        *error = "--tls-cert, --tls-key and --tls-ca go with --tls";
        return false;
    }
    // Since --tls-ca itself requires --tls at 1109, --tls-peer needs both.
    if (!parsed.tlsPeers.empty() && parsed.tlsCa.empty()) {
        *error = "--tls-peer needs --tls-ca (a name is only worth checking on a verified certificate)";
        return false;
    }
    // Neither option given means the module beside the program is used.
    if (!parsed.modulePath.empty() && !parsed.progId.empty()) {
        *error = "--module and --progid exclude each other";
        return false;
    }
    *options = std::move(parsed);
    return true;
}
