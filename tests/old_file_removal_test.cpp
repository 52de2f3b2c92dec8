// --keep-days by an injected clock: at start and a day later exactly the template's old files go,
// every other name beside them stays, open files are left, and what was done is said.
#include "host/output/old_file_removal.h"

#include "tests/temporary_folder.h"
#include "tests/time_zone_override.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

int64_t Seconds(int year, int month, int day, int hour = 12) {
    return (DaysFromCivil(year, month, day) * 24 + hour) * 3600;
}

OutputTemplate Parsed(const std::string& text) {
    OutputTemplate parsed;
    std::string error;
    EXPECT_TRUE(parsed.Parse(text, &error)) << error;
    return parsed;
}

const auto kNothingOpen = [](const std::string&) { return false; };

TEST(OldFileRemoval, DeletesOnlyTheTemplatesOldFilesAtStartAndADayLater) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::vector<std::string> old = {
        "10.0.0.1/2026-11-01.jsonl",
        "10.0.0.1/2026-11-10.jsonl",
        "--1/2026-11-10.jsonl",
        "_CON/2025-02-28.jsonl",
    };
    const std::vector<std::string> kept = {
        "10.0.0.1/2026-11-11.jsonl", // exactly 30 days before today: kept
        "10.0.0.1/2026-12-10.jsonl",
        "--1/2026-12-11.jsonl", // the day that goes a day later
        // Names the template cannot make.
        "10.0.0.1/notes.txt", "10.0.0.1/2026-11-01.jsonl.gz", "10.0.0.1/2026-11-1.jsonl",
        "10.0.0.1/2026-13-01.jsonl", // no such month
        "10.0.0.1/2026-02-30.jsonl", // no such day
        "10.0.0.1/2026-11-02.JSONL",
        "2026-11-01.jsonl",     // a file where the template has a folder
        "a b/2026-11-01.jsonl", // a folder name no value takes
        "2026-11-01.jsonl.d/",  // a folder where the template has a file
    };
    for (const std::string& name : old) {
        ASSERT_TRUE(folder.MakeFile(name)) << name;
    }
    for (const std::string& name : kept) {
        if (name.back() == '/') {
            std::string error;
            ASSERT_TRUE(CreateOutputFolder(folder.Path() + "10.0.0.1/" + name, &error));
            continue;
        }
        ASSERT_TRUE(folder.MakeFile(name)) << name;
    }
    const OutputTemplate output = Parsed(folder.Path() + "{sender}/{date}.jsonl");
    OldFileRemoval removal(output, false, 30);
    const std::vector<std::string> said = removal.RunIfDue(Seconds(2026, 12, 11), kNothingOpen);
    ASSERT_EQ(said.size(), 1u);
    // "_CON" held only an old file: the template made it, and it went with it.
    EXPECT_EQ(said[0], "--keep-days 30: deleted 4 files of 2025-02-28 to 2026-11-10 from " + folder.Path() +
                           " and removed 1 folder left empty (days before 2026-11-11)");
    const std::vector<std::string> expected = {
        "--1/",
        "--1/2026-12-11.jsonl",
        "10.0.0.1/",
        "10.0.0.1/2026-02-30.jsonl",
        "10.0.0.1/2026-11-01.jsonl.d/",
        "10.0.0.1/2026-11-01.jsonl.gz",
        "10.0.0.1/2026-11-02.JSONL",
        "10.0.0.1/2026-11-1.jsonl",
        "10.0.0.1/2026-11-11.jsonl",
        "10.0.0.1/2026-12-10.jsonl",
        "10.0.0.1/2026-13-01.jsonl",
        "10.0.0.1/notes.txt",
        "2026-11-01.jsonl",
        "a b/",
        "a b/2026-11-01.jsonl",
    };
    EXPECT_EQ(folder.Contents(), expected);
    // Later the same day: nothing to do, nothing said.
    EXPECT_TRUE(removal.RunIfDue(Seconds(2026, 12, 11, 23), kNothingOpen).empty());
    // A day later the next day goes.
    const std::vector<std::string> later = removal.RunIfDue(Seconds(2026, 12, 12, 0), kNothingOpen);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0], "--keep-days 30: deleted 1 file of 2026-11-11 from " + folder.Path() +
                            " (days before 2026-11-12)");
    const std::vector<std::string> after = folder.Contents();
    EXPECT_EQ(std::count(after.begin(), after.end(), "10.0.0.1/2026-11-11.jsonl"), 0);
    EXPECT_EQ(after.size(), expected.size() - 1);
}

