// The listen command's options:
//   rfc3164-host listen (--udp ADDR:PORT | --tcp ADDR:PORT | --tls ADDR:PORT)... [--allow ADDR[/BITS]]...
//       [--tls-cert FILE --tls-key FILE [--tls-ca FILE] [--tls-peer NAME]... [--tls-handshake-timeout S]]
//       [--module PATH | --progid PROGID] [--format jsonl|tsv] [--output FILE]
//       [--max-message BYTES] [--max-connections N] [--udp-buffer BYTES] [--decoders N]
//       [--local-time] [--max-open-files N] [--keep-days N]
#pragma once

#include "host/listen/allowed_networks.h"
#include "host/records/record_formats.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One address to listen on: "127.0.0.1:514", "[::1]:5514"; port 0 picks a free port.
struct ListenEndpoint {
    std::string address; // without brackets
    uint16_t port = 0;
};

struct ListenOptions {
    std::vector<ListenEndpoint> udp;
    std::vector<ListenEndpoint> tcp;
    // TCP with TLS: the TCP framing inside; the files below are needed with it.
    std::vector<ListenEndpoint> tls;
    // PEM: the listener's certificate (its chain after it) and key.
    std::string tlsCert;
    std::string tlsKey;
    // Not empty: every sender needs a certificate that chains to these.
    std::string tlsCa;
    // Not empty: and the certificate names one of these (DNS or IP subject alternative name, or the
    // subject's CN when it has none).
    std::vector<std::string> tlsPeers;
    unsigned tlsHandshakeSeconds = 10;
    // Empty: every sender is taken.
    std::vector<AllowedNetwork> allow;
    // Empty: the module beside the program.
    std::string modulePath;
    // Not empty: the decoder is created through the registry by this ProgID.
    std::string progId;
    RecordFormat format = RecordFormat::JsonLines;
    // Empty: standard output. Records are appended to the file; with placeholders, a template that
    // names a file per record (host/output/output_template.h).
    std::string outputPath;
    // For a template: its dates in the machine's local time instead of UTC.
    bool localTime = false;
    // For a template: the most files open at once.
    size_t maxOpenFiles = 256;
    // For a template that names days: its files of days more than this before today are deleted;
    // 0: none are.
    unsigned keepDays = 0;
    size_t maxMessage = 65536;
    size_t maxConnections = 1024;
    // 0: 4 MiB asked for, or the most the system gives.
    size_t udpBuffer = 0;
    // Threads that decode, each with its own decoder; 0 until chosen: DefaultDecodingThreads().
    size_t decodingThreads = 0;
};

// The decoding threads when --decoders is not given, for a machine with this many processors (0:
// unknown). Decoding is the listener's limit: on POSIX a second thread nearly doubles what it takes on
// 2 cores, while more only add their decoders' memory and the ordering's waits. On Windows (measured
// under Wine) the threads wait for each other at the process's shared string cache and heap: a second
// one pays only from 4 processors on.
size_t DefaultDecodingThreads(unsigned processors);

// The largest --max-message: a TCP frame's octet count cannot go beyond it either.
constexpr size_t kMaxMessageLimit = size_t(16) * 1024 * 1024;

// Parses the arguments after "listen". False with a message in *error for a bad command line.
bool ParseListenOptions(const std::vector<std::string>& arguments, ListenOptions* options,
                        std::string* error);

// "ADDR:PORT" with an IPv4 address or a bracketed IPv6 one. False for anything else.
bool ParseListenEndpoint(const std::string& text, ListenEndpoint* endpoint);

extern const char kListenUsageText[];
