// The listen command end to end: the listener runs as a process, as users run it, and receives over
// loopback from senders of the test. Records are read in TSV: received, from, pri, facility,
// severity, timestamp, hostname, message, truncated, version, app_name, procid, msgid, structured_data.
#include "tests/listener_process.h"
#include "tests/loopback_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <cstdio>
#include <fstream>
#include <regex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

enum Column {
    kReceived,
    kFrom,
    kPri,
    kFacility,
    kSeverity,
    kTimestamp,
    kHostName,
    kMessage,
    kTruncated,
    kVersion,
    kAppName,
    kProcId,
    kMsgId,
    kStructuredData,
    kColumns
};

// What a record holds beside its time and sender; the last five are RFC 5424's alone.
struct Expected {
    std::string pri, facility, severity, timestamp, hostName, message, truncated;
    std::string version = "", appName = "", procId = "", msgId = "", structuredData = "";
};

std::vector<std::string> Fields(const Expected& e) {
    return {e.pri,       e.facility, e.severity, e.timestamp, e.hostName, e.message,
            e.truncated, e.version,  e.appName,  e.procId,    e.msgId,    e.structuredData};
}

// A record's columns after its time and sender. A record of the first nine columns alone (as the
// listener wrote before RFC 5424) is read with the last five empty, so that the rows show which
// fields differ; the count of columns is checked apart.
std::vector<std::string> Fields(const std::vector<std::string>& record) {
    if (record.size() != kColumns && record.size() != kVersion) {
        return {"(a record of " + std::to_string(record.size()) + " columns)"};
    }
    std::vector<std::string> fields(record.begin() + kPri, record.end());
    fields.resize(kColumns - kPri);
    return fields;
}

const std::chrono::seconds kRecordLimit{60};

class Listener : public ::testing::Test {
protected:
    // A file of this test and process: the same test may run at once with other options (ctest -j).
    static std::string OutputName() {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
               std::to_string(getpid()) + ".records";
    }

    void TearDown() override { std::remove(output_.c_str()); }

    // Starts the listener with these options, TSV records into a file of this test.
    void Start(std::vector<std::string> options) {
        output_ = OutputName();
        std::remove(output_.c_str());
        options.insert(options.end(),
                       {"--format", "tsv", "--output", ListenerProcess::ListenerPath(output_)});
        std::string error;
        ASSERT_TRUE(listener_.Start(options, &error)) << error;
    }

    // The records written so far (whole lines only).
    std::vector<std::vector<std::string>> Records() {
        std::string text = ReadFileText(output_);
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        return TsvRecords(text);
    }

    // Waits until at least `count` records are written; returns them all.
    std::vector<std::vector<std::string>> WaitForRecords(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
        std::vector<std::vector<std::string>> records = Records();
        while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            records = Records();
        }
        return records;
    }

    // Stops the listener cleanly and answers its counter line.
    std::string StopAndCounters() {
        EXPECT_TRUE(listener_.Stop()) << "the listener did not stop";
        EXPECT_EQ(listener_.ExitStatus(), 0) << listener_.Errors();
        std::smatch counters;
        const std::string& errors = listener_.Errors();
        if (std::regex_search(errors, counters, std::regex("messages: [^\n]*"))) {
            return counters.str();
        }
        ADD_FAILURE() << "no counter line in:\n" << errors;
        return "";
    }

    ListenerProcess listener_;
    std::string output_;
};

struct WireCase {
    const char* name;
    std::string wire; // what the sender sends for one message (UDP: the datagram)
    Expected expected;
};

// The PRI forms and the texts after them; each message goes over TCP (LF framing) and as a datagram.
const WireCase kPriCases[] = {
    {"the issue's example",
     "<34>Oct 11 22:14:15 mymachine su: 'su root' failed",
     {"34", "4", "2", "Oct 11 22:14:15", "mymachine", "su: 'su root' failed", ""}},
    {"PRI 0", "<0>Oct  1 02:03:04 h m", {"0", "0", "0", "Oct  1 02:03:04", "h", "m", ""}},
    {"largest PRI", "<191>Dec 31 23:59:59 h m", {"191", "23", "7", "Dec 31 23:59:59", "h", "m", ""}},
    {"leading zeros", "<034>Oct 11 22:14:15 h m", {"34", "4", "2", "Oct 11 22:14:15", "h", "m", ""}},
    // Without a PRI or a header the whole text is the message.
    {"192 is no PRI", "<192>Oct 11 22:14:15 h m", {"", "", "", "", "", "<192>Oct 11 22:14:15 h m", ""}},
    {"four digits", "<1234>Oct 11 22:14:15 h m", {"", "", "", "", "", "<1234>Oct 11 22:14:15 h m", ""}},
    {"no closing bracket", "<34Oct 11 22:14:15 h m", {"", "", "", "", "", "<34Oct 11 22:14:15 h m", ""}},
    {"empty brackets", "<>Oct 11 22:14:15 h m", {"", "", "", "", "", "<>Oct 11 22:14:15 h m", ""}},
    {"no PRI, a header", "Oct 11 22:14:15 h m", {"", "", "", "Oct 11 22:14:15", "h", "m", ""}},
    {"PRI, no header", "<13>just text", {"13", "1", "5", "", "", "just text", ""}},
    {"no timestamp, as many devices send",
     "<13>link down on port 7",
     {"13", "1", "5", "", "", "link down on port 7", ""}},
    {"a timestamp and a host name alone",
     "<13>Oct 11 22:14:15 gate01",
     {"13", "1", "5", "Oct 11 22:14:15", "", "Oct 11 22:14:15 gate01", ""}},
    {"PRI only", "<13>", {"13", "1", "5", "", "", "", ""}},
    // A NUL reaches Decode as #000, so that the text after it stays.
    {"NUL in the text",
     std::string("<13>Oct 11 22:14:15 h a\0b", 25),
     {"13", "1", "5", "Oct 11 22:14:15", "h", "a#000b", ""}},
    {"NUL in the host name",
     std::string("<13>Oct 11 22:14:15 h\0i m", 25),
     {"13", "1", "5", "Oct 11 22:14:15", "h#000i", "m", ""}},
    // RFC 5424, read by the listener itself.
    {"RFC 5424 as logger sends it",
     "<13>1 2026-12-13T11:09:12.966373+00:00 vm root - - [timeQuality tzKnown=\"1\" isSynced=\"0\"] link "
     "down",
     {"13", "1", "5", "2026-12-13T11:09:12.966373+00:00", "vm", "link down", "", "1", "root", "", "",
      "[timeQuality tzKnown=\"1\" isSynced=\"0\"]"}},
    {"RFC 5424 with every field",
     "<165>1 2003-10-11T22:14:15.003Z h.example.com evntslog 77 ID47 [a b=\"c\"] \xEF\xBB\xBFmsg",
     {"165", "20", "5", "2003-10-11T22:14:15.003Z", "h.example.com", "msg", "", "1", "evntslog", "77", "ID47",
      "[a b=\"c\"]"}},
    {"RFC 5424 without a MSG", "<13>1 - - - - - -", {"13", "1", "5", "", "", "", "", "1"}},
    {"RFC 5424 broken: the decoder's, whole",
     "<13>1 2003-02-29T00:00:00Z h a - - - m",
     {"13", "1", "5", "", "", "1 2003-02-29T00:00:00Z h a - - - m", ""}},
    {"ill-formed UTF-8",
     "<13>Oct 11 22:14:15 h \xC3(\xFF",
     {"13", "1", "5", "Oct 11 22:14:15", "h", "\xEF\xBF\xBD(\xEF\xBF\xBD", ""}},
    {"UTF-8",
     "<13>Oct 11 22:14:15 h\xC3\xA9 \xE2\x82\xAC",
     {"13", "1", "5", "Oct 11 22:14:15", "h\xC3\xA9", "\xE2\x82\xAC", ""}},
    {"escaped in TSV",
     "<13>Oct 11 22:14:15 h a\tb\\c\rd",
     {"13", "1", "5", "Oct 11 22:14:15", "h", "a\\tb\\\\c\\rd", ""}},
};

