// The open files of a templated output: folders made on demand, the limit on open files (counted by
// the set and, on Linux, in the process's own descriptors), closing when idle by an injected clock,
// reopening for log rotation, and failures that name the file.
#include "host/output/output_file_set.h"

#include "tests/file_text.h"
#include "tests/temporary_folder.h"

#include <gtest/gtest.h>


#ifndef _WIN32
#include "tests/open_files_below.h"

#include <sys/stat.h>
#endif

namespace {

typedef OutputFileSet::Clock Clock;

// A clock the test moves by hand.
struct ManualClock {
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    std::function<Clock::time_point()> Function() {
        return [this] { return now; };
    }
};

// Writes all of `text` through the set, as the writer does; false with the failure's words.
bool WriteAll(OutputFileSet* files, const std::string& path, const std::string& text, std::string* error) {
    for (size_t done = 0; done < text.size();) {
        OutputError failure;
        const size_t taken = files->Write(path, text.data() + done, text.size() - done, &failure);
        if (taken == 0) {
            *error = failure.text;
            return false;
        }
        done += taken;
    }
    return true;
}

TEST(OutputFileSet, MakesMissingFoldersAndAppends) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.MakeFile("kept/2026-01-01.log", "before\n"));
    OutputFileSet files(8);
    std::string error;
    ASSERT_TRUE(WriteAll(&files, folder.Path() + "kept/2026-01-01.log", "one\n", &error)) << error;
    ASSERT_TRUE(WriteAll(&files, folder.Path() + "new/deeper/2026-01-01.log", "two\n", &error)) << error;
    ASSERT_TRUE(files.CloseAll(&error)) << error;
    EXPECT_EQ(FileText(folder.Path() + "kept/2026-01-01.log"), "before\none\n");
    EXPECT_EQ(FileText(folder.Path() + "new/deeper/2026-01-01.log"), "two\n");
#ifndef _WIN32
    // rwxr-x--- before the umask.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status;
    ASSERT_EQ(stat((folder.Path() + "new/deeper").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0750 & ~mask);
#endif
}

// 100 files written in turn through a set of 4: never more than 4 open, each file's records whole and
// in their order.
TEST(OutputFileSet, NeverMoreOpenThanTheLimit) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ManualClock clock;
    OutputFileSet files(4, clock.Function());
    std::vector<std::string> expected(100);
    std::string error;
    for (int round = 0; round < 5; ++round) {
        for (size_t sender = 0; sender < 100; ++sender) {
            // Sometimes the same file twice in a row, sometimes one of the last four again.
            const size_t file = round % 2 == 0 ? sender : (sender * 7) % 100;
            const std::string record = std::to_string(file) + " " + std::to_string(round) + "\n";
            ASSERT_TRUE(
                WriteAll(&files, folder.Path() + "s" + std::to_string(file) + "/r.log", record, &error))
                << error;
            expected[file] += record;
            EXPECT_LE(files.OpenCount(), 4u);
#ifndef _WIN32
            ASSERT_LE(OpenFilesBelow("self", folder.Path()), 4u);
#endif
        }
    }
    EXPECT_EQ(files.OpenCount(), 4u);
    ASSERT_TRUE(files.CloseAll(&error)) << error;
    EXPECT_EQ(files.OpenCount(), 0u);
#ifndef _WIN32
    EXPECT_EQ(OpenFilesBelow("self", folder.Path()), 0u);
#endif
    for (size_t file = 0; file < 100; ++file) {
        EXPECT_EQ(FileText(folder.Path() + "s" + std::to_string(file) + "/r.log"), expected[file]) << file;
    }
}

TEST(OutputFileSet, ClosesFilesIdleForAMinute) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ManualClock clock;
    OutputFileSet files(256, clock.Function());
    std::string error;
    const std::string a = folder.Path() + "a.log", b = folder.Path() + "b.log";
    ASSERT_TRUE(WriteAll(&files, a, "a1\n", &error));
    ASSERT_TRUE(WriteAll(&files, b, "b1\n", &error));
    clock.now += std::chrono::seconds(30);
    ASSERT_TRUE(WriteAll(&files, b, "b2\n", &error));
    clock.now += std::chrono::seconds(29);
    ASSERT_TRUE(files.CloseIdle(&error));
    EXPECT_EQ(files.OpenCount(), 2u);
    clock.now += std::chrono::seconds(1); // a: 60 s without records
    ASSERT_TRUE(files.CloseIdle(&error));
    EXPECT_FALSE(files.IsOpen(a));
    EXPECT_TRUE(files.IsOpen(b));
    clock.now += std::chrono::seconds(30);
    ASSERT_TRUE(files.CloseIdle(&error));
    EXPECT_EQ(files.OpenCount(), 0u);
#ifndef _WIN32
    EXPECT_EQ(OpenFilesBelow("self", folder.Path()), 0u);
#endif
    // A closed file opens again on the next record.
    ASSERT_TRUE(WriteAll(&files, a, "a2\n", &error));
    ASSERT_TRUE(files.CloseAll(&error));
    EXPECT_EQ(FileText(a), "a1\na2\n");
    EXPECT_EQ(FileText(b), "b1\nb2\n");
}

TEST(OutputFileSet, ReopensEveryOpenFile) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    OutputFileSet files(8);
    std::string error;
    const std::string a = folder.Path() + "x/a.log", b = folder.Path() + "b.log";
    ASSERT_TRUE(WriteAll(&files, a, "a1\n", &error));
    ASSERT_TRUE(WriteAll(&files, b, "b1\n", &error));
#ifndef _WIN32
    // Rotated away, folder and all, as logrotate or an administrator moves them (an open file cannot
    // be renamed on Windows).
    ASSERT_EQ(std::rename((folder.Path() + "x").c_str(), (folder.Path() + "x.1").c_str()), 0);
    ASSERT_EQ(std::rename(b.c_str(), (b + ".1").c_str()), 0);
#endif
    ASSERT_TRUE(files.ReopenAll(&error)) << error;
    ASSERT_TRUE(WriteAll(&files, a, "a2\n", &error));
    ASSERT_TRUE(WriteAll(&files, b, "b2\n", &error));
    ASSERT_TRUE(files.CloseAll(&error));
#ifndef _WIN32
    EXPECT_EQ(FileText(folder.Path() + "x.1/a.log"), "a1\n");
    EXPECT_EQ(FileText(b + ".1"), "b1\n");
    EXPECT_EQ(FileText(a), "a2\n");
    EXPECT_EQ(FileText(b), "b2\n");
#else
    EXPECT_EQ(FileText(a), "a1\na2\n");
    EXPECT_EQ(FileText(b), "b1\nb2\n");
#endif
}

TEST(OutputFileSet, FailureNamesTheFileOrFolder) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.MakeFile("plain"));
    OutputFileSet files(8);
    std::string error;
    // A file where a folder should be.
    EXPECT_FALSE(WriteAll(&files, folder.Path() + "plain/sub/r.log", "x\n", &error));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
    EXPECT_EQ(files.OpenCount(), 0u);
    // The others go on.
    EXPECT_TRUE(WriteAll(&files, folder.Path() + "ok.log", "x\n", &error)) << error;
}

} // namespace