TEST(OldFileRemoval, RemovesFoldersItEmptiesAndLeavesOpenFiles) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    for (const std::string name : {"2026/01/05/a.log", "2026/01/05/b.log", "2026/01/06/a.log",
                                   "2026/02/01/a.log", "2026/02/01/keep.me", "2026/03/01/a.log"}) {
        ASSERT_TRUE(folder.MakeFile(name)) << name;
    }
    const OutputTemplate output = Parsed(folder.Path() + "{year}/{month}/{day}/{sender}.log");
    ASSERT_TRUE(output.NamesDays());
    OldFileRemoval removal(output, false, 10);
    // As the template makes the path, with the system's separator.
    const std::string s(1, OutputTemplate::Separator());
    const std::string open = folder.Path() + "2026" + s + "01" + s + "06" + s + "a.log";
    const std::vector<std::string> said =
        removal.RunIfDue(Seconds(2026, 3, 1), [&open](const std::string& path) { return path == open; });
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "--keep-days 10: deleted 3 files of 2026-01-05 to 2026-02-01 from " + folder.Path() +
                           " and removed 1 folder left empty (days before 2026-02-19)");
    const std::vector<std::string> expected = {
        "2026/",       "2026/01/",           "2026/01/06/", "2026/01/06/a.log", "2026/02/",
        "2026/02/01/", "2026/02/01/keep.me", "2026/03/",    "2026/03/01/",      "2026/03/01/a.log"};
    EXPECT_EQ(folder.Contents(), expected);
}

TEST(OldFileRemoval, TodayInLocalTime) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.MakeFile("r-2026-12-12.log"));
    ASSERT_TRUE(folder.MakeFile("r-2026-12-13.log"));
    // 14 hours east of UTC: at 2026-12-13 11:00 UTC it is already the 14th there.
    TimeZoneOverride zone("XYZ-14");
    const OutputTemplate output = Parsed(folder.Path() + "r-{date}.log");
    OldFileRemoval utc(output, false, 1);
    EXPECT_TRUE(utc.RunIfDue(Seconds(2026, 12, 13, 11), kNothingOpen).empty());
    EXPECT_EQ(folder.Contents(), (std::vector<std::string>{"r-2026-12-12.log", "r-2026-12-13.log"}));
    OldFileRemoval local(output, true, 1);
    EXPECT_EQ(local.RunIfDue(Seconds(2026, 12, 13, 11), kNothingOpen).size(), 1u);
    EXPECT_EQ(folder.Contents(), (std::vector<std::string>{"r-2026-12-13.log"}));
}

#ifndef _WIN32
// A link is neither followed nor deleted, even when its name is one the template makes.
TEST(OldFileRemoval, LeavesLinksAlone) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.MakeFile("elsewhere/2020-01-01.log"));
    ASSERT_TRUE(folder.MakeFile("out/real/2020-01-01.log"));
    char real[4096];
    ASSERT_NE(realpath(folder.Path().c_str(), real), nullptr);
    const std::string elsewhere = std::string(real) + "/elsewhere";
    ASSERT_EQ(symlink(elsewhere.c_str(), (folder.Path() + "out/link").c_str()), 0);
    ASSERT_EQ(
        symlink((elsewhere + "/2020-01-01.log").c_str(), (folder.Path() + "out/real/2020-01-02.log").c_str()),
        0);
    const OutputTemplate output = Parsed(folder.Path() + "out/{sender}/{date}.log");
    OldFileRemoval removal(output, false, 30);
    const std::vector<std::string> said = removal.RunIfDue(Seconds(2026, 1, 1), kNothingOpen);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "--keep-days 30: deleted 1 file of 2020-01-01 from " + folder.Path() +
                           "out/ (days before 2025-12-02)");
    struct stat status;
    EXPECT_EQ(stat((elsewhere + "/2020-01-01.log").c_str(), &status), 0);
    EXPECT_EQ(lstat((folder.Path() + "out/link").c_str(), &status), 0);
    EXPECT_EQ(lstat((folder.Path() + "out/real/2020-01-02.log").c_str(), &status), 0);
    unlink((folder.Path() + "out/link").c_str());
    unlink((folder.Path() + "out/real/2020-01-02.log").c_str());
}
#endif

} // namespace
