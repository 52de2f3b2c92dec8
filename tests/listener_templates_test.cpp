// The listen command with an --output template, as a process: hostile host names over TCP and UDP
// never name a file outside the template's folder and every record lands in exactly one file; 100
// senders through --max-open-files 4 (the process's open files counted); the local day with
// --local-time; --keep-days at start. Records are read in TSV.
#include "host/output/safe_file_name.h"
#include "tests/listener_process.h"
#include "tests/loopback_sender.h"
#include "tests/open_files_below.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

enum Column { kReceived, kFrom, kPri, kFacility, kSeverity, kTimestamp, kHostName, kMessage, kTruncated };

const std::chrono::seconds kRecordLimit{60};

// A record and the file it was found in, relative to the work folder.
struct FoundRecord {
    std::string file;
    std::vector<std::string> columns;
};

class ListenerTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = fs::absolute(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                             "." + std::to_string(getpid()) + ".files")
                    .string();
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    // Starts the listener writing TSV records through `output` (a template below the work folder,
    // written with '/').
    void Start(std::vector<std::string> options, const std::string& output) {
        options.insert(options.end(),
                       {"--format", "tsv", "--output", ListenerProcess::ListenerPath(work_ + "/" + output)});
        std::string error;
        ASSERT_TRUE(listener_.Start(options, &error)) << error;
    }

    // Every file below the work folder (links too), relative to it.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work_)) {
            if (!entry.is_directory()) {
                files.push_back(fs::relative(entry.path(), work_).string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Every whole record in every file.
    std::vector<FoundRecord> Records() const {
        std::vector<FoundRecord> records;
        for (const std::string& file : Files()) {
            std::string text = ReadFileText(work_ + "/" + file);
            text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
            for (std::vector<std::string>& columns : TsvRecords(text)) {
                records.push_back({file, std::move(columns)});
            }
        }
        return records;
    }

    std::vector<FoundRecord> WaitForRecords(size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
        std::vector<FoundRecord> records = Records();
        while (records.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            records = Records();
        }
        return records;
    }

    void StopCleanly() {
        EXPECT_TRUE(listener_.Stop()) << "the listener did not stop";
        EXPECT_EQ(listener_.ExitStatus(), 0) << listener_.Errors();
    }

    std::string work_;
    ListenerProcess listener_;
};

// Whatever host name a message carries, over TCP and UDP, its record goes to one file below the
// template's folder, named by the safe form of that host name.
TEST_F(ListenerTemplates, HostileHostNamesStayInTheTemplatesFolder) {
    Start({"--tcp", "127.0.0.1:0", "--udp", "127.0.0.1:0"}, "out/{hostname}/{facility}-{date}.tsv");
    // Each host name and the folder its records go to.
    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"gate01", "gate01"},
        {"..", "_"},
        {".", "_"},
        {"../../../escape", ".._.._.._escape"},
        {"..\\..\\escape", ".._.._escape"},
        {"/etc/passwd", "_etc_passwd"},
        {"C:", "C_"},
        {"C:\\Windows\\x", "C__Windows_x"},
        {"\\\\server\\share", "__server_share"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"COM1.", "_COM1_"},
        {"a:b", "a_b"},
        {"host.", "host_"},
        {"%2e%2e", "_2e_2e"},
        {std::string(300, 'h'), std::string(64, 'h')},
        {"\xC3\xA9t\xC3\xA9", "_t_"},
        {"x\x01y\x7F", "x_y_"},
    };
    const bool tcpFirst = listener_.Addresses().at(0).compare(0, 4, "tcp ") == 0;
    const uint16_t tcpPort = listener_.Port(tcpFirst ? 0 : 1), udpPort = listener_.Port(tcpFirst ? 1 : 0);
    TcpSender tcp(tcpPort);
    ASSERT_TRUE(tcp.Connected());
    size_t sent = 0;
    std::map<std::string, std::string> folderOf; // message -> the folder its record must be in
    for (size_t i = 0; i < hosts.size(); ++i) {
        const std::string overTcp = "tcp-" + std::to_string(i), overUdp = "udp-" + std::to_string(i);
        ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 " + hosts[i].first + " " + overTcp + "\n"));
        ASSERT_TRUE(SendDatagram(udpPort, "<13>Oct 11 22:14:15 " + hosts[i].first + " " + overUdp));
        folderOf[overTcp] = folderOf[overUdp] = hosts[i].second;
        sent += 2;
    }
    // No host name (no header; a NUL in it): the sender's address names the folder.
    ASSERT_TRUE(tcp.Send("<165>no header\n"));
    ASSERT_TRUE(tcp.Send(std::string("<13>Oct 11 22:14:15 h\0i m\n", 27)));
    sent += 2;
    const std::vector<FoundRecord> records = WaitForRecords(sent);
    StopCleanly();
    // Every file lies below out/, in a folder of its own name, and is a plain file.
    for (const std::string& file : Files()) {
        const fs::path path(file);
        EXPECT_EQ(path.begin()->string(), "out") << file;
        EXPECT_EQ(std::distance(path.begin(), path.end()), 3) << file;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work_ + "/" + file))) << file;
    }
    ASSERT_EQ(records.size(), sent);
    std::map<std::string, int> seen; // by PRI and message
    for (const FoundRecord& record : records) {
        ASSERT_GE(record.columns.size(), 9u) << record.file;
        const std::string& message = record.columns[kMessage];
        ++seen[record.columns[kPri] + " " + message];
        const std::string date = record.columns[kReceived].substr(0, 10);
        if (folderOf.count(message) != 0) {
            EXPECT_EQ(record.file, "out/" + folderOf[message] + "/user-" + date + ".tsv") << message;
        } else {
            // No host name: the sender's address. (A NUL cuts the host name short, or, where NUL is
            // written #000, stays in it as '_'.) 165 is local4; 13 is user.
            const std::string& hostName = record.columns[kHostName];
            EXPECT_EQ(record.file,
                      "out/" + (hostName.empty() ? std::string("127.0.0.1") : SafeFileName(hostName)) + "/" +
                          (record.columns[kPri] == "165" ? "local4" : "user") + "-" + date + ".tsv");
        }
    }
    // Each record once.
    for (const auto& count : seen) {
        EXPECT_EQ(count.second, 1) << count.first;
    }
}

