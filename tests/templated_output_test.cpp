// Records routed to a templated output's files: runs of one file gathered, every record in exactly
// one file and in order, a failing file that holds its records until it can be written (compared with
// a run without the fault), idle files closed and old ones deleted as time goes on.
#include "host/output/templated_output.h"

#include "host/output/record_writer.h"

#include "host/text/utf8_conversion.h"
#include "tests/file_text.h"
#include "tests/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

OutputTemplate Parsed(const std::string& text) {
    OutputTemplate parsed;
    std::string error;
    EXPECT_TRUE(parsed.Parse(text, &error)) << error;
    return parsed;
}

const int64_t kDay = 86400LL * 1000000;
const int64_t k2026_12_13 = DaysFromCivil(2026, 12, 13) * kDay;

// A block of records from `senders` senders in turn, the sender's number and the record's in each.
void MakeBlock(RecordRouter* router, int block, int records, int senders, std::string* text,
               RoutedRecords* routes, std::map<std::string, std::string>* expected,
               const std::string& folder) {
    text->clear();
    routes->Clear();
    for (int i = 0; i < records; ++i) {
        const int sender = (i / 3 + block) % senders; // runs of three from one sender
        const std::string from = "udp 10.0.0." + std::to_string(sender) + ":514";
        const std::string record = "block " + std::to_string(block) + " record " + std::to_string(i) + "\n";
        *text += record;
        RecordFileKeys keys;
        keys.receivedMicroseconds = k2026_12_13 + block * 1000;
        keys.from = from;
        router->Route(keys, text->size(), routes);
        (*expected)[folder + "10.0.0." + std::to_string(sender) + OutputTemplate::Separator() +
                    "2026-12-13.log"] += record;
    }
}

// Flushes; false with the failure's words.
bool Flushed(TemplatedOutput* files, std::string* error, uint64_t* records = nullptr) {
    OutputError failure;
    uint64_t written = 0;
    const bool flushed = files->Flush(&failure, &written);
    if (records != nullptr) {
        *records += written;
    }
    *error = failure.text;
    return flushed;
}

TEST(TemplatedOutput, EveryRecordInItsFileInOrder) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    const OutputTemplate output = Parsed(folder.Path() + "{sender}/{date}.log");
    RecordRouter router(output, false);
    TemplatedOutput files(output, false, 4, 0);
    std::map<std::string, std::string> expected;
    std::string text;
    RoutedRecords routes;
    std::string error;
    for (int block = 0; block < 20; ++block) {
        MakeBlock(&router, block, 60, 7, &text, &routes, &expected, folder.Path());
        // Runs of three records from one sender each, every sender's file named once per block.
        EXPECT_EQ(routes.runs.size(), 20u);
        EXPECT_EQ(routes.files.size(), 7u);
        files.Add(&text, routes);
        EXPECT_EQ(files.PendingBytes() > 0, true);
        if (block % 3 == 2) {
            ASSERT_TRUE(Flushed(&files, &error)) << error;
            EXPECT_EQ(files.PendingBytes(), 0u);
            EXPECT_LE(files.OpenFiles(), 4u);
        }
    }
    ASSERT_TRUE(Flushed(&files, &error)) << error;
    ASSERT_TRUE(files.Close(&error)) << error;
    ASSERT_EQ(expected.size(), 7u);
    for (const auto& file : expected) {
        EXPECT_EQ(FileText(file.first), file.second) << file.first;
    }
}

