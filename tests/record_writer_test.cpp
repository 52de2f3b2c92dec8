#include "host/output/record_writer.h"

#include "tests/temporary_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A block's records: none for every seventh (an empty block still takes its turn), above the size of
// one write for every fifth other (written as it is, between the small ones gathered around it), else
// one line.
std::string BlockText(uint64_t sequence) {
    if (sequence % 7 == 0) {
        return std::string();
    }
    const std::string line = std::to_string(sequence) + "\n";
    std::string text = line;
    while (sequence % 5 == 0 && text.size() < 300 * 1024) {
        text += line;
    }
    return text;
}

// Blocks handed over out of order, from several threads, come out in the order of their numbers.
TEST(RecordWriter, WritesBlocksInTheirOrder) {
    TemporaryFile file("records", "kept\n");
    ASSERT_TRUE(file.Written());
    RecordOutput output;
    std::string error;
    ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
    RecordWriter writer(
        &output, [] { return false; }, [] { ADD_FAILURE() << "the output failed"; });
    writer.Start();
    const uint64_t kBlocks = 200;
    std::vector<std::thread> threads;
    for (uint64_t first = 0; first < 4; ++first) {
        // Each thread hands over every fourth block: the writer must hold the early ones back, and
        // the bound on waiting blocks must not lock up.
        threads.emplace_back([&writer, first, kBlocks] {
            for (uint64_t i = 0; i < kBlocks / 4; ++i) {
                const uint64_t sequence = first + 4 * i;
                std::string records = BlockText(sequence);
                writer.Write(sequence, &records);
                EXPECT_TRUE(records.empty());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    writer.Finish();
    EXPECT_FALSE(writer.Failed());
    ASSERT_TRUE(output.Close(&error)) << error;
    std::string expected = "kept\n";
    for (uint64_t i = 0; i < kBlocks; ++i) {
        expected += BlockText(i);
    }
    const std::string written = FileText(file.Path());
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the blocks are not in their order";
}

// Records reach the file within about a flush interval, without a Finish.
TEST(RecordWriter, FlushesWhileRunning) {
    TemporaryFile file("records", "");
    RecordOutput output;
    std::string error;
    ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
    RecordWriter writer(
        &output, [] { return false; }, [] {});
    writer.Start();
    std::string records = "one\n";
    writer.Write(0, &records);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FileText(file.Path()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(FileText(file.Path()), "one\n");
    writer.Finish();
}

} // namespace