// 100 senders, each to a file of its own, through at most 4 open files: every record written once
// and in order in its sender's file.
TEST_F(ListenerTemplates, HundredSendersThroughFourOpenFiles) {
    Start({"--tcp", "127.0.0.1:0", "--max-open-files", "4"}, "{sender}/{date}.tsv");
    const size_t kSenders = 100, kRounds = 8;
    std::vector<std::unique_ptr<TcpSender>> senders;
    for (size_t i = 0; i < kSenders; ++i) {
        const std::string source = "127.0.1." + std::to_string(i + 1);
        senders.emplace_back(new TcpSender(listener_.Port(0), false, source.c_str()));
        ASSERT_TRUE(senders.back()->Connected()) << source;
    }
    size_t mostOpen = 0;
    for (size_t round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < kSenders; ++i) {
            // Two messages in one write, then one: runs of one sender and single records.
            std::string bytes =
                "<13>Oct 11 22:14:15 h " + std::to_string(i) + "-" + std::to_string(2 * round) + "\n";
            if (i % 2 == 0) {
                bytes +=
                    "<13>Oct 11 22:14:15 h " + std::to_string(i) + "-" + std::to_string(2 * round + 1) + "\n";
            }
            ASSERT_TRUE(senders[i]->Send(bytes));
        }
#ifdef __linux__
        if (!ListenerProcess::WindowsTool()) {
            for (int sample = 0; sample < 20; ++sample) {
                mostOpen = std::max(mostOpen, OpenFilesBelow(std::to_string(listener_.Pid()), work_));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
#endif
    }
    const size_t expected = kRounds * (kSenders + kSenders / 2);
    const std::vector<FoundRecord> records = WaitForRecords(expected);
    StopCleanly();
    EXPECT_LE(mostOpen, 4u);
#ifdef __linux__
    if (!ListenerProcess::WindowsTool()) {
        EXPECT_GT(mostOpen, 0u) << "no open file seen: the count does not see them";
    }
#endif
    ASSERT_EQ(records.size(), expected);
    // Each sender's records in its folder, day by day (a run may pass midnight).
    std::map<std::string, std::vector<std::string>> bySender;
    for (const FoundRecord& record : records) {
        const fs::path path(record.file);
        EXPECT_EQ(path.filename().string(), record.columns[kReceived].substr(0, 10) + ".tsv");
        bySender[path.begin()->string()].push_back(record.columns[kMessage]);
    }
    EXPECT_EQ(bySender.size(), kSenders);
    for (size_t i = 0; i < kSenders; ++i) {
        const std::string address = "127.0.1." + std::to_string(i + 1);
        const auto found = bySender.find(address);
        ASSERT_NE(found, bySender.end()) << address;
        std::vector<std::string> inOrder;
        for (size_t round = 0; round < kRounds; ++round) {
            inOrder.push_back(std::to_string(i) + "-" + std::to_string(2 * round));
            if (i % 2 == 0) {
                inOrder.push_back(std::to_string(i) + "-" + std::to_string(2 * round + 1));
            }
        }
        EXPECT_EQ(found->second, inOrder) << address;
    }
}

// "2026-12-13T05": the day and hour of a record's UTC time, moved by `hours`.
std::string DayAndHour(const std::string& received, int hours) {
    std::tm fields = {};
    fields.tm_year = std::atoi(received.substr(0, 4).c_str()) - 1900;
    fields.tm_mon = std::atoi(received.substr(5, 2).c_str()) - 1;
    fields.tm_mday = std::atoi(received.substr(8, 2).c_str());
    fields.tm_hour = std::atoi(received.substr(11, 2).c_str()) + hours;
    fields.tm_min = std::atoi(received.substr(14, 2).c_str());
    const time_t moment = timegm(&fields);
    std::tm moved = {};
    gmtime_r(&moment, &moved);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H", &moved);
    return text;
}

// With --local-time the file is named by the machine's local day and hour (here 14 hours east of
// UTC, so that the day differs from UTC's for most of each day); without it, by UTC's.
TEST_F(ListenerTemplates, LocalTimeNamesTheLocalDay) {
    const char* previous = std::getenv("TZ");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TZ", "XYZ-14", 1);
    for (const bool local : {true, false}) {
        ListenerProcess listener;
        std::vector<std::string> options = {
            "--tcp",
            "127.0.0.1:0",
            "--format",
            "tsv",
            "--output",
            ListenerProcess::ListenerPath(work_ + (local ? "/local" : "/utc") + "/{date}T{hour}.tsv")};
        if (local) {
            options.push_back("--local-time");
        }
        std::string error;
        ASSERT_TRUE(listener.Start(options, &error)) << error;
        TcpSender tcp(listener.Port(0));
        ASSERT_TRUE(tcp.Send("<13>Oct 11 22:14:15 h one\n<13>Oct 11 22:14:15 h two\n"));
        tcp.Close();
        std::vector<FoundRecord> records;
        const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
        while (records.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            records.clear();
            for (const FoundRecord& record : Records()) {
                const std::string folder = local ? "local/" : "utc/";
                if (record.file.compare(0, folder.size(), folder) == 0) {
                    records.push_back(record);
                }
            }
        }
        EXPECT_TRUE(listener.Stop());
        ASSERT_EQ(records.size(), 2u) << listener.Errors();
        for (const FoundRecord& record : records) {
            EXPECT_EQ(record.file, std::string(local ? "local/" : "utc/") +
                                       DayAndHour(record.columns[kReceived], local ? 14 : 0) + ".tsv");
        }
    }
    if (previous != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
}

// --keep-days at start: the template's old file goes, a file of another name beside it stays, and
// the listener says what it deleted.
TEST_F(ListenerTemplates, KeepDaysDeletesOldFilesAtStart) {
    fs::create_directories(work_ + "/10.0.0.1");
    for (const char* name : {"10.0.0.1/2020-01-01.tsv", "10.0.0.1/notes.txt", "10.0.0.1/2020-01-01.tsv.gz"}) {
        std::ofstream(work_ + "/" + name) << "x\n";
    }
    Start({"--tcp", "127.0.0.1:0", "--keep-days", "30"}, "{sender}/{date}.tsv");
    const auto deadline = std::chrono::steady_clock::now() + kRecordLimit;
    while (listener_.Errors().find("--keep-days 30: deleted") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    StopCleanly();
    EXPECT_NE(listener_.Errors().find("--keep-days 30: deleted 1 file of 2020-01-01 from "),
              std::string::npos)
        << listener_.Errors();
    EXPECT_EQ(Files(), (std::vector<std::string>{"10.0.0.1/2020-01-01.tsv.gz", "10.0.0.1/notes.txt"}));
}

} // namespace