// The router skips working a path out again when nothing it is made of changed: record by record,
// the file it names is the one a fresh expansion names, whichever part changes from one to the next.
TEST(TemplatedOutput, RouterNamesTheFileAFreshExpansionNames) {
    const Utf16String host1 = Utf16FromUtf8("gate01"), host2 = Utf16FromUtf8("gate02");
    const Utf16String empty;
    struct Keys {
        int64_t received;
        const char* from;
        const Utf16String* hostName;
        const char* hostNameUtf8;
        int facility;
    };
    const int64_t midnight = k2026_12_13 + kDay;
    const Keys sequence[] = {
        {midnight - 61000000, "udp 10.0.0.1:1", &host1, nullptr, 1},
        {midnight - 60000001, "udp 10.0.0.1:1", &host1, nullptr, 1}, // the same minute
        {midnight - 1, "udp 10.0.0.1:1", &host1, nullptr, 1},        // the next minute
        {midnight, "udp 10.0.0.1:1", &host1, nullptr, 1},            // the next day
        {midnight, "udp 10.0.0.1:2", &host1, nullptr, 1},            // another port: the same sender
        {midnight, "udp 10.0.0.2:2", &host1, nullptr, 1},            // another sender
        {midnight, "udp 10.0.0.2:2", &host2, nullptr, 1},            // another host name
        {midnight, "udp 10.0.0.2:2", &empty, nullptr, 1},            // an empty one: the sender
        {midnight, "udp 10.0.0.2:2", nullptr, nullptr, 1},           // none
        {midnight, "udp 10.0.0.2:2", nullptr, "gate01", 1},          // as UTF-8
        {midnight, "udp 10.0.0.2:2", nullptr, "gate01", 2},          // another facility
        {midnight, "udp 10.0.0.2:2", nullptr, "gate01", -1},         // none
        {midnight, "udp 10.0.0.2:2", &host1, nullptr, -1},
    };
    for (const std::string text : {"{date}/{hour}-{sender}-{hostname}-{facility}.log", "{date}.log",
                                   "{hostname}.log", "{sender}-{facility}.log"}) {
        const OutputTemplate output = Parsed("out/" + text);
        RecordRouter router(output, false);
        RoutedRecords routes;
        std::string records;
        for (const Keys& k : sequence) {
            RecordFileKeys keys;
            keys.receivedMicroseconds = k.received;
            keys.from = k.from;
            if (k.hostName != nullptr) {
                keys.hostName = k.hostName->data();
                keys.hostNameSize = k.hostName->size();
            }
            if (k.hostNameUtf8 != nullptr) {
                keys.hostNameUtf8 = k.hostNameUtf8;
                keys.hostNameUtf8Size = std::strlen(k.hostNameUtf8);
            }
            keys.facility = k.facility;
            records += "r\n";
            router.Route(keys, records.size(), &routes);
            TemplateExpansionCache fresh;
            std::string expected;
            output.Expand(keys, false, &fresh, &expected);
            EXPECT_EQ(routes.files[routes.runs.back().file], expected)
                << text << " at " << records.size() / 2;
        }
    }
}

// Blocks of one file: taken whole when nothing is pending for it, appended when something is.
TEST(TemplatedOutput, BlocksOfOneFileTakenWholeOrAppended) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    const OutputTemplate output = Parsed(folder.Path() + "{date}.log");
    RecordRouter router(output, false);
    TemplatedOutput files(output, false, 4, 0);
    std::map<std::string, std::string> expected;
    std::string text, error;
    RoutedRecords routes;
    for (int block = 0; block < 6; ++block) {
        MakeBlock(&router, block, 4, 1, &text, &routes, &expected, folder.Path());
        ASSERT_EQ(routes.runs.size(), 1u);
        const size_t size = text.size();
        files.Add(&text, routes);
        EXPECT_TRUE(text.empty());
        EXPECT_GE(files.PendingBytes(), size);
        if (block % 3 == 1) {
            ASSERT_TRUE(Flushed(&files, &error)) << error;
        }
    }
    ASSERT_TRUE(Flushed(&files, &error)) << error;
    ASSERT_TRUE(files.Close(&error)) << error;
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(FileText(folder.Path() + "2026-12-13.log"), expected.begin()->second);
}

// A file that cannot be written holds its records; once it can, the files hold exactly what a run
// without the fault wrote.
TEST(TemplatedOutput, AFailingFileKeepsItsRecordsUntilItCanBeWritten) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    // 10.0.0.3's folder is taken by a file.
    ASSERT_TRUE(folder.MakeFile("10.0.0.3", ""));
    const OutputTemplate output = Parsed(folder.Path() + "{sender}/{date}.log");
    RecordRouter router(output, false);
    TemplatedOutput files(output, false, 256, 0);
    std::map<std::string, std::string> expected;
    std::string text;
    RoutedRecords routes;
    std::string error;
    for (int block = 0; block < 4; ++block) {
        MakeBlock(&router, block, 30, 5, &text, &routes, &expected, folder.Path());
        files.Add(&text, routes);
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_FALSE(Flushed(&files, &error));
            EXPECT_NE(error.find("10.0.0.3"), std::string::npos) << error;
            EXPECT_GT(files.PendingBytes(), 0u);
        }
    }
    std::string removed;
    ASSERT_TRUE(RemoveOutputFile(folder.Path() + "10.0.0.3", &removed)) << removed;
    ASSERT_TRUE(Flushed(&files, &error)) << error;
    EXPECT_EQ(files.PendingBytes(), 0u);
    ASSERT_TRUE(files.Close(&error));
    for (const auto& file : expected) {
        EXPECT_EQ(FileText(file.first), file.second) << file.first;
    }
}

