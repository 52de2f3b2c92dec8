// The --output template: what it refuses, the folder its fixed part names, each placeholder's value
// (dates around midnight in UTC and local time), hostile values kept inside the folder, and the
// matching of the names it makes.
#include "host/output/output_template.h"

#include "host/output/safe_file_name.h"
#include "host/text/utf8_conversion.h"
#include "tests/time_zone_override.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks OutputTemplate from parsing to expansion and back. Parsed runs Parse and fails the test
// on refusal, Expanded runs Expand with a fresh cache, and Keys builds the RecordFileKeys one
// record supplies: receive time, sender text, an optional host name and a facility. The tests pin
// Parse's exact refusals, the fixed folder and name count, each placeholder's text, dates around
// midnight in UTC and in a forced local zone, that no sender or host value leaves the folder or
// adds names, and that MatchName accepts the names Expand makes. kSeparator is whatever
// OutputTemplate::Separator returns, so expected paths hold on either platform.
const std::string kSeparator(1, OutputTemplate::Separator());

// Microseconds since the Unix epoch for a UTC civil time, built on DaysFromCivil's day count; the
// LL literals make the step to microseconds happen in 64 bits. Example: 1970-01-02 00:00:00 is day
// 1, so (1*24*60)*60000000 gives 86400000000.
int64_t Microseconds(int year, int month, int day, int hour, int minute, int second, int micro = 0) {
    return ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000000LL + second * 1000000LL +
           micro;
}

// Joins names with the template's separator, with none before the first: {"a","b"} gives "a", the
// separator, then "b"; an empty list gives "".
std::string Joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) {
        path += (path.empty() ? "" : kSeparator) + name;
    }
    return path;
}

// The template is returned even when Parse refuses the text, so the caller's checks still run
// after the failure is reported with the text and Parse's error.
OutputTemplate Parsed(const std::string& text) {
    OutputTemplate parsed;
    std::string error;
    EXPECT_TRUE(parsed.Parse(text, &error)) << text << ": " << error;
    return parsed;
}

// Each call uses a new cache, so every expansion works its date out from nothing; tests that share
// a cache across records call Expand themselves. localTime false means UTC.
std::string Expanded(const OutputTemplate& output, const RecordFileKeys& keys, bool localTime = false) {
    TemplateExpansionCache cache;
    std::string path;
    output.Expand(keys, localTime, &cache, &path);
    return path;
}

// Defaults: a UDP sender, no host name (null pointer, size 0) and facility -1, which expands as
// "none".
RecordFileKeys Keys(int64_t received, const char* from = "udp 192.0.2.1:514", const char* hostName = nullptr,
                    int facility = -1) {
    RecordFileKeys keys;
    keys.receivedMicroseconds = received;
    keys.from = from;
    keys.hostNameUtf8 = hostName;
    // strlen ends the host name at its first NUL; tests that need an embedded NUL set the pointer
    // and size themselves.
    keys.hostNameUtf8Size = hostName == nullptr ? 0 : std::strlen(hostName);
    keys.facility = facility;
    return keys;
}

// Text with no placeholder is plain, the empty text and a lone '}' included, and a plain template
// never names days.
TEST(OutputTemplate, TextWithoutPlaceholdersIsAPlainPath) {
    for (const std::string text : {"records.jsonl", "", "/var/log/x.log", "a}b", "C:\\syslog\\r.jsonl"}) {
        const OutputTemplate output = Parsed(text);
        EXPECT_TRUE(output.IsPlain()) << text;
        EXPECT_FALSE(output.NamesDays());
    }
}

