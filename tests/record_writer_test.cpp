#include "host/output/record_writer.h"

#include "tests/file_text.h"
#include "tests/temporary_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

typedef std::chrono::steady_clock Clock;

// Short, so that a test with failures does not wait long for the next try.
constexpr std::chrono::milliseconds kQuickRetry{10};
constexpr std::chrono::seconds kPatience{60};

uint64_t Lines(const std::string& text) {
    return uint64_t(std::count(text.begin(), text.end(), '\n'));
}

// Polls `condition` until it holds or the patience is over; answers it.
template <typename Condition> bool WaitFor(Condition condition) {
    const Clock::time_point deadline = Clock::now() + kPatience;
    while (!condition() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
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

std::string AllBlocks(uint64_t count) {
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        text += BlockText(i);
    }
    return text;
}

// What the writer says, kept for the test's checks.
class Said {
public:
    std::function<void(const std::string&)> Hook() {
        return [this](const std::string& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(message);
        };
    }
    // The messages that hold `part`.
    size_t Count(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return size_t(std::count_if(messages_.begin(), messages_.end(), [&](const std::string& message) {
            return message.find(part) != std::string::npos;
        }));
    }
    std::string All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const std::string& message : messages_) {
            all += message + "\n";
        }
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

constexpr std::chrono::milliseconds kHour{3600 * 1000};

// A writer on a fresh empty file, started with the given intervals (when the file opened).
struct WriterWithIntervals {
    TemporaryFile file{"records", ""};
    RecordOutput output;
    std::string error;
    const bool opened = output.Open(file.Path(), &error);
    Said said;
    RecordWriter writer{&output, [] { return false; }, said.Hook(), [] {}};

    WriterWithIntervals(std::chrono::milliseconds flush, std::chrono::milliseconds quiet) {
        writer.SetWriteIntervals(flush, quiet);
        if (opened) {
            writer.Start();
        }
    }
    std::string Text() const { return FileText(file.Path()); }
};

constexpr size_t kUnlimited = size_t(-1);

// A disk with `room` bytes left, whose writes take at most `piece` bytes each; full, it fails each
// write (or, with `readerGone`, acts as a pipe whose reader has closed it) until Free().
class FillingDisk {
public:
    FillingDisk(size_t room, size_t piece, bool readerGone = false)
        : room_(room), piece_(piece), readerGone_(readerGone) {}

    RecordOutput::WriteFault Fault() {
        return [this](size_t* size, OutputError* error) {
            std::lock_guard<std::mutex> lock(mutex_);
            *size = std::min(*size, piece_);
            if (room_ == kUnlimited) {
                return false;
            }
            if (room_ == 0) {
                error->text = readerGone_ ? "the reader has gone (test)" : "No space left on device (test)";
                error->readerGone = readerGone_;
                return true;
            }
            *size = std::min(*size, room_);
            room_ -= *size;
            return false;
        };
    }
    void Free() {
        std::lock_guard<std::mutex> lock(mutex_);
        room_ = kUnlimited;
    }

private:
    std::mutex mutex_;
    size_t room_;
    const size_t piece_;
    const bool readerGone_;
};

// Runs `action` when the test leaves its scope, a failed assertion included (a writer left waiting
// for a full output would hold up the threads that hand it blocks).
class AtExit {
public:
    explicit AtExit(std::function<void()> action) : action_(std::move(action)) {}
    ~AtExit() { action_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    std::function<void()> action_;
};

// Hands over blocks 0 .. count-1 from two threads, odd and even, each number once.
class Handing {
public:
    Handing(RecordWriter* writer, uint64_t count) {
        for (uint64_t first = 0; first < 2; ++first) {
            threads_.emplace_back([this, writer, count, first] {
                for (uint64_t sequence = first; sequence < count; sequence += 2) {
                    std::string records = BlockText(sequence);
                    writer->Write(sequence, &records);
                    EXPECT_TRUE(records.empty());
                    ++handed_;
                }
            });
        }
    }
    ~Handing() { Join(); }
    void Join() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    uint64_t Handed() const { return handed_; }

private:
    std::atomic<uint64_t> handed_{0};
    std::vector<std::thread> threads_;
};

// Blocks handed over out of order, from several threads, come out in the order of their numbers.
TEST(RecordWriter, WritesBlocksInTheirOrder) {
    TemporaryFile file("records", "kept\n");
    ASSERT_TRUE(file.Written());
    RecordOutput output;
    std::string error;
    ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
    Said said;
    RecordWriter writer(
        &output, [] { return false; }, said.Hook(), [] { ADD_FAILURE() << "the reader has gone"; });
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
    EXPECT_TRUE(writer.Finish());
    EXPECT_FALSE(writer.Failed());
    ASSERT_TRUE(output.Close(&error)) << error;
    const std::string expected = "kept\n" + AllBlocks(kBlocks);
    const std::string written = FileText(file.Path());
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the blocks are not in their order";
    EXPECT_EQ(writer.RecordsWritten(), Lines(expected) - 1);
    EXPECT_EQ(said.All(), "");
}

// Records reach the file without a Finish: once no block has come for the quiet interval, and at
// the latest after the flush interval. One interval of an hour leaves the other to do it.
TEST(RecordWriter, FlushesWhileRunning) {
    const struct {
        const char* name;
        std::chrono::milliseconds flush;
        std::chrono::milliseconds quiet;
    } rows[] = {
        {"the usual intervals", RecordWriter::kFlushInterval, RecordWriter::kQuietInterval},
        {"the quiet interval", kHour, std::chrono::milliseconds(10)},
        {"the flush interval", std::chrono::milliseconds(10), kHour},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriterWithIntervals running(row.flush, row.quiet);
        ASSERT_TRUE(running.opened) << running.error;
        std::string records = "one\n";
        running.writer.Write(0, &records);
        EXPECT_TRUE(WaitFor([&] { return !running.Text().empty(); }));
        EXPECT_EQ(running.Text(), "one\n");
        // After a write the next records are timed afresh.
        records = "two\n";
        running.writer.Write(1, &records);
        EXPECT_TRUE(WaitFor([&] { return running.Text().size() > 4; }));
        EXPECT_EQ(running.Text(), "one\ntwo\n");
        EXPECT_TRUE(running.writer.Finish());
    }
}

// Small blocks are gathered until an interval is over (or the writer finishes), not written one by one.
TEST(RecordWriter, GathersSmallBlocksUntilAnIntervalIsOver) {
    WriterWithIntervals running(kHour, kHour);
    ASSERT_TRUE(running.opened) << running.error;
    for (uint64_t i = 0; i < 3; ++i) {
        std::string records = BlockText(i + 1);
        running.writer.Write(i, &records);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(running.Text(), "");
    EXPECT_TRUE(running.writer.Finish());
    EXPECT_EQ(running.Text(), BlockText(1) + BlockText(2) + BlockText(3));
}

// The output fills up (after `room` bytes, some writes taking only `piece` bytes) and is freed again
// later: the file is byte for byte what a run without faults writes. While it is full, the file holds
// exactly the bytes the output took (nothing written twice), the writer says so once and the blocks
// wait; once freed, it says so once and goes on from where the output stopped.
TEST(RecordWriter, FullOutputFreedLaterLosesNothing) {
    const struct {
        const char* name;
        size_t room;
        size_t piece;
    } cases[] = {
        {"full from the first byte", 0, kUnlimited},
        {"full inside a small record", 4001, kUnlimited},
        {"full inside a large block", 400000, kUnlimited},
        {"full after partial writes", 100000, 4093},
        {"partial writes of 1 byte, full inside a record", 1003, 1},
        {"partial writes only", kUnlimited, 65521},
    };
    const uint64_t kBlocks = 60;
    const std::string expected = "kept\n" + AllBlocks(kBlocks);
    for (const auto& c : cases) {
        TemporaryFile file("records", "kept\n");
        ASSERT_TRUE(file.Written());
        FillingDisk disk(c.room, c.piece);
        RecordOutput output(disk.Fault());
        std::string error;
        ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
        Said said;
        RecordWriter writer(
            &output, [] { return false; }, said.Hook(), [] { ADD_FAILURE() << "the reader has gone"; },
            kQuickRetry);
        writer.Start();
        {
            Handing handing(&writer, kBlocks);
            AtExit free([&disk] { disk.Free(); });
            if (c.room != kUnlimited) {
                ASSERT_TRUE(WaitFor([&] { return writer.OutputFailing(); })) << c.name;
                // Failed writes are tried again; none of them took a byte.
                std::this_thread::sleep_for(kQuickRetry * 5);
                EXPECT_TRUE(writer.OutputFailing()) << c.name;
                EXPECT_EQ(FileText(file.Path()), expected.substr(0, 5 + c.room)) << c.name;
                EXPECT_LT(handing.Handed(), kBlocks) << c.name << ": the blocks did not wait";
                EXPECT_EQ(said.Count("cannot write " + file.Path() +
                                     ": No space left on device (test); the "
                                     "listener keeps its records"),
                          1u)
                    << said.All();
                disk.Free();
            }
        }
        EXPECT_TRUE(writer.Finish()) << c.name;
        EXPECT_FALSE(writer.OutputFailing()) << c.name;
        EXPECT_FALSE(writer.Failed()) << c.name;
        ASSERT_TRUE(output.Close(&error)) << error;
        const std::string written = FileText(file.Path());
        EXPECT_EQ(written.size(), expected.size()) << c.name;
        EXPECT_TRUE(written == expected) << c.name << ": not what a run without faults writes";
        EXPECT_EQ(writer.RecordsWritten(), Lines(expected) - 1) << c.name;
        EXPECT_EQ(said.Count("takes writes again"), c.room != kUnlimited ? 1u : 0u) << said.All();
        EXPECT_EQ(said.Count("cannot write"), c.room != kUnlimited ? 1u : 0u) << said.All();
    }
}

// A writer that gives up while the output is full drops what it holds: the file keeps the bytes it
// took, cut inside a record, and only its whole records count as written. The next run's output
// starts on a new line, so that its first record is not appended onto the cut one.
TEST(RecordWriter, GivingUpWhileFullLeavesACutLineTheNextRunEnds) {
    const size_t kRoom = 4001;
    TemporaryFile file("records", "");
    const std::string expected = AllBlocks(30);
    {
        FillingDisk disk(kRoom, kUnlimited);
        RecordOutput output(disk.Fault());
        std::string error;
        ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
        Said said;
        RecordWriter writer(
            &output, [] { return false; }, said.Hook(), [] { ADD_FAILURE() << "the reader has gone"; },
            kQuickRetry);
        writer.Start();
        Handing handing(&writer, 30);
        AtExit giveUp([&writer] { writer.GiveUp(); });
        ASSERT_TRUE(WaitFor([&] { return writer.OutputFailing(); }));
        writer.GiveUp();
        // The waiting decoding threads go on, their blocks dropped.
        handing.Join();
        EXPECT_EQ(handing.Handed(), 30u);
        EXPECT_TRUE(writer.Finish());
        EXPECT_TRUE(writer.Failed());
        ASSERT_TRUE(output.Close(&error)) << error;
        const std::string cut = expected.substr(0, kRoom);
        ASSERT_NE(cut.back(), '\n') << "the test's room must end inside a record";
        EXPECT_EQ(FileText(file.Path()), cut);
        EXPECT_EQ(writer.RecordsWritten(), Lines(cut));
    }
    RecordOutput next;
    std::string error;
    ASSERT_TRUE(next.Open(file.Path(), &error)) << error;
    OutputError failure;
    EXPECT_EQ(next.Write("next\n", 5, &failure), 5u) << failure.text;
    ASSERT_TRUE(next.Close(&error)) << error;
    EXPECT_EQ(FileText(file.Path()), expected.substr(0, kRoom) + "\nnext\n");
}

// An output whose reader has closed it cannot be mended: the writer says so, gives up at once (the
// blocks handed over later are dropped without a wait) and tells the listener, once.
TEST(RecordWriter, ReaderGoneEndsTheWriter) {
    const size_t kRoom = 3000;
    TemporaryFile file("records", "");
    FillingDisk disk(kRoom, kUnlimited, true);
    RecordOutput output(disk.Fault());
    std::string error;
    ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
    Said said;
    std::atomic<int> gone{0};
    RecordWriter writer(
        &output, [] { return false; }, said.Hook(), [&gone] { ++gone; }, kQuickRetry);
    writer.Start();
    { Handing handing(&writer, 40); }
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(gone.load(), 1);
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.OutputFailing());
    const std::string cut = AllBlocks(40).substr(0, kRoom);
    EXPECT_EQ(FileText(file.Path()), cut);
    EXPECT_EQ(writer.RecordsWritten(), Lines(cut));
    EXPECT_EQ(said.Count("cannot write " + file.Path() +
                         ": the reader has gone (test); its reader has closed it, so the listener stops"),
              1u)
        << said.All();
    EXPECT_EQ(said.Count("cannot write"), 1u) << said.All();
}

#ifndef _WIN32
// The system's own closed pipe: a write fails with EPIPE (SIGPIPE ignored, as the listener does),
// which the output reports as a reader that has gone.
TEST(RecordOutput, ClosedPipeIsAReaderGone) {
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    RecordOutput output;
    std::string error;
    ASSERT_TRUE(output.Open("/dev/fd/" + std::to_string(ends[1]), &error)) << error;
    close(ends[1]);
    OutputError failure;
    EXPECT_EQ(output.Write("one\n", 4, &failure), 4u) << failure.text;
    close(ends[0]);
    EXPECT_EQ(output.Write("two\n", 4, &failure), 0u);
    EXPECT_TRUE(failure.readerGone);
    EXPECT_NE(failure.text.find("(EPIPE, "), std::string::npos) << failure.text;
    EXPECT_TRUE(output.Close(&error)) << error;
}

// A reopen (SIGHUP, POSIX only) whose name cannot be opened, its folder removed after the file was
// moved away: the writer says why once, keeps writing to the file it had and tries the reopen again;
// once the folder is back, the next records go to the new file.
TEST(RecordWriter, FailedReopenKeepsTheFileItHad) {
    const std::string folder =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".folder";
    const std::string path = folder + "/records";
    const std::string moved = folder + ".moved";
    std::remove(path.c_str());
    std::remove(moved.c_str());
    rmdir(folder.c_str());
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    RecordOutput output;
    std::string error;
    ASSERT_TRUE(output.Open(path, &error)) << error;
    Said said;
    std::atomic<bool> reopen{false};
    RecordWriter writer(
        &output, [&reopen] { return reopen.exchange(false); }, said.Hook(), [] { ADD_FAILURE(); },
        kQuickRetry);
    writer.Start();
    std::string records = "before\n";
    writer.Write(0, &records);
    ASSERT_TRUE(WaitFor([&] { return FileText(path) == "before\n"; }));
    ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    reopen = true;
    ASSERT_TRUE(WaitFor([&] { return said.Count("cannot reopen") == 1; })) << said.All();
    EXPECT_EQ(said.Count("cannot reopen " + path +
                         ": No such file or directory (ENOENT, 2); records go on to the file it had"),
              1u)
        << said.All();
    records = "after\n";
    writer.Write(1, &records);
    EXPECT_TRUE(WaitFor([&] { return FileText(moved) == "before\nafter\n"; })) << FileText(moved);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(WaitFor([&] { return said.Count("reopened " + path) == 1; })) << said.All();
    records = "new\n";
    writer.Write(2, &records);
    EXPECT_TRUE(writer.Finish());
    ASSERT_TRUE(output.Close(&error)) << error;
    EXPECT_EQ(FileText(moved), "before\nafter\n");
    EXPECT_EQ(FileText(path), "new\n");
    EXPECT_EQ(said.Count("cannot reopen"), 1u) << said.All();
    EXPECT_EQ(writer.RecordsWritten(), 3u);
    std::remove(path.c_str());
    std::remove(moved.c_str());
    rmdir(folder.c_str());
}
#endif

} // namespace
