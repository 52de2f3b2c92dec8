// A read failure of the input is reported, not taken for the end of the input. Native only: the
// Windows C library does not flag a read from a write-only stream as an error.
#include "host/decode/utf8_line_reader.h"
#include "tests/temporary_file.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(Utf8LineReader, ReadFailureIsReported) {
    // A stream opened only for writing cannot be read.
    TemporaryFile file("utf8_line_reader_test.output", "");
    FILE* output = std::fopen(file.Path().c_str(), "wb");
    ASSERT_NE(output, nullptr);
    Utf8LineReader reader(output);
    Utf16String line;
    EXPECT_EQ(reader.Next(&line), LineStatus::ReadError);
    EXPECT_EQ(reader.Next(&line), LineStatus::ReadError);
    std::fclose(output);
}

} // namespace