TEST_F(Listener, PriFormsOverTcpAndUdp) {
    Start({"--tcp", "127.0.0.1:0", "--udp", "127.0.0.1:0"});
    TcpSender tcp(listener_.Port(1));
    ASSERT_TRUE(tcp.Connected());
    std::string stream;
    for (const WireCase& c : kPriCases) {
        stream += c.wire + "\n";
    }
    ASSERT_TRUE(tcp.Send(stream));
    const size_t count = sizeof kPriCases / sizeof kPriCases[0];
    std::vector<std::vector<std::string>> records = WaitForRecords(count);
    ASSERT_EQ(records.size(), count);
    // Datagrams one at a time: loopback keeps them, but order is only promised per connection.
    for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(SendDatagram(listener_.Port(0), kPriCases[i].wire));
        records = WaitForRecords(count + i + 1);
        ASSERT_EQ(records.size(), count + i + 1);
    }
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Fields(records[i]), Fields(kPriCases[i].expected)) << "tcp: " << kPriCases[i].name;
        EXPECT_EQ(records[i][kFrom].compare(0, 14, "tcp 127.0.0.1:"), 0) << records[i][kFrom];
        EXPECT_EQ(Fields(records[count + i]), Fields(kPriCases[i].expected)) << "udp: " << kPriCases[i].name;
        EXPECT_EQ(records[count + i][kFrom].compare(0, 14, "udp 127.0.0.1:"), 0) << records[count + i][kFrom];
        EXPECT_TRUE(std::regex_match(
            records[i][kReceived],
            std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{6}Z")))
            << records[i][kReceived];
    }
    for (const auto& record : records) {
        EXPECT_EQ(record.size(), size_t(kColumns)) << record[kMessage];
    }
    // Over each transport: 3 RFC 5424 rows, 11 with a header and 8 without.
    ASSERT_EQ(count, 22u);
    EXPECT_EQ(StopAndCounters(),
              "messages: tcp " + std::to_string(count) + ", udp " + std::to_string(count) +
                  "; formats: rfc5424 6, rfc3164 22, rfc3164 without a header 16" +
                  "; truncated 0; framing errors 0; refused connections 0; dropped by --allow 0; "
                  "decode failures 0; dropped while the output failed 0; not read at stop 0; records not "
                  "written 0; tls 0; tls handshake failures 0");
}

// A sender's port as the listener shows it, to check "from".
uint16_t LocalPort(const std::string& from) {
    return uint16_t(std::stoi(from.substr(from.rfind(':') + 1)));
}

TEST_F(Listener, FramingsMixedOnOneConnection) {
    Start({"--tcp", "127.0.0.1:0"});
    TcpSender tcp(listener_.Port(0));
    ASSERT_TRUE(tcp.Connected());
    const std::string counted1 = "<13>Oct 11 22:14:15 h one\nline";
    const std::string counted2 = "<14>Oct 11 22:14:15 h 3 4";
    ASSERT_TRUE(tcp.Send(std::to_string(counted1.size()) + " " + counted1 + "<15>Oct 11 22:14:15 h lf\r\n" +
                         std::to_string(counted2.size()) + " " + counted2 +
                         "\n" // an LF after a frame is harmless
                         "<16>Oct 11 22:14:15 h last\n"));
    const std::vector<std::vector<std::string>> records = WaitForRecords(4);
    ASSERT_EQ(records.size(), 4u);
    const Expected expected[] = {
        {"13", "1", "5", "Oct 11 22:14:15", "h", "one\\nline", ""},
        {"15", "1", "7", "Oct 11 22:14:15", "h", "lf", ""},
        {"14", "1", "6", "Oct 11 22:14:15", "h", "3 4", ""},
        {"16", "2", "0", "Oct 11 22:14:15", "h", "last", ""},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Fields(records[i]), Fields(expected[i])) << i;
        EXPECT_EQ(records[i][kFrom], records[0][kFrom]);
    }
}

TEST_F(Listener, TruncationAndTheNextFrame) {
    Start({"--tcp", "127.0.0.1:0", "--udp", "127.0.0.1:0", "--max-message", "20"});
    TcpSender tcp(listener_.Port(1));
    ASSERT_TRUE(tcp.Connected());
    const std::string longText = "<13>Oct 11 22:14:15 host a long message";
    ASSERT_TRUE(tcp.Send(longText + "\n" + std::to_string(longText.size()) + " " + longText + "<13>short\n" +
                         "20 <13>exactly twenty.."));
    ASSERT_EQ(WaitForRecords(4).size(), 4u);
    ASSERT_TRUE(SendDatagram(listener_.Port(0), longText));
    const std::vector<std::vector<std::string>> records = WaitForRecords(5);
    ASSERT_EQ(records.size(), 5u);
    // 20 bytes: "<13>" and 16 bytes of text, too short for a header: the text is the message.
    const Expected cut = {"13", "1", "5", "", "", "Oct 11 22:14:15 ", "1"};
    EXPECT_EQ(Fields(records[0]), Fields(cut));
    EXPECT_EQ(Fields(records[1]), Fields(cut));
    EXPECT_EQ(Fields(records[2]), Fields(Expected{"13", "1", "5", "", "", "short", ""}));
    EXPECT_EQ(Fields(records[3]), Fields(Expected{"13", "1", "5", "", "", "exactly twenty..", ""}));
    EXPECT_EQ(Fields(records[4]), Fields(cut));
    EXPECT_NE(StopAndCounters().find("truncated 3;"), std::string::npos);
}