// Each row pairs a refused template with the whole message Parse writes, so any change of wording
// fails here.
TEST(OutputTemplate, RefusedTemplates) {
    // The placeholder list the messages cite, in the order Parse gives it.
    const std::string list = "{date}, {year}, {month}, {day}, {hour}, {sender}, {hostname}, {facility}";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"r-{Date}.log", "unknown placeholder '{Date}' in --output (use " + list + ")"},
        {"r-{}.log", "unknown placeholder '{}' in --output (use " + list + ")"},
        {"r-{host name}.log", "unknown placeholder '{host name}' in --output (use " + list + ")"},
        {"r-{date.log", "'{' without '}' in --output 'r-{date.log' (placeholders: " + list + ")"},
        {"logs/{sender}/../x.log",
         "--output 'logs/{sender}/../x.log' names '..' after its first placeholder: the folders a record "
         "can name must lie under 'logs/'"},
        {"{sender}/./x.log",
         "--output '{sender}/./x.log' names '.' after its first placeholder: the folders a record can name "
         "must lie under '.'"},
        {"logs/{sender}/", "--output 'logs/{sender}/' has an empty name after its first placeholder (it must "
                           "end in a file name)"},
        {"logs/{sender}//x", "--output 'logs/{sender}//x' has an empty name after its first placeholder"},
        {"{hostname}{hostname}{hostname}{hostname}",
         "--output '{hostname}{hostname}{hostname}{hostname}' can make a name longer than 255 characters "
         "(each {sender} or {hostname} takes up to 64)"},
#ifdef _WIN32
        {"C:\\logs\\{sender}:x", "--output 'C:\\logs\\{sender}:x' has a ':' after its first placeholder (a "
                                 "drive or a stream)"},