TEST(TemplatedOutput, ClosesIdleFilesAndDeletesOldOnesAsTimeGoesOn) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.MakeFile("10.0.0.1/2026-11-01.log"));
    ASSERT_TRUE(folder.MakeFile("10.0.0.1/notes.txt"));
    const OutputTemplate output = Parsed(folder.Path() + "{sender}/{date}.log");
    std::chrono::steady_clock::time_point now{std::chrono::hours(5)};
    int64_t wall = k2026_12_13 / 1000000 + 3600;
    TemplatedOutput files(
        output, false, 256, 10, [&now] { return now; }, [&wall] { return wall; });
    std::vector<std::string> said;
    files.Maintain(&said);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("deleted 1 file of 2026-11-01"), std::string::npos) << said[0];
    RecordRouter router(output, false);
    std::map<std::string, std::string> expected;
    std::string text, error;
    RoutedRecords routes;
    MakeBlock(&router, 0, 6, 2, &text, &routes, &expected, folder.Path());
    files.Add(&text, routes);
    ASSERT_TRUE(Flushed(&files, &error)) << error;
    EXPECT_EQ(files.OpenFiles(), 2u);
    said.clear();
    now += std::chrono::seconds(59);
    files.Maintain(&said);
    EXPECT_EQ(files.OpenFiles(), 2u);
    now += std::chrono::seconds(1);
    files.Maintain(&said);
    EXPECT_EQ(files.OpenFiles(), 0u);
    EXPECT_TRUE(said.empty());
    // Eleven days on, today's file is old.
    wall += 11 * 86400;
    files.Maintain(&said);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("deleted 2 files of 2026-12-13"), std::string::npos) << said[0];
    EXPECT_EQ(folder.Contents(), (std::vector<std::string>{"10.0.0.1/", "10.0.0.1/notes.txt"}));
}

// Through the writer: blocks handed over out of order by four threads, each with its routes; one
// sender's folder is taken by a file for a while. The files end as a run without the fault writes
// them, the failure said once with the file's name, and its end once.
TEST(TemplatedOutput, ThroughTheWriterFromSeveralThreads) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.MakeFile("10.0.0.2", ""));
    const OutputTemplate output = Parsed(folder.Path() + "{sender}/{date}.log");
    TemplatedOutput files(output, false, 3, 0);
    RecordOutput unused;
    std::mutex saidLock;
    std::vector<std::string> said;
    RecordWriter writer(
        &unused, [] { return false; },
        [&](const std::string& words) {
            std::lock_guard<std::mutex> lock(saidLock);
            said.push_back(words);
        },
        [] { ADD_FAILURE() << "the reader has gone"; }, std::chrono::milliseconds(10));
    writer.UseTemplate(&files, output.Text());
    writer.Start();
    const int kBlocks = 40;
    std::vector<std::map<std::string, std::string>> expected(kBlocks);
    std::vector<std::thread> threads;
    for (int first = 0; first < 4; ++first) {
        threads.emplace_back([&, first] {
            RecordRouter router(output, false);
            std::string text;
            RoutedRecords routes;
            for (int block = first; block < kBlocks; block += 4) {
                MakeBlock(&router, block, 25, 5, &text, &routes, &expected[size_t(block)], folder.Path());
                writer.Write(uint64_t(block), &text, &routes);
                EXPECT_TRUE(text.empty());
                EXPECT_TRUE(routes.Empty());
            }
        });
    }
    // The blocks wait while 10.0.0.2's folder cannot be made.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writer.OutputFailing() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(writer.OutputFailing());
    std::string removed;
    ASSERT_TRUE(RemoveOutputFile(folder.Path() + "10.0.0.2", &removed)) << removed;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(writer.Finish());
    std::string error;
    ASSERT_TRUE(files.Close(&error)) << error;
    std::map<std::string, std::string> all;
    for (const auto& block : expected) {
        for (const auto& file : block) {
            all[file.first] += file.second;
        }
    }
    ASSERT_EQ(all.size(), 5u);
    for (const auto& file : all) {
        EXPECT_EQ(FileText(file.first), file.second) << file.first;
    }
    EXPECT_EQ(writer.RecordsWritten(), uint64_t(kBlocks * 25));
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("10.0.0.2"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("the listener keeps its records"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find(output.Text() + " takes writes again"), std::string::npos) << said[1];
}

} // namespace