// A frame that breaks the framing rules, and lines that begin with digits as some devices send
// them: each is a record of its own and the connection goes on.
TEST_F(Listener, FramingErrorsKeepTheConnection) {
    const struct {
        const char* name;
        std::string frame;
        bool framingError;
    } cases[] = {
        {"count above 16 MiB", "16777217 <13>x", true},
        {"count with a leading zero", "012 <13>Oct 11 2", true},
        {"a date first", "2024-01-01 12:00:00 host app: x", false},
        {"a sequence number first", "000123: %LINK-3-UPDOWN: Interface Gi0/1, changed state to down", false},
        {"digits and a space, no PRI", "12 apples", false},
        {"digits, a letter, then a PRI", "12a <13>x", false},
    };
    Start({"--tcp", "127.0.0.1:0"});
    size_t expected = 0;
    for (const auto& c : cases) {
        TcpSender sender(listener_.Port(0));
        ASSERT_TRUE(
            sender.Send("<13>Oct 11 22:14:15 h before\n" + c.frame + "\n<13>Oct 11 22:14:15 h after\n"));
        expected += 3;
        const std::vector<std::vector<std::string>> records = WaitForRecords(expected);
        ASSERT_EQ(records.size(), expected) << c.name;
        EXPECT_EQ(records[expected - 3][kMessage], "before") << c.name;
        EXPECT_EQ(records[expected - 2][kPri], "") << c.name;
        EXPECT_EQ(records[expected - 1][kMessage], "after") << c.name;
        EXPECT_FALSE(sender.ClosedByPeer(std::chrono::milliseconds(0))) << c.name;
    }
    const std::string counters = StopAndCounters();
    EXPECT_NE(counters.find("tcp " + std::to_string(expected) + ","), std::string::npos) << counters;
    EXPECT_NE(counters.find("framing errors 2;"), std::string::npos) << counters;
    // Said once per connection, with the sender.
    const std::string& errors = listener_.Errors();
    EXPECT_NE(errors.find(": octet count above 16 MiB; the frame is read as a line"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find(": octet count with a leading zero; the frame is read as a line"),
              std::string::npos)
        << errors;
}

TEST_F(Listener, ConnectionCutMidFrame) {
    Start({"--tcp", "127.0.0.1:0"});
    {
        TcpSender tcp(listener_.Port(0));
        ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h whole\n<13>Oct 11 22:14:15 h cut in the mid"));
    }
    {
        // An octet-counted frame cut short is delivered as it came, marked truncated.
        TcpSender tcp(listener_.Port(0));
        ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h before\n40 <13>Oct 11 22:14:15 h short"));
    }
    const std::vector<std::vector<std::string>> records = WaitForRecords(4);
    ASSERT_EQ(records.size(), 4u);
    std::map<std::string, std::string> truncatedByMessage;
    for (const auto& record : records) {
        truncatedByMessage[record[kMessage]] = record[kTruncated];
    }
    EXPECT_EQ(truncatedByMessage,
              (std::map<std::string, std::string>{
                  {"before", ""}, {"cut in the mid", ""}, {"short", "1"}, {"whole", ""}}));
    const std::string counters = StopAndCounters();
    EXPECT_NE(counters.find("truncated 1;"), std::string::npos) << counters;
    EXPECT_EQ(Records().size(), 4u);
}

// Senders that end each octet-counted frame with LF (or CR LF) get the same message as over UDP.
TEST_F(Listener, CountedFrameDropsItsTrailingLineEnd) {
    Start({"--tcp", "127.0.0.1:0"});
    TcpSender tcp(listener_.Port(0));
    const std::string lf = "<13>Oct 11 22:14:15 h counted\n";
    const std::string crlf = "<13>Oct 11 22:14:15 h counted crlf\r\n";
    const std::string inside = "<13>Oct 11 22:14:15 h two\nlines\n";
    ASSERT_TRUE(tcp.Send(std::to_string(lf.size()) + " " + lf + std::to_string(crlf.size()) + " " + crlf +
                         std::to_string(inside.size()) + " " + inside));
    const std::vector<std::vector<std::string>> records = WaitForRecords(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][kMessage], "counted");
    EXPECT_EQ(records[1][kMessage], "counted crlf");
    EXPECT_EQ(records[2][kMessage], "two\\nlines");
}

// A mapped IPv6 entry names the IPv4 address it maps.
TEST_F(Listener, AllowTakesAMappedEntryAsItsIpv4Address) {
    Start({"--tcp", "127.0.0.1:0", "--allow", "::ffff:127.0.0.3"});
    {
        TcpSender refused(listener_.Port(0));
        EXPECT_TRUE(refused.Send("<13>Oct 11 22:14:15 h from .1\n"));
        EXPECT_TRUE(refused.ClosedByPeer(std::chrono::milliseconds(kRecordLimit)));
    }
    TcpSender allowed(listener_.Port(0), false, "127.0.0.3");
    ASSERT_TRUE(allowed.Send("<13>Oct 11 22:14:15 h from .3\n"));
    const std::vector<std::vector<std::string>> records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][kMessage], "from .3");
    EXPECT_NE(StopAndCounters().find("dropped by --allow 1;"), std::string::npos);
}

TEST_F(Listener, AllowTakesOnlyTheNetworksNamed) {
    Start({"--tcp", "127.0.0.1:0", "--udp", "127.0.0.1:0", "--tcp", "[::1]:0", "--allow", "127.0.0.2/31",
           "--allow", "::1"});
    {
        TcpSender refused(listener_.Port(1));
        EXPECT_TRUE(refused.Send("<13>Oct 11 22:14:15 h from .1\n"));
        EXPECT_TRUE(refused.ClosedByPeer(std::chrono::milliseconds(kRecordLimit)));
    }
    ASSERT_TRUE(SendDatagram(listener_.Port(0), "<13>Oct 11 22:14:15 h datagram from .1", false));
    TcpSender allowed(listener_.Port(1), false, "127.0.0.3");
    ASSERT_TRUE(allowed.Send("<13>Oct 11 22:14:15 h from .3\n"));
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    ASSERT_TRUE(
        SendDatagram(listener_.Port(0), "<13>Oct 11 22:14:15 h datagram from .2", false, "127.0.0.2"));
    ASSERT_EQ(WaitForRecords(2).size(), 2u);
    TcpSender ipv6(listener_.Port(2), true);
    ASSERT_TRUE(ipv6.Send("<13>Oct 11 22:14:15 h from ::1\n"));
    const std::vector<std::vector<std::string>> records = WaitForRecords(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][kMessage], "from .3");
    EXPECT_EQ(records[0][kFrom].compare(0, 14, "tcp 127.0.0.3:"), 0) << records[0][kFrom];
    EXPECT_EQ(records[1][kMessage], "datagram from .2");
    EXPECT_EQ(records[1][kFrom].compare(0, 14, "udp 127.0.0.2:"), 0) << records[1][kFrom];
    EXPECT_EQ(records[2][kMessage], "from ::1");
    EXPECT_EQ(records[2][kFrom].compare(0, 10, "tcp [::1]:"), 0) << records[2][kFrom];
    EXPECT_NE(StopAndCounters().find("dropped by --allow 2;"), std::string::npos);
}

TEST_F(Listener, ConnectionLimit) {
    Start({"--tcp", "127.0.0.1:0", "--max-connections", "2"});
    TcpSender first(listener_.Port(0));
    TcpSender second(listener_.Port(0));
    ASSERT_TRUE(first.Send("<13>Oct 11 22:14:15 h first\n"));
    ASSERT_TRUE(second.Send("<13>Oct 11 22:14:15 h second\n"));
    ASSERT_EQ(WaitForRecords(2).size(), 2u);
    {
        TcpSender third(listener_.Port(0));
        third.Send("<13>Oct 11 22:14:15 h third\n");
        EXPECT_TRUE(third.ClosedByPeer(std::chrono::milliseconds(kRecordLimit)));
    }
    // A place freed is taken again.
    first.Close();
    std::vector<std::vector<std::string>> records;
    for (int attempt = 0; attempt < 600 && records.size() < 3; ++attempt) {
        TcpSender fourth(listener_.Port(0));
        fourth.Send("<13>Oct 11 22:14:15 h fourth\n");
        if (fourth.ClosedByPeer(std::chrono::milliseconds(100))) {
            continue; // the listener had not seen the first one close yet
        }
        records = WaitForRecords(3);
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2][kMessage], "fourth");
    const std::string counters = StopAndCounters();
    EXPECT_NE(counters.find("tcp 3,"), std::string::npos) << counters;
    EXPECT_EQ(counters.find("refused connections 0"), std::string::npos) << counters;
}

