#include "host/output/record_output.h"

#include "tests/file_text.h"
#include "tests/temporary_file.h"

#include <gtest/gtest.h>


#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// A file that an earlier run left inside a line gets an LF before the first record appended to it,
// at the open and at a reopen; a file that ends with a whole line, or is empty, gets nothing.
TEST(RecordOutput, AFileLeftInsideALineGetsItsLineEnded) {
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"empty", "", "r\n"},
        {"whole lines", "a\nb\n", "a\nb\nr\n"},
        {"an empty line", "\n", "\nr\n"},
        {"a cut record", "a\nhal", "a\nhal\nr\n"},
        {"a cut record ending in a NUL", std::string("a\nha\0", 5), std::string("a\nha\0\nr\n", 8)},
        {"a cut record ending in CR", "a\nhalf\r", "a\nhalf\r\nr\n"},
    };
    for (const auto& c : cases) {
        for (const bool reopen : {false, true}) {
            TemporaryFile file("records", c.before);
            ASSERT_TRUE(file.Written());
            RecordOutput output;
            std::string error;
            ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
            if (reopen) {
                ASSERT_TRUE(output.Reopen(&error)) << error;
                EXPECT_EQ(error, "");
            }
            OutputError failure;
            EXPECT_EQ(output.Write("r\n", 2, &failure), 2u) << failure.text;
            ASSERT_TRUE(output.Close(&error)) << error;
            EXPECT_EQ(FileText(file.Path()), c.after) << c.name << (reopen ? " (reopened)" : "");
        }
    }
}

// The LF that ends a cut line is written first and only once, even when the output fails on it.
TEST(RecordOutput, TheLineEndIsWrittenOnceThroughAFailure) {
    TemporaryFile file("records", "cut");
    ASSERT_TRUE(file.Written());
    int failures = 1;
    RecordOutput output([&failures](size_t*, OutputError* error) {
        if (failures == 0) {
            return false;
        }
        --failures;
        error->text = "No space left on device (test)";
        return true;
    });
    std::string error;
    ASSERT_TRUE(output.Open(file.Path(), &error)) << error;
    OutputError failure;
    EXPECT_EQ(output.Write("r\n", 2, &failure), 0u);
    EXPECT_EQ(failure.text, "No space left on device (test)");
    EXPECT_EQ(output.Write("r\n", 2, &failure), 2u) << failure.text;
    EXPECT_EQ(output.Write("s\n", 2, &failure), 2u) << failure.text;
    ASSERT_TRUE(output.Close(&error)) << error;
    EXPECT_EQ(FileText(file.Path()), "cut\nr\ns\n");
}

TEST(RecordOutput, NamesItsOutput) {
    RecordOutput standard;
    std::string error;
    ASSERT_TRUE(standard.Open("", &error)) << error;
    EXPECT_EQ(standard.Name(), "standard output");
    TemporaryFile file("records", "");
    RecordOutput named;
    ASSERT_TRUE(named.Open(file.Path(), &error)) << error;
    EXPECT_EQ(named.Name(), file.Path());
    RecordOutput missing;
    EXPECT_FALSE(missing.Open("no-such-folder/records", &error));
    EXPECT_EQ(error.rfind("cannot open no-such-folder/records: ", 0), 0u) << error;
}

#ifndef _WIN32
// Records of every sender's logs are not for every user: a new file is 0640 before the umask.
TEST(RecordOutput, NewFileIsForItsOwnerAndGroup) {
    TemporaryFile file("records", "");
    std::remove(file.Path().c_str());
    const mode_t umaskBefore = umask(0);
    RecordOutput output;
    std::string error;
    const bool opened = output.Open(file.Path(), &error);
    umask(umaskBefore);
    ASSERT_TRUE(opened) << error;
    struct stat status;
    ASSERT_EQ(stat(file.Path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_TRUE(output.Close(&error)) << error;
}
#endif

} // namespace