#endif
    };
    for (const auto& c : cases) {
        OutputTemplate output;
        std::string error;
        // Parse must return false and also fill the error; EXPECT_EQ compares the message whole.
        EXPECT_FALSE(output.Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    // At the bound: 3 x 64 + 63 literal characters is 255.
    EXPECT_FALSE(Parsed("{hostname}{hostname}{hostname}" + std::string(63, 'x')).IsPlain());
}

// Folder is the text up to and including the last separator before the first placeholder, and
// NameCount counts the names from there to the end. Example: in '/srv/a{sender}/b/c-{hour}' the
// first placeholder sits in 'a{sender}', so the folder is '/srv/' and the names are 'a{sender}',
// 'b' and 'c-{hour}', three in all; a template that starts with a placeholder has an empty folder.
TEST(OutputTemplate, FixedFolder) {
    const struct {
        std::string text;
        std::string folder;
        size_t names;
    } cases[] = {
        {"/var/log/remote/{sender}/{date}.jsonl", "/var/log/remote/", 2},
        {"{date}.jsonl", "", 1},
        {"logs/r-{date}.jsonl", "logs/", 1},
        {"/srv/a{sender}/b/c-{hour}", "/srv/", 3},
        {"../up/{year}/{month}/{day}.log", "../up/", 3},
#ifdef _WIN32
        {"C:\\syslog\\{sender}\\{date}.jsonl", "C:\\syslog\\", 2},
        {"C:\\syslog/mixed\\{date}.log", "C:\\syslog/mixed\\", 1},
#else
        // A backslash is an ordinary character of a POSIX name.
        {"/srv/a\\b{sender}", "/srv/", 1},
#endif
    };
    for (const auto& c : cases) {
        const OutputTemplate output = Parsed(c.text);
        // Every row holds a placeholder, so none is plain.
        EXPECT_FALSE(output.IsPlain());
        EXPECT_EQ(output.Folder(), c.folder) << c.text;
        EXPECT_EQ(output.NameCount(), c.names) << c.text;
    }
}

// One template with every placeholder: year, month, day and hour are zero-padded, {date} is
// year-month-day, {sender} is the address from the sender text without its port, {hostname} falls
// back to the sender when absent or empty, and {facility} is a name.
TEST(OutputTemplate, EachPlaceholder) {
    const OutputTemplate output =
        Parsed("out/{year}/{month}/{day}/{hour}/{date}_{sender}_{hostname}_{facility}.log");
    EXPECT_TRUE(output.NamesDays());
    EXPECT_TRUE(output.Uses(OutputTemplate::Placeholder::HostName));
    // 2026-03-07 05:04:03.000002 UTC; seconds and microseconds appear in no placeholder.
    const int64_t received = Microseconds(2026, 3, 7, 5, 4, 3, 2);
    EXPECT_EQ(Expanded(output, Keys(received, "tcp 10.1.2.3:5000", "gate01", 4)),
              "out/" + Joined({"2026", "03", "07", "05", "2026-03-07_10.1.2.3_gate01_auth.log"}));
    // No host name, or an empty one: the sender's address; no PRI: "none".
    EXPECT_EQ(Expanded(output, Keys(received, "udp [2001:db8::1]:514")),
              "out/" + Joined({"2026", "03", "07", "05", "2026-03-07_2001-db8--1_2001-db8--1_none.log"}));
    // An empty host name counts as none. In the scoped address the colons become '-' and the '%'
    // becomes '_', as the expected name shows, and facility 23 expands as local7.
    EXPECT_EQ(Expanded(output, Keys(received, "udp [fe80::1%eth0]:514", "", 23)),
              "out/" + Joined({"2026", "03", "07", "05", "2026-03-07_fe80--1_eth0_fe80--1_eth0_local7.log"}));
    // The decoder's UTF-16 host name.
    const Utf16String hostName = Utf16FromUtf8("caf\xC3\xA9/../x");
    // The UTF-16 pointer and size carry the host name while the UTF-8 fields stay null; the
    // expected name shows its '/' characters turned into '_', so the '..' ends up inside one name
    // and adds no folder level. Facility 16 is local0.
    RecordFileKeys keys = Keys(received, "udp 192.0.2.1:514", nullptr, 16);
    keys.hostName = hostName.data();
    keys.hostNameSize = hostName.size();
    EXPECT_EQ(Expanded(output, keys),
              "out/" + Joined({"2026", "03", "07", "05", "2026-03-07_192.0.2.1_caf__.._x_local0.log"}));
    // Codes 0 to 15 by name, then 17 as local1; 24 and -1 both give "none".
    const char* const names[] = {"kern", "user", "mail",     "daemon", "auth", "syslog", "lpr",   "news",
                                 "uucp", "cron", "authpriv", "ftp",    "ntp",  "audit",  "alert", "clock"};
    for (int facility = 0; facility < 16; ++facility) {
        EXPECT_STREQ(FacilityName(facility), names[facility]);
    }
    EXPECT_STREQ(FacilityName(17), "local1");
    EXPECT_STREQ(FacilityName(24), "none");
    EXPECT_STREQ(FacilityName(-1), "none");
}

// {date} and {hour} at the last microsecond of a day and the first of the next, across a year's
// end, on a leap day and at the epoch.
TEST(OutputTemplate, DatesAroundMidnightInUtc) {
    const OutputTemplate output = Parsed("{date}/{hour}.log");
    const struct {
        int64_t received;
        std::string path;
    } cases[] = {
        {Microseconds(2026, 12, 13, 23, 59, 59, 999999), Joined({"2026-12-13", "23.log"})},
        {Microseconds(2026, 12, 14, 0, 0, 0), Joined({"2026-12-14", "00.log"})},
        {Microseconds(2026, 12, 31, 23, 59, 59, 999999), Joined({"2026-12-31", "23.log"})},
        {Microseconds(2027, 1, 1, 0, 0, 0), Joined({"2027-01-01", "00.log"})},
        {Microseconds(2028, 2, 29, 12, 0, 0), Joined({"2028-02-29", "12.log"})},
        {Microseconds(1970, 1, 1, 0, 0, 0), Joined({"1970-01-01", "00.log"})},
    };
    // One cache across the rows, as a decoding thread keeps it: each minute works its date out again.
    TemplateExpansionCache cache;
    for (const auto& c : cases) {
        std::string path;
        // false selects UTC; the last row jumps back to 1970, so a cached date that only moved
        // forward would show as a wrong folder.
        output.Expand(Keys(c.received), false, &cache, &path);
        EXPECT_EQ(path, c.path);
    }
}

TEST(OutputTemplate, DatesAroundMidnightInLocalTime) {
    // 14 hours east of UTC: local midnight is 10:00 UTC the day before.
    TimeZoneOverride zone("XYZ-14");
    // Example: 2026-12-13 10:00 UTC plus 14 hours is 24:00, so the local path is 2026-12-14-00
    // while the UTC path stays 2026-12-13-10.
    const OutputTemplate output = Parsed("{date}-{hour}.log");
    // Each mode keeps its own cache, shared across the rows, as each row is expanded both ways.
    TemplateExpansionCache local, utc;
    const struct {
        int64_t received;
        std::string localPath;
        std::string utcPath;
    } cases[] = {
        {Microseconds(2026, 12, 13, 9, 59, 59, 999999), "2026-12-13-23.log", "2026-12-13-09.log"},
        {Microseconds(2026, 12, 13, 10, 0, 0), "2026-12-14-00.log", "2026-12-13-10.log"},
        {Microseconds(2026, 12, 31, 10, 0, 0), "2027-01-01-00.log", "2026-12-31-10.log"},
        {Microseconds(2026, 12, 31, 23, 59, 59), "2027-01-01-13.log", "2026-12-31-23.log"},
    };
    for (const auto& c : cases) {
        std::string path;
        // true reads the time in the zone TimeZoneOverride set; the next call with false must be
        // unaffected by it.
        output.Expand(Keys(c.received), true, &local, &path);
        EXPECT_EQ(path, c.localPath);
        output.Expand(Keys(c.received), false, &utc, &path);
        EXPECT_EQ(path, c.utcPath);
    }
}

// Whatever a sender writes, the path is the folder followed by exactly the template's names, none of
// them empty, "." or "..", none holding a separator, a drive's or stream's colon.
TEST(OutputTemplate, HostileValuesStayInTheFolder) {
    // Values aimed at every way out of the folder: dot names, both separators, drive letters, a
    // UNC prefix, device names, an embedded NUL kept by the explicit length, controls, byte
    // sequences near dots, 300 characters of one kind, and trailing dots or spaces.
    const std::string hostile[] = {
        "..",
        ".",
        "",
        "../../Windows/System32/x",
        "..\\..\\..\\etc\\passwd",
        "/etc/passwd",
        "C:",
        "C:\\x",
        "\\\\server\\share\\x",
        "a/b",
        "CON",
        "nul.txt",
        "x:stream",
        std::string("a\0b/../..", 9),
        "\r\n\t",
        "\xC0\xAE\xC0\xAE/",        // an overlong "..", which is no dot
        "\xEF\xBC\x8E\xEF\xBC\x8E", // fullwidth dots
        std::string(300, '.'),
        std::string(300, '/'),
        "...",
        "COM1.",
        "host. ",
    };
    // The value stands at the start, at the end, next to literal dots and as a whole name; the
    // bare '{hostname}' template has an empty folder.
    const std::string templates[] = {
        "base/{hostname}/{date}.log",   "base/{hostname}{sender}",      "base/.{hostname}/x",
        "base/{hostname}./x",           "base/x-{hostname}/{facility}", "{hostname}",
        "base/{sender}/{hostname}.log",
    };
    for (const std::string& text : templates) {
        const OutputTemplate output = Parsed(text);
        for (const std::string& value : hostile) {
            // The value reaches {sender} three ways, as a bracketed UDP address, after 'tcp ' and
            // bare, and reaches {hostname} at the same time.
            for (const std::string from : {"udp [" + value + "]:1", "tcp " + value, value}) {
                RecordFileKeys keys = Keys(Microseconds(2026, 1, 2, 3, 4, 5), "");
                keys.from = from;
                // Pointer and size rather than strlen, so the value with an embedded NUL arrives
                // whole.
                keys.hostNameUtf8 = value.data();
                keys.hostNameUtf8Size = value.size();
                const std::string path = Expanded(output, keys);
                SCOPED_TRACE(text + " with " + value + " -> " + path);
                // ASSERT ends this value's checks, since splitting a path that does not start with
                // the folder would mean nothing.
                ASSERT_EQ(path.compare(0, output.Folder().size(), output.Folder()), 0);
                // Starting with one empty name gives one name more than separators: 'a/b' splits
                // into two.
                std::vector<std::string> names(1);
                for (size_t i = output.Folder().size(); i < path.size(); ++i) {
                    // Either separator, as Windows reads both.
                    if (path[i] == '/' || path[i] == '\\') {
                        names.emplace_back();
                    } else {
                        names.back() += path[i];
                    }
                }
                // Equal counts mean no value added a separator or a folder level.
                EXPECT_EQ(names.size(), output.NameCount());
                for (const std::string& name : names) {
                    EXPECT_FALSE(name.empty() || name == "." || name == "..");
                    EXPECT_EQ(name.find(':'), std::string::npos);
                    EXPECT_EQ(name.find('\0'), std::string::npos);
                    // 255 is the name length Parse refuses templates for exceeding, checked here
                    // on the names actually made.
                    EXPECT_LE(name.size(), 255u);
                }
            }
        }
    }
}

// MatchName(index, name, ...) tests one path name against the template's name at that index and
// fills year, month and day from its date placeholders.
TEST(OutputTemplate, MatchesTheNamesItMakes) {
    const OutputTemplate output =
        Parsed("logs/{year}/{sender}-{hostname}/{month}{day}_{facility}.{hour}.log");
    const int64_t received = Microseconds(2026, 11, 30, 22, 0, 0);
    const std::string path = Expanded(output, Keys(received, "udp [::1]:9", "web-1.example", 10));
    // [::1] gives '--1', the '-' after it is the template's own, and month 11 and day 30 run
    // together as '1130'.
    ASSERT_EQ(path, "logs/" + Joined({"2026", "--1-web-1.example", "1130_authpriv.22.log"}));
    int year = 0, month = 0, day = 0;
    // The same outputs across the three calls: year comes from name 0, month and day from name 2.
    EXPECT_TRUE(output.MatchName(0, "2026", &year, &month, &day));
    EXPECT_TRUE(output.MatchName(1, "--1-web-1.example", &year, &month, &day));
    EXPECT_TRUE(output.MatchName(2, "1130_authpriv.22.log", &year, &month, &day));
    EXPECT_EQ(year, 2026);
    EXPECT_EQ(month, 11);
    EXPECT_EQ(day, 30);
    // Refusals: years of three, five or letter digits, a missing or invalid value, hour 24, an
    // unknown facility, extra text, '.LOG' in another case, and index 3 past the three names.
    const struct {
        size_t index;
        std::string name;
    } refused[] = {
        {0, "202"},
        {0, "20266"},
        {0, "abcd"},
        {1, "nodash"},
        {1, "-x"},    // a value is never empty
        {1, "CON-x"}, // a value is never a device name
        {1, "a.-x"},  // ... nor ends in a dot
        {1, "a b-x"}, // ... nor holds a space
        {2, "1130_authpriv.24.log"},
        {2, "1130_nofacility.22.log"},
        {2, "1130_authpriv.22.log.gz"},
        {2, "1130_authpriv.22.LOG"},
        {3, "anything"},
    };
    for (const auto& c : refused) {
        int y = 0, m = 0, d = 0;
        EXPECT_FALSE(output.MatchName(c.index, c.name, &y, &m, &d)) << c.name;
    }
    // Date parts seen twice must agree.
    const OutputTemplate twice = Parsed("{year}/{date}.log");
    // Reset, so name 0 sets year 2026 and name 2's {date} must then agree with it: 2025 is
    // refused, 2026 accepted.
    year = month = day = 0;
    ASSERT_TRUE(twice.MatchName(0, "2026", &year, &month, &day));
    EXPECT_FALSE(twice.MatchName(1, "2025-01-01.log", &year, &month, &day));
    EXPECT_TRUE(twice.MatchName(1, "2026-01-01.log", &year, &month, &day));
}

} // namespace