TEST_F(Listener, IdleAndTricklingSendersHoldUpNobody) {
    Start({"--tcp", "127.0.0.1:0"});
    std::vector<std::unique_ptr<TcpSender>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(new TcpSender(listener_.Port(0)));
        ASSERT_TRUE(idle.back()->Connected());
    }
    TcpSender trickling(listener_.Port(0));
    ASSERT_TRUE(trickling.Send("<13>Oct 11 22:14:15 h tri"));
    TcpSender busy(listener_.Port(0));
    std::string burst;
    for (int i = 0; i < 5000; ++i) {
        burst += "<13>Oct 11 22:14:15 h busy " + std::to_string(i) + "\n";
    }
    ASSERT_TRUE(busy.Send(burst));
    std::vector<std::vector<std::string>> records = WaitForRecords(5000);
    ASSERT_EQ(records.size(), 5000u);
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i][kMessage], "busy " + std::to_string(i));
    }
    ASSERT_TRUE(trickling.Send("ck"));
    ASSERT_TRUE(trickling.Send("les\n"));
    records = WaitForRecords(5001);
    ASSERT_EQ(records.size(), 5001u);
    EXPECT_EQ(records.back()[kMessage], "trickles");
    // The idle connections were never closed.
    for (const auto& sender : idle) {
        EXPECT_FALSE(sender->ClosedByPeer(std::chrono::milliseconds(0)));
    }
}

// Records to a pipe nobody reads: the listener cannot write, stops reading, and the sender waits;
// memory stays small. Once the pipe is read, every message arrives.
TEST_F(Listener, BackPressureKeepsMemoryBounded) {
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv"}, &error, true)) << error;
    TcpSender tcp(listener_.Port(0));
    ASSERT_TRUE(tcp.Connected());
    std::string block;
    const int kPerBlock = 1000;
    for (int i = 0; i < kPerBlock; ++i) {
        block += "<13>Oct 11 22:14:15 host back pressure message of some length, number " +
                 std::to_string(i) + "\n";
    }
    // Far more than the pipe, the batches and the sockets hold together.
    const size_t kBlocks = 400;
    long residentBefore = listener_.ResidentKilobytes();
    size_t sent = 0;
    size_t offset = 0;
    // Sending until nothing more is taken for a while: the listener has stopped reading.
    auto lastProgress = std::chrono::steady_clock::now();
    while (sent < kBlocks * block.size() &&
           std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(2)) {
        const size_t taken = tcp.SendWithoutWaiting(block.substr(offset));
        sent += taken;
        offset = (offset + taken) % block.size();
        if (taken == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            lastProgress = std::chrono::steady_clock::now();
        }
    }
    EXPECT_LT(sent, kBlocks * block.size()) << "the listener never stopped reading";
    // What the listener holds is a few batches and a block of records, not what was sent.
    const long residentDuring = listener_.ResidentKilobytes();
#ifdef RFC_SANITIZED
    // A sanitizer's allocator keeps freed memory for a while: the figure says nothing then.
    residentBefore = residentDuring;
#endif
    EXPECT_LT(residentDuring - residentBefore, 16 * 1024)
        << "before " << residentBefore << " kB, during " << residentDuring << " kB; " << sent
        << " bytes sent";
    // Sent and unread: the rest of the blocks go once records flow again.
    std::thread rest([&] {
        tcp.Send(block.substr(offset));
        const size_t whole = (sent + block.size() - offset) / block.size();
        for (size_t i = whole; i < kBlocks; ++i) {
            tcp.Send(block);
        }
        tcp.Close();
    });
    std::string output;
    size_t lines = 0;
    const auto readDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (lines < kBlocks * kPerBlock && std::chrono::steady_clock::now() < readDeadline) {
        const std::string more = listener_.ReadOutput(std::chrono::milliseconds(1000));
        for (const char c : more) {
            lines += c == '\n';
        }
        if (output.size() < 100000) {
            output += more;
        }
    }
    rest.join();
    EXPECT_EQ(lines, kBlocks * kPerBlock);
    const std::vector<std::vector<std::string>> records =
        TsvRecords(output.substr(0, output.find_last_of('\n') + 1));
    for (size_t i = 0; i < records.size() && i < 500; ++i) {
        ASSERT_EQ(records[i].at(kMessage),
                  "back pressure message of some length, number " + std::to_string(i % kPerBlock));
    }
    EXPECT_TRUE(listener_.Stop());
    EXPECT_EQ(listener_.ExitStatus(), 0) << listener_.Errors();
}

TEST_F(Listener, CleanStopLosesNothing) {
    Start({"--tcp", "127.0.0.1:0", "--udp", "127.0.0.1:0"});
    // Each connection is taken before the stop: its first record is there.
    std::vector<std::unique_ptr<TcpSender>> senders;
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back(new TcpSender(listener_.Port(1)));
        ASSERT_TRUE(senders.back()->Send("<13>Oct 11 22:14:15 h first\n"));
    }
    ASSERT_EQ(WaitForRecords(3).size(), 3u);
    const int kEach = 5000;
    for (auto& sender : senders) {
        std::string burst;
        for (int i = 0; i < kEach; ++i) {
            burst += "<13>Oct 11 22:14:15 h n" + std::to_string(i) + "\n";
        }
        // The last message of each connection has no LF: the stop delivers it as sent.
        burst += "<13>Oct 11 22:14:15 h unended";
        ASSERT_TRUE(sender->Send(burst));
    }
    ASSERT_TRUE(SendDatagram(listener_.Port(0), "<13>Oct 11 22:14:15 h datagram"));
    // The connections stay open; the stop comes at once.
    const std::string counters = StopAndCounters();
    EXPECT_EQ(counters.find("messages: tcp " + std::to_string(3 * (kEach + 2)) + ", udp 1;"), 0u) << counters;
    const std::vector<std::vector<std::string>> records = Records();
    ASSERT_EQ(records.size(), size_t(3 * (kEach + 2) + 1));
    std::map<std::string, std::vector<std::string>> byConnection;
    for (const auto& record : records) {
        byConnection[record[kFrom]].push_back(record[kMessage]);
    }
    ASSERT_EQ(byConnection.size(), 4u);
    for (const auto& connection : byConnection) {
        if (connection.first.compare(0, 3, "udp") == 0) {
            EXPECT_EQ(connection.second, std::vector<std::string>{"datagram"});
            continue;
        }
        ASSERT_EQ(connection.second.size(), size_t(kEach + 2)) << connection.first;
        EXPECT_EQ(connection.second.front(), "first");
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(connection.second[size_t(i) + 1], "n" + std::to_string(i)) << connection.first;
        }
        EXPECT_EQ(connection.second.back(), "unended");
    }
}

