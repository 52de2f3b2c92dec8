/*
 * Tests the listen command's option parser: ParseListenOptions fills a ListenOptions from an
 * argument list or, on a bad command line, returns false with an error message, and
 * DefaultDecodingThreads turns a processor count into a default thread count. The tests cover both
 * spellings of a value (a separate argument and "--name=value"), repeatable options collecting in
 * order, defaults for absent options, and the exact error text for each kind of bad input.
 * ParseError folds success and failure into one string so a table of cases can compare them
 * directly.
 */
#include "host/listen/listen_options.h"

#include <gtest/gtest.h>

namespace {

// A case that should fail but parses shows up as "(parsed)" instead of an empty error string.
std::string ParseError(const std::vector<std::string>& arguments) {
    ListenOptions options;
    std::string error;
    if (ParseListenOptions(arguments, &options, &error)) {
        return "(parsed)";
    }
    return error;
}

TEST(ListenOptions, EveryOption) {
    ListenOptions options;
    std::string error;
    // Mixes "--name value" and "--name=value"; --tcp and --allow each appear twice and must
    // collect in the order given.
    ASSERT_TRUE(ParseListenOptions({"--udp",
                                    "127.0.0.1:514",
                                    "--tcp=[::1]:0",
                                    "--tcp",
                                    "0.0.0.0:6514",
                                    "--allow",
                                    "10.0.0.0/8",
                                    "--allow=::1",
                                    "--module",
                                    "m.so",
                                    "--format",
                                    "tsv",
                                    "--output",
                                    "out.tsv",
                                    "--max-message",
                                    "1024",
                                    "--max-connections=3",
                                    "--udp-buffer",
                                    "1048576",
                                    "--decoders",
                                    "2"},
                                   &options, &error))
        << error;
    ASSERT_EQ(options.udp.size(), 1u);
    EXPECT_EQ(options.udp[0].address, "127.0.0.1");
    EXPECT_EQ(options.udp[0].port, 514);
    ASSERT_EQ(options.tcp.size(), 2u);
    // The brackets around an IPv6 address are stripped, and port 0 is accepted.
    EXPECT_EQ(options.tcp[0].address, "::1");
    EXPECT_EQ(options.tcp[0].port, 0);
    EXPECT_EQ(options.tcp[1].address, "0.0.0.0");
    EXPECT_EQ(options.tcp[1].port, 6514);
    ASSERT_EQ(options.allow.size(), 2u);
    EXPECT_FALSE(options.allow[0].ipv6);
    EXPECT_EQ(options.allow[0].prefixBits, 8u);
    EXPECT_TRUE(options.allow[1].ipv6);
    EXPECT_EQ(options.allow[1].prefixBits, 128u);
    EXPECT_EQ(options.modulePath, "m.so");
    EXPECT_EQ(options.format, RecordFormat::Tsv);
    EXPECT_EQ(options.outputPath, "out.tsv");
    EXPECT_EQ(options.maxMessage, 1024u);
    EXPECT_EQ(options.maxConnections, 3u);
    EXPECT_EQ(options.udpBuffer, 1048576u);
    EXPECT_EQ(options.decodingThreads, 2u);
}

TEST(ListenOptions, TlsOptions) {
    ListenOptions options;
    std::string error;
    // TLS listeners fill their own list and leave tcp empty; --tls-peer repeats into a list in
    // order, taking names and addresses alike.
    ASSERT_TRUE(ParseListenOptions({"--tls", "[::1]:0", "--tls=127.0.0.1:6514", "--tls-cert", "s.pem",
                                    "--tls-key=s.key", "--tls-ca", "ca.pem", "--tls-peer", "a.test",
                                    "--tls-peer=10.0.0.1", "--tls-handshake-timeout", "3"},
                                   &options, &error))
        << error;
    ASSERT_EQ(options.tls.size(), 2u);
    EXPECT_EQ(options.tls[0].address, "::1");
    EXPECT_EQ(options.tls[1].port, 6514);
    EXPECT_EQ(options.tlsCert, "s.pem");
    EXPECT_EQ(options.tlsKey, "s.key");
    EXPECT_EQ(options.tlsCa, "ca.pem");
    EXPECT_EQ(options.tlsPeers, (std::vector<std::string>{"a.test", "10.0.0.1"}));
    EXPECT_EQ(options.tlsHandshakeSeconds, 3u);
    EXPECT_TRUE(options.tcp.empty());
}

TEST(ListenOptions, Defaults) {
    ListenOptions options;
    std::string error;
    // --progid names the component instead of --module; only a --tcp address is given, so every
    // other field must show its default.
    ASSERT_TRUE(ParseListenOptions({"--progid", "Orvex.RFC3164Decoder", "--tcp", "127.0.0.1:5514"}, &options,
                                   &error));
    EXPECT_EQ(options.progId, "Orvex.RFC3164Decoder");
    EXPECT_TRUE(options.udp.empty());
    EXPECT_TRUE(options.allow.empty());
    // JSON lines is the format when --format is absent.
    EXPECT_EQ(options.format, RecordFormat::JsonLines);
    EXPECT_TRUE(options.outputPath.empty());
    // Unset limits default to 65536 message bytes, 1024 connections and a UDP buffer of 0.
    EXPECT_EQ(options.maxMessage, 65536u);
    EXPECT_EQ(options.maxConnections, 1024u);
    EXPECT_EQ(options.udpBuffer, 0u);
    EXPECT_EQ(options.decodingThreads, 0u); // chosen by the processors at the start
}

TEST(ListenOptions, TemplateOptions) {
    ListenOptions options;
    std::string error;
    // The output path has placeholders, which is what allows --local-time, --max-open-files and
    // --keep-days.
    ASSERT_TRUE(ParseListenOptions({"--tcp", "127.0.0.1:1", "--output", "logs/{sender}/{date}.jsonl",
                                    "--local-time", "--max-open-files", "4", "--keep-days=30"},
                                   &options, &error))
        << error;
    EXPECT_EQ(options.outputPath, "logs/{sender}/{date}.jsonl");
    EXPECT_TRUE(options.localTime);
    EXPECT_EQ(options.maxOpenFiles, 4u);
    EXPECT_EQ(options.keepDays, 30u);
    // The second parse reuses the same ListenOptions, yet localTime, maxOpenFiles (256) and
    // keepDays (0) come back at their defaults, so nothing carries over from the first call.
    ASSERT_TRUE(ParseListenOptions({"--tcp", "127.0.0.1:1", "--output=r-{hour}.log"}, &options, &error))
        << error;
    EXPECT_FALSE(options.localTime);
    EXPECT_EQ(options.maxOpenFiles, 256u);
    EXPECT_EQ(options.keepDays, 0u);
}

// The mapping differs by platform: on Windows 2 and 3 processors still give one thread, elsewhere
// 2 processors give two; on both, 0 gives one and 64 give two.
TEST(ListenOptions, DefaultDecodingThreadsFollowTheProcessors) {
    const struct {
        unsigned processors;
        size_t threads;
    } cases[] = {
#ifdef _WIN32
        {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {64, 2},
#else
        {0, 1}, {1, 1}, {2, 2}, {4, 2}, {64, 2},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultDecodingThreads(c.processors), c.threads) << c.processors << " processors";
    }
}

// Each case expects the full message, so a change to any wording or to which check runs first
// fails here; with no arguments at all, the missing address is the error reported.
TEST(ListenOptions, BadCommandLines) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{}, "listen needs at least one --udp, --tcp or --tls address"},
        {{"--format", "tsv"}, "listen needs at least one --udp, --tcp or --tls address"},
        {{"--tcp"}, "--tcp needs a value"},
        {{"--tls", "127.0.0.1:1"}, "--tls needs --tls-cert and --tls-key"},
        {{"--tls", "127.0.0.1:1", "--tls-cert", "c.pem"}, "--tls needs --tls-cert and --tls-key"},
        {{"--tcp", "127.0.0.1:1", "--tls-cert", "c.pem"}, "--tls-cert, --tls-key and --tls-ca go with --tls"},
        {{"--tls", "127.0.0.1:1", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--tls-peer", "a"},
         "--tls-peer needs --tls-ca (a name is only worth checking on a verified certificate)"},
        {{"--tls", "127.0.0.1:1", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--tls-handshake-timeout",
          "0"},
         "--tls-handshake-timeout needs a number of seconds from 1 to 3600"},
        {{"--tls", "localhost:6514"}, "bad address 'localhost:6514' for --tls (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--tcp", "127.0.0.1:1", "--output"}, "--output needs a value"},
        {{"--tcp", "127.0.0.1"}, "bad address '127.0.0.1' for --tcp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--tcp", "::1:514"}, "bad address '::1:514' for --tcp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "[127.0.0.1]:514"},
         "bad address '[127.0.0.1]:514' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "127.0.0.1:65536"},
         "bad address '127.0.0.1:65536' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "127.0.0.1:-1"}, "bad address '127.0.0.1:-1' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "localhost:514"}, "bad address 'localhost:514' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "127.0.0.1:"}, "bad address '127.0.0.1:' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "10.0.0:514"}, "bad address '10.0.0:514' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "[[::1]]:514"}, "bad address '[[::1]]:514' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--udp", "[::1%lo]:514"}, "bad address '[::1%lo]:514' for --udp (use ADDR:PORT, [IPV6]:PORT)"},
        {{"--tcp", "127.0.0.1:1", "--allow", "10.0.0.0/33"},
         "bad network '10.0.0.0/33' for --allow (use ADDR or ADDR/BITS)"},
        {{"--tcp", "127.0.0.1:1", "--allow", "::/129"},
         "bad network '::/129' for --allow (use ADDR or ADDR/BITS)"},
        {{"--tcp", "127.0.0.1:1", "--allow", "10.0.0.0/"},
         "bad network '10.0.0.0/' for --allow (use ADDR or ADDR/BITS)"},
        {{"--tcp", "127.0.0.1:1", "--allow", "host"},
         "bad network 'host' for --allow (use ADDR or ADDR/BITS)"},
        {{"--tcp", "127.0.0.1:1", "--format", "xml"}, "unknown format 'xml' (use jsonl or tsv)"},
        {{"--tcp", "127.0.0.1:1", "--max-message", "0"},
         "--max-message needs a number of bytes from 1 to 16777216"},
        {{"--tcp", "127.0.0.1:1", "--max-message", "16777217"},
         "--max-message needs a number of bytes from 1 to 16777216"},
        {{"--tcp", "127.0.0.1:1", "--max-connections", "1e3"},
         "--max-connections needs a number from 1 to 1000000"},
        {{"--tcp", "127.0.0.1:1", "--udp-buffer", "99999999999999999999"},
         "--udp-buffer needs a number of bytes from 1 to 2147483647"},
        {{"--tcp", "127.0.0.1:1", "--decoders", "0"}, "--decoders needs a number from 1 to 16"},
        {{"--tcp", "127.0.0.1:1", "--module", "a", "--progid", "b"},
         "--module and --progid exclude each other"},
        {{"--tcp", "127.0.0.1:1", "--module="}, "--module needs a path"},
        {{"--tcp", "127.0.0.1:1", "file.log"}, "unknown option 'file.log' for listen"},
        {{"--tcp", "127.0.0.1:1", "--udp-buffers", "1"}, "unknown option '--udp-buffers' for listen"},
        {{"--tcp", "127.0.0.1:1", "--output", "r-{day.log"},
         "'{' without '}' in --output 'r-{day.log' (placeholders: {date}, {year}, {month}, {day}, {hour}, "
         "{sender}, {hostname}, {facility})"},
        {{"--tcp", "127.0.0.1:1", "--output", "r-{host}.log"},
         "unknown placeholder '{host}' in --output (use {date}, {year}, {month}, {day}, {hour}, {sender}, "
         "{hostname}, {facility})"},
        {{"--tcp", "127.0.0.1:1", "--output", "r.log", "--local-time"},
         "--local-time needs an --output template with placeholders, such as records-{date}.jsonl"},
        {{"--tcp", "127.0.0.1:1", "--keep-days", "3"},
         "--keep-days needs an --output template with placeholders, such as records-{date}.jsonl"},
        {{"--tcp", "127.0.0.1:1", "--max-open-files", "3", "--output", "r.log"},
         "--max-open-files needs an --output template with placeholders, such as records-{date}.jsonl"},
        {{"--tcp", "127.0.0.1:1", "--output", "{sender}/{hour}.log", "--keep-days", "3"},
         "--keep-days needs an --output template that names the day: {date}, or {year}, {month} and {day}"},
        {{"--tcp", "127.0.0.1:1", "--output", "{year}-{month}.log", "--keep-days", "3"},
         "--keep-days needs an --output template that names the day: {date}, or {year}, {month} and {day}"},
        {{"--tcp", "127.0.0.1:1", "--output", "{date}.log", "--keep-days", "0"},
         "--keep-days needs a number of days from 1 to 36500"},
        {{"--tcp", "127.0.0.1:1", "--output", "{date}.log", "--max-open-files", "4097"},
         "--max-open-files needs a number from 1 to 4096"},
        {{"--tcp", "127.0.0.1:1", "--output", "{date}.log", "--local-time=yes"},
         "unknown option '--local-time=yes' for listen"},
    };
    // Among the rules these cases fix: addresses must be numeric with a port from 0 to 65535, and
    // brackets are only for IPv6 without a zone; a prefix may reach 32 or 128 bits but not be
    // empty; numbers like "1e3" or ones too big to fit are rejected; --local-time, --keep-days and
    // --max-open-files need a template output path whichever order the options come in,
    // --keep-days needs one naming the day, and --local-time takes no value.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseError(c.arguments), c.error);
    }
}

} // namespace