// The stop comes while the listener is behind: its output is a pipe that is not read yet, so it has
// stopped reading and the senders' bytes wait in the sockets. The stop takes them all the same.
TEST_F(Listener, CleanStopWhileBehindLosesNothing) {
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv"}, &error, true)) << error;
    const int kConnections = 3;
    std::vector<std::unique_ptr<TcpSender>> senders;
    std::string output;
    for (int i = 0; i < kConnections; ++i) {
        senders.emplace_back(new TcpSender(listener_.Port(0)));
        ASSERT_TRUE(senders.back()->Send("<13>Oct 11 22:14:15 h first\n"));
    }
    // Each connection is taken before the stop: its first record is there.
    const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (std::count(output.begin(), output.end(), '\n') < kConnections &&
           std::chrono::steady_clock::now() < deadline) {
        output += listener_.ReadOutput(std::chrono::milliseconds(100));
    }
    // More than the batches, the writer and the pipe hold: the rest waits in the sockets.
    const int kEach = 60000;
    std::string burst;
    for (int i = 0; i < kEach; ++i) {
        burst += "<13>Oct 11 22:14:15 h message number " + std::to_string(i) + "\n";
    }
    std::vector<std::thread> sending;
    for (auto& sender : senders) {
        sending.emplace_back([&burst, &sender] { EXPECT_TRUE(sender->Send(burst)); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(listener_.SendSignal(ListenerProcess::WindowsTool() ? SIGINT : SIGTERM));
    for (;;) {
        const std::string more = listener_.ReadOutput(std::chrono::milliseconds(kRecordLimit));
        if (more.empty()) {
            break;
        }
        output += more;
    }
    for (std::thread& thread : sending) {
        thread.join();
    }
    ASSERT_TRUE(listener_.Wait(kRecordLimit));
    EXPECT_EQ(listener_.ExitStatus(), 0) << listener_.Errors();
    std::map<std::string, std::vector<std::string>> byConnection;
    for (const auto& record : TsvRecords(output)) {
        ASSERT_EQ(record.size(), size_t(kColumns));
        byConnection[record[kFrom]].push_back(record[kMessage]);
    }
    ASSERT_EQ(byConnection.size(), size_t(kConnections));
    for (const auto& connection : byConnection) {
        ASSERT_EQ(connection.second.size(), size_t(kEach + 1)) << connection.first;
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(connection.second[size_t(i) + 1], "message number " + std::to_string(i))
                << connection.first;
        }
    }
}

// Sends the same block again and again, until told to stop: a sender that never pauses for long
// (`pause` between blocks, far below the moment of quiet that ends a connection's drain; none:
// as fast as the listener takes them).
class Flood {
public:
    Flood(uint16_t port, std::chrono::milliseconds pause) : sender_(port) {
        thread_ = std::thread([this, pause] {
            std::string block;
            for (int i = 0; i < 100; ++i) {
                block += "<13>Oct 11 22:14:15 h flood\n";
            }
            size_t offset = 0;
            while (!stop_) {
                const size_t taken = sender_.SendWithoutWaiting(block.substr(offset));
                offset = (offset + taken) % block.size();
                if (taken == 0 || pause.count() != 0) {
                    std::this_thread::sleep_for(std::max(pause, std::chrono::milliseconds(1)));
                }
            }
        });
    }
    ~Flood() { Stop(); }
    bool Connected() const { return sender_.Connected(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    TcpSender sender_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The stop drains every connection in turn: one that never pauses cannot keep the others from
// being read. The listener is behind (its records go to a pipe read slowly), so the quiet sender's
// messages wait in its socket when the stop comes; every one sent before the stop is written.
TEST_F(Listener, StopDrainsAQuietSenderBesideAFlood) {
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv"}, &error, true)) << error;
    Flood flood(listener_.Port(0), std::chrono::milliseconds(0));
    ASSERT_TRUE(flood.Connected());
    TcpSender quiet(listener_.Port(0));
    ASSERT_TRUE(quiet.Connected());
    // At most 64 KiB every 20 ms until the stop, far less than the flood sends; as fast as it comes
    // from the stop on, so that the stop's time for the output is never what ends it.
    std::atomic<bool> stopping{false};
    std::atomic<bool> exited{false};
    std::vector<std::string> quietMessages;
    // The flood is cut by the deadline wherever its reads ended: a part of a line must never be
    // written as a whole message.
    std::vector<std::string> floodPartsNotMarked;
    std::thread reader([&] {
        std::string pending;
        for (;;) {
            const std::string more = listener_.ReadOutput(std::chrono::milliseconds(200));
            if (more.empty() && exited) {
                return;
            }
            pending += more;
            const size_t end = pending.rfind('\n');
            if (end != std::string::npos) {
                for (const auto& record : TsvRecords(pending.substr(0, end + 1))) {
                    if (record.size() > kMessage && record[kMessage].compare(0, 6, "quiet ") == 0) {
                        quietMessages.push_back(record[kMessage]);
                    } else if (record.size() > kTruncated && record[kMessage] != "flood" &&
                               record[kTruncated] != "1") {
                        floodPartsNotMarked.push_back(record[kMessage]);
                    }
                }
                pending.erase(0, end + 1);
            }
            if (!stopping) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int kBeforeStop = 10;
    for (int i = 0; i < kBeforeStop; ++i) {
        ASSERT_TRUE(quiet.Send("<13>Oct 11 22:14:15 h quiet " + std::to_string(i) + "\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stopping = true;
    ASSERT_TRUE(listener_.SendSignal(ListenerProcess::WindowsTool() ? SIGINT : SIGTERM));
    // The quiet sender goes on as before while the listener stops.
    for (int i = kBeforeStop;
         i < kBeforeStop + 20 && quiet.Send("<13>Oct 11 22:14:15 h quiet " + std::to_string(i) + "\n"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool stopped = listener_.Wait(kRecordLimit);
    exited = true;
    reader.join();
    flood.Stop();
    ASSERT_TRUE(stopped) << "the stop did not end";
    EXPECT_EQ(listener_.ExitStatus(), 0) << listener_.Errors();
    ASSERT_GE(quietMessages.size(), size_t(kBeforeStop)) << listener_.Errors();
    for (int i = 0; i < kBeforeStop; ++i) {
        EXPECT_EQ(quietMessages[size_t(i)], "quiet " + std::to_string(i));
    }
    EXPECT_TRUE(floodPartsNotMarked.empty())
        << floodPartsNotMarked.size() << " parts of a flood line written whole, "
        << "the first: '" << floodPartsNotMarked.front() << "'";
}

// A sender still in the middle of a line when the stop's time runs out (it never pauses long enough
// to count as quiet): what came of that line is written marked truncated, not as a whole message.
TEST_F(Listener, LineCutByTheStopDeadlineIsMarkedTruncated) {
    Start({"--tcp", "127.0.0.1:0"});
    TcpSender sender(listener_.Port(0));
    ASSERT_TRUE(sender.Send("<13>Oct 11 22:14:15 h whole\n<13>Oct 11 22:14:15 h endless "));
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    // The longest pause between two of the sender's bytes: the listener may rightly take a pause of
    // its quiet time (50 ms) as the end of what the sender had to say.
    typedef std::chrono::steady_clock Clock;
    std::atomic<bool> done{false};
    Clock::duration longestPause{};
    std::thread trickle([&, last = Clock::now()]() mutable {
        while (!done && sender.Send("x")) {
            longestPause = std::max(longestPause, Clock::now() - last);
            last = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_TRUE(listener_.SendSignal(ListenerProcess::WindowsTool() ? SIGINT : SIGTERM));
    const bool stopped = listener_.Wait(kRecordLimit);
    done = true;
    trickle.join();
    ASSERT_TRUE(stopped) << "the stop did not end";
    EXPECT_EQ(listener_.ExitStatus(), 0) << listener_.Errors();
    const std::vector<std::vector<std::string>> records = Records();
    ASSERT_EQ(records.size(), 2u) << listener_.Errors();
    EXPECT_EQ(records[0][kMessage], "whole");
    EXPECT_EQ(records[0][kTruncated], "");
    EXPECT_EQ(records[1][kMessage].compare(0, 8, "endless "), 0) << records[1][kMessage];
    if (longestPause >= std::chrono::milliseconds(40)) {
        // The machine held the sender back long enough for the line to look finished.
        std::cout << "the sender paused for "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(longestPause).count()
                  << " ms: either ending of the line is right\n";
        return;
    }
    EXPECT_EQ(records[1][kTruncated], "1");
    EXPECT_NE(listener_.Errors().find("truncated 1;"), std::string::npos) << listener_.Errors();
}

// While the output is behind, connections take turns as batches come back: a quiet sender's
// messages are written while a flood goes on.
TEST_F(Listener, QuietSenderIsReadWhileAFloodWaitsForRoom) {
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv"}, &error, true)) << error;
    Flood flood(listener_.Port(0), std::chrono::milliseconds(0));
    ASSERT_TRUE(flood.Connected());
    // Not read for a while: the listener falls behind and stops reading.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    TcpSender quiet(listener_.Port(0));
    const int kQuiet = 20;
    for (int i = 0; i < kQuiet; ++i) {
        ASSERT_TRUE(quiet.Send("<13>Oct 11 22:14:15 h quiet " + std::to_string(i) + "\n"));
    }
    std::string pending;
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (seen < kQuiet && std::chrono::steady_clock::now() < deadline) {
        pending += listener_.ReadOutput(std::chrono::milliseconds(200));
        const size_t end = pending.rfind('\n');
        if (end == std::string::npos) {
            continue;
        }
        for (const auto& record : TsvRecords(pending.substr(0, end + 1))) {
            if (record.size() == kColumns && record[kMessage] == "quiet " + std::to_string(seen)) {
                ++seen;
            }
        }
        pending.erase(0, end + 1);
    }
    EXPECT_EQ(seen, kQuiet) << "while the flood went on";
    flood.Stop();
    ASSERT_TRUE(listener_.SendSignal(ListenerProcess::WindowsTool() ? SIGINT : SIGTERM));
    while (!listener_.ReadOutput(std::chrono::milliseconds(5000)).empty()) {
    }
    ASSERT_TRUE(listener_.Wait(kRecordLimit));
}

// Many connections inside large messages at once: the framing memory stays within its bound, and
// what the messages took is given back once they are written.
TEST_F(Listener, LargeMessagesTakeBoundedMemoryAndGiveItBack) {
    if (ListenerProcess::WindowsTool()) {
        GTEST_SKIP() << "the resident memory of a Windows program under Wine is Wine's";
    }
    const size_t kMessageSize = 4 * 1024 * 1024;
#ifdef RFC_SANITIZED
    // Slower by far, and the memory figures say nothing there: fewer, still more than hold shares.
    const size_t kConnections = 24;
#else
    const size_t kConnections = 60;
#endif
    Start({"--tcp", "127.0.0.1:0", "--max-message", std::to_string(kMessageSize)});
    const long before = listener_.ResidentKilobytes();
    std::vector<std::unique_ptr<TcpSender>> senders;
    for (size_t i = 0; i < kConnections; ++i) {
        senders.emplace_back(new TcpSender(listener_.Port(0)));
        ASSERT_TRUE(senders.back()->Connected());
    }
    const std::string message = "<13>Oct 11 22:14:15 h " + std::string(kMessageSize - 23, 'x') + "\n";
    std::vector<size_t> sent(kConnections, 0);
    long peak = before;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    size_t done = 0;
    while (done < kConnections && std::chrono::steady_clock::now() < deadline) {
        bool progress = false;
        for (size_t i = 0; i < kConnections; ++i) {
            if (sent[i] == message.size()) {
                continue;
            }
            const size_t piece = std::min<size_t>(message.size() - sent[i], 256 * 1024);
            const size_t taken = senders[i]->SendWithoutWaiting(message.substr(sent[i], piece));
            sent[i] += taken;
            progress = progress || taken > 0;
            done += sent[i] == message.size();
        }
        peak = std::max(peak, listener_.ResidentKilobytes());
        if (!progress) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_EQ(done, kConnections) << "every message was taken";
    const std::vector<std::vector<std::string>> records = WaitForRecords(kConnections);
    ASSERT_EQ(records.size(), kConnections);
    for (const auto& record : records) {
        ASSERT_EQ(record.size(), size_t(kColumns));
        ASSERT_EQ(record[kMessage].size(), kMessageSize - 23) << "whole";
    }
    // What the listener holds once they are written: its ordinary storage, not the messages.
    long after = listener_.ResidentKilobytes();
    for (int i = 0; i < 50 && after - before > 96 * 1024; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = listener_.ResidentKilobytes();
    }
#ifdef RFC_SANITIZED
    // A sanitizer's allocator keeps freed memory for a while: the figures say nothing then.
    peak = after = before;
#endif
    // The framing bound (64 MiB) and a few batches and blocks of records; 60 messages are 240 MiB.
    EXPECT_LT(peak - before, 160 * 1024) << "before " << before << " kB, peak " << peak << " kB";
    // What stays: the decoding threads' and the writer's blocks of ordinary size, glibc's heaps.
    EXPECT_LT(after - before, 96 * 1024) << "before " << before << " kB, after " << after << " kB";
}

TEST_F(Listener, JsonRecords) {
    output_ = OutputName();
    std::remove(output_.c_str());
    std::string error;
    ASSERT_TRUE(
        listener_.Start({"--udp", "[::1]:0", "--output", ListenerProcess::ListenerPath(output_)}, &error))
        << error;
    EXPECT_EQ(listener_.Addresses()[0], "udp [::1]:" + std::to_string(listener_.Port(0)));
    ASSERT_TRUE(
        SendDatagram(listener_.Port(0), "<34>Oct 11 22:14:15 mymachine su: 'su root' failed\r\n", true));
    StopAndCounters();
    const std::string text = ReadFileText(output_);
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex("\\{\"received\":\"[-0-9]{10}T[0-9:]{8}\\.[0-9]{6}Z\",\"from\":\"udp \\[::1\\]:[0-9]+\","
                   "\"pri\":34,\"facility\":4,\"severity\":2,\"timestamp\":\"Oct 11 22:14:15\","
                   "\"hostname\":\"mymachine\",\"message\":\"su: 'su root' failed\"\\}\n")))
        << text;
}

// --udp-buffer: the size the system gave is reported before the "listening on" lines.
TEST_F(Listener, UdpBufferIsReported) {
    Start({"--udp", "127.0.0.1:0", "--udp-buffer", "300000"});
    const std::regex note(
        "rfc3164-host: udp 127\\.0\\.0\\.1:" + std::to_string(listener_.Port(0)) +
        ": receive buffer [0-9]+ bytes \\(asked for 300000\\)\n(.|\n)*listening on udp(.|\n)*");
    EXPECT_TRUE(std::regex_match(listener_.Errors(), note)) << listener_.Errors();
    ASSERT_TRUE(SendDatagram(listener_.Port(0), "<13>Oct 11 22:14:15 h m"));
    EXPECT_EQ(WaitForRecords(1).size(), 1u);
}

TEST_F(Listener, FailuresBeforeListening) {
    // A taken port, an address of no interface (TEST-NET-1), a module that cannot be loaded, an output
    // that cannot be opened: exit status 1 with the failure in words and the system's code.
    Start({"--tcp", "127.0.0.1:0"});
    const std::string taken = "127.0.0.1:" + std::to_string(listener_.Port(0));
    const bool windows = ListenerProcess::WindowsTool();
    const struct {
        std::vector<std::string> options;
        std::string error;
        bool nativeOnly;                  // the Windows tool under test loads its module through the registry
        std::string code = std::string(); // also in the message
    } cases[] = {
        {{"--tcp", taken},
         "cannot listen on tcp " + taken + ": " +
             (windows ? "the address is already in use (WSAEADDRINUSE, 10048)"
                      : "the address is already in use (EADDRINUSE, "),
         false},
        // tcp: Wine lets a UDP socket bind an address of no interface.
        {{"--tcp", "192.0.2.1:0"},
         std::string("cannot listen on tcp 192.0.2.1:0: the address is not available (no interface of this "
                     "system has it) (") +
             (windows ? "WSAEADDRNOTAVAIL, 10049)" : "EADDRNOTAVAIL, "),
         false},
        {{"--udp", "127.0.0.1:0", "--module", "no-such-module"}, "cannot load module no-such-module: ", true},
        // Wine's words for the system's codes are its own: the code is what counts there.
        {{"--udp", "127.0.0.1:0", "--output", "no-such-folder/records"},
         windows ? "cannot open no-such-folder/records: "
                 : "cannot open no-such-folder/records: No such file "
                   "or directory (ENOENT, ",
         false,
         windows ? " (error 3)" : ""},
    };
    for (const auto& c : cases) {
        if (windows && c.nativeOnly) {
            continue;
        }
        ListenerProcess failing;
        std::string error;
        EXPECT_FALSE(failing.Start(c.options, &error)) << c.options[1];
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(c.code), std::string::npos) << error;
        EXPECT_EQ(failing.ExitStatus(), 1) << error;
    }
}

// The counter `name` of the counter line ("records not written", "tcp"), or -1.
long long Counter(const std::string& errors, const std::string& name) {
    std::smatch match;
    if (std::regex_search(errors, match, std::regex("(: |, |; )" + name + " ([0-9]+)"))) {
        return std::stoll(match[2].str());
    }
    return -1;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A small file system of the test's own (a tmpfs of 4 MiB), which it fills and frees.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& folder) : folder_(folder) {
        mkdir(folder_.c_str(), 0755);
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4m") == 0;
        if (!mounted_) {
            error_ = std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
        rmdir(folder_.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    // Takes all the room left with a file of its own; true once a write found none.
    bool Fill() {
        const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            return false;
        }
        const std::string block(4096, 'f');
        int error = 0;
        for (;;) {
            const ssize_t written = write(fd, block.data(), block.size());
            if (written <= 0) {
                error = written < 0 ? errno : ENOSPC;
                break;
            }
        }
        close(fd);
        return error == ENOSPC;
    }
    void Free() { std::remove(Filler().c_str()); }

private:
    std::string Filler() const { return folder_ + "/filler"; }

    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

std::string Message(size_t i) {
    return "<13>Oct 11 22:14:15 h message number " + std::to_string(i) + "\n";
}

// The output's file system fills up while records come over TCP, and is freed later: the listener
// says so once, keeps the records, stops reading, and then writes every one, none twice, no line cut.
TEST_F(Listener, FullFileSystemThenFreedLosesNothing) {
    SmallFileSystem disk(OutputName() + ".disk");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.Error() << ")";
    }
    output_ = OutputName() + ".disk/records";
    std::string error;
    ASSERT_TRUE(listener_.Start(
        {"--tcp", "127.0.0.1:0", "--format", "tsv", "--output", ListenerProcess::ListenerPath(output_)},
        &error))
        << error;
    TcpSender tcp(listener_.Port(0));
    const size_t kBefore = 10;
    const size_t kMessages = 20000; // about 1.7 MB of records, sent while the disk is full
    std::string before;
    for (size_t i = 0; i < kBefore; ++i) {
        before += Message(i);
    }
    ASSERT_TRUE(tcp.Send(before));
    ASSERT_EQ(WaitForRecords(kBefore).size(), kBefore);
    ASSERT_TRUE(disk.Fill());
    std::thread sending([&tcp] {
        std::string rest;
        for (size_t i = kBefore; i < kMessages; ++i) {
            rest += Message(i);
        }
        EXPECT_TRUE(tcp.Send(rest));
    });
    const std::string failure = "cannot write " + ListenerProcess::ListenerPath(output_) + ": ";
    const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (listener_.Errors().find(failure) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(listener_.Errors().find(failure), std::string::npos) << listener_.Errors();
    EXPECT_FALSE(listener_.Wait(std::chrono::seconds(0))) << "the listener ended: " << listener_.Errors();
    disk.Free();
    const std::vector<std::vector<std::string>> records = WaitForRecords(kMessages);
    sending.join();
    ASSERT_EQ(records.size(), kMessages);
    for (size_t i = 0; i < kMessages; ++i) {
        ASSERT_EQ(records[i].size(), size_t(kColumns)) << i;
        ASSERT_EQ(records[i][kMessage], "message number " + std::to_string(i));
    }
    const std::string counters = StopAndCounters();
    EXPECT_EQ(Counter(counters, "tcp"), (long long)kMessages) << counters;
    EXPECT_EQ(Counter(counters, "records not written"), 0) << counters;
    const std::string text = ReadFileText(output_);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), (long)kMessages);
    EXPECT_EQ(text.back(), '\n');
    const std::string& errors = listener_.Errors();
    EXPECT_EQ(Occurrences(errors, failure), 1u) << errors;
    EXPECT_EQ(Occurrences(errors, "takes writes again"), 1u) << errors;
    if (!ListenerProcess::WindowsTool()) {
        EXPECT_NE(
            errors.find(failure + "No space left on device (ENOSPC, 28); the listener keeps its records"),
            std::string::npos)
            << errors;
    }
}

// The output cannot take a record until the stop: the stop ends all the same, within its time, with
// the count of records not written and a failed exit status.
TEST_F(Listener, StopWhileTheOutputIsFullCountsWhatWasNotWritten) {
    if (ListenerProcess::WindowsTool()) {
        GTEST_SKIP() << "/dev/full is a Linux device";
    }
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--output", "/dev/full"}, &error)) << error;
    TcpSender tcp(listener_.Port(0));
    ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h kept until the stop\n"));
    const std::string failure = "cannot write /dev/full: No space left on device (ENOSPC, 28); the listener "
                                "keeps its records, stops reading TCP meanwhile and tries again every 1 s";
    const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (listener_.Errors().find(failure) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(listener_.Errors().find(failure), std::string::npos) << listener_.Errors();
    EXPECT_FALSE(listener_.Wait(std::chrono::seconds(0))) << "the listener ended: " << listener_.Errors();
    ASSERT_TRUE(listener_.Stop()) << "the stop did not end:\n" << listener_.Errors();
    EXPECT_EQ(listener_.ExitStatus(), 1);
    const std::string& errors = listener_.Errors();
    EXPECT_EQ(Occurrences(errors, failure), 1u) << errors;
    EXPECT_NE(errors.find("1 record not written to /dev/full: the stop's time for the output ran out"),
              std::string::npos)
        << errors;
    EXPECT_EQ(Counter(errors, "tcp"), 1) << errors;
    EXPECT_EQ(Counter(errors, "records not written"), 1) << errors;
}

// Records to a pipe that nobody reads, and the listener far behind: sends until the listener stops
// reading. Answers the messages sent.
size_t FillUntilTheListenerStopsReading(TcpSender* tcp) {
    std::string block;
    for (size_t i = 0; i < 1000; ++i) {
        block += Message(i);
    }
    size_t sent = 0;
    size_t offset = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(2)) {
        const size_t taken = tcp->SendWithoutWaiting(block.substr(offset));
        sent += taken;
        offset = (offset + taken) % block.size();
        if (taken == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            lastProgress = std::chrono::steady_clock::now();
        }
    }
    return sent;
}

// What is left in the output pipe once the listener has ended, in whole lines.
size_t LinesLeftInThePipe(ListenerProcess* listener) {
    size_t lines = 0;
    for (;;) {
        const std::string more = listener->ReadOutput(std::chrono::milliseconds(kRecordLimit));
        if (more.empty()) {
            return lines;
        }
        lines += size_t(std::count(more.begin(), more.end(), '\n'));
    }
}

// A stop while standard output is a pipe that nobody reads (the writer's write never returns): the
// stop ends within its time all the same, says how many records were not written and fails. Every
// message taken is either in the pipe or counted.
TEST_F(Listener, StopWithAnUnreadPipeIsBoundedAndCounted) {
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv"}, &error, true)) << error;
    TcpSender tcp(listener_.Port(0));
    ASSERT_TRUE(tcp.Connected());
    FillUntilTheListenerStopsReading(&tcp);
    ASSERT_TRUE(listener_.SendSignal(ListenerProcess::WindowsTool() ? SIGINT : SIGTERM));
    // 10 s for the network, 10 s for the output; generous for a busy machine.
    ASSERT_TRUE(listener_.Wait(std::chrono::seconds(120))) << "the stop did not end:\n" << listener_.Errors();
    EXPECT_EQ(listener_.ExitStatus(), 1);
    const std::string& errors = listener_.Errors();
    EXPECT_NE(errors.find(" not written to standard output: the stop's time for the output ran out"),
              std::string::npos)
        << errors;
    const long long notWritten = Counter(errors, "records not written");
    const long long taken = Counter(errors, "tcp");
    EXPECT_GT(notWritten, 0) << errors;
    const size_t inThePipe = LinesLeftInThePipe(&listener_);
    EXPECT_LE((long long)inThePipe, taken);
    EXPECT_GE((long long)inThePipe + notWritten, taken) << "messages neither written nor counted";
}

// A second stop request ends the run at once, without the output's time, and says the same.
TEST_F(Listener, SecondStopEndsAtOnce) {
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv"}, &error, true)) << error;
    TcpSender tcp(listener_.Port(0));
    ASSERT_TRUE(tcp.Connected());
    FillUntilTheListenerStopsReading(&tcp);
    const int stop = ListenerProcess::WindowsTool() ? SIGINT : SIGTERM;
    ASSERT_TRUE(listener_.SendSignal(stop));
    const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (listener_.Errors().find("stopping;") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(listener_.Errors().find("stopping; a second stop request ends the run at once"),
              std::string::npos)
        << listener_.Errors();
    ASSERT_TRUE(listener_.SendSignal(stop));
    const auto secondStop = std::chrono::steady_clock::now();
    ASSERT_TRUE(listener_.Wait(std::chrono::seconds(120))) << "the stop did not end:\n" << listener_.Errors();
    // Without the second request the output would have had 10 s or more.
    EXPECT_LT(std::chrono::steady_clock::now() - secondStop, std::chrono::seconds(8))
        << "the run ended only when the output's time ran out";
    EXPECT_EQ(listener_.ExitStatus(), 1);
    const std::string& errors = listener_.Errors();
    EXPECT_NE(errors.find(" not written to standard output: a second stop request ended the run at once"),
              std::string::npos)
        << errors;
    const long long notWritten = Counter(errors, "records not written");
    EXPECT_GT(notWritten, 0) << errors;
    EXPECT_GE((long long)LinesLeftInThePipe(&listener_) + notWritten, Counter(errors, "tcp"));
}

// Standard output closed by its reader: the run ends with the count of records not written.
TEST_F(Listener, StandardOutputClosedByItsReaderEndsTheRun) {
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv"}, &error, true)) << error;
    listener_.CloseOutput();
    TcpSender tcp(listener_.Port(0));
    std::string messages;
    for (size_t i = 0; i < 100; ++i) {
        messages += Message(i);
    }
    ASSERT_TRUE(tcp.Send(messages));
    ASSERT_TRUE(listener_.Wait(kRecordLimit)) << "the listener went on:\n" << listener_.Errors();
    EXPECT_EQ(listener_.ExitStatus(), 1);
    const std::string& errors = listener_.Errors();
    EXPECT_EQ(Occurrences(errors, "cannot write standard output: "), 1u) << errors;
    EXPECT_NE(errors.find("; its reader has closed it, so the listener stops"), std::string::npos) << errors;
    if (!ListenerProcess::WindowsTool()) {
        EXPECT_NE(errors.find("cannot write standard output: Broken pipe (EPIPE, 32)"), std::string::npos)
            << errors;
    }
    EXPECT_NE(errors.find(" not written to standard output: its reader has closed it"), std::string::npos)
        << errors;
    EXPECT_GT(Counter(errors, "tcp"), 0) << errors;
    EXPECT_EQ(Counter(errors, "records not written"), Counter(errors, "tcp")) << errors;
}

// A SIGHUP whose reopen fails (the file was moved away and its folder removed): the listener says
// why, keeps writing to the file it had and goes on running.
TEST_F(Listener, HangUpWhoseReopenFailsKeepsTheFile) {
    if (ListenerProcess::WindowsTool()) {
        GTEST_SKIP() << "SIGHUP is a POSIX signal";
    }
    const std::string folder = OutputName() + ".folder";
    const std::string moved = OutputName() + ".moved";
    rmdir(folder.c_str());
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    output_ = folder + "/records";
    std::string error;
    ASSERT_TRUE(listener_.Start({"--tcp", "127.0.0.1:0", "--format", "tsv", "--output", output_}, &error))
        << error;
    TcpSender tcp(listener_.Port(0));
    ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h before\n"));
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    ASSERT_EQ(std::rename(output_.c_str(), moved.c_str()), 0);
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_TRUE(listener_.SendSignal(SIGHUP));
    const std::string failure = "cannot reopen " + output_ +
                                ": No such file or directory (ENOENT, 2); records go on to the file it had";
    auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (listener_.Errors().find(failure) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(listener_.Errors().find(failure), std::string::npos) << listener_.Errors();
    ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h after\n"));
    std::vector<std::vector<std::string>> records;
    deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (records.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        records = TsvRecords(ReadFileText(moved));
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][kMessage], "before");
    EXPECT_EQ(records[1][kMessage], "after");
    const std::string counters = StopAndCounters();
    EXPECT_EQ(Counter(counters, "records not written"), 0) << counters;
    EXPECT_EQ(Occurrences(listener_.Errors(), "cannot reopen"), 1u) << listener_.Errors();
    std::remove(moved.c_str());
}

// Log rotation: after SIGHUP the records go to a new file of the same name.
TEST_F(Listener, HangUpReopensTheOutput) {
    if (ListenerProcess::WindowsTool()) {
        GTEST_SKIP() << "SIGHUP is a POSIX signal";
    }
    Start({"--tcp", "127.0.0.1:0"});
    TcpSender tcp(listener_.Port(0));
    ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h before\n"));
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    const std::string rotated = output_ + ".1";
    ASSERT_EQ(std::rename(output_.c_str(), rotated.c_str()), 0);
    ASSERT_TRUE(listener_.SendSignal(SIGHUP));
    // The reopen happens within a flush interval; until then records still go to the old file.
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < 600 && records.empty(); ++i) {
        ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h after " + std::to_string(i) + "\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        records = Records();
    }
    ASSERT_FALSE(records.empty());
    const std::vector<std::vector<std::string>> old = TsvRecords(ReadFileText(rotated));
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(old[0][kMessage], "before");
    StopAndCounters();
    std::remove(rotated.c_str());
}

} // namespace
