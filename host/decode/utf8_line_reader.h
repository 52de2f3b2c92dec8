// Reads a byte stream as lines of UTF-8 text. A line ends at LF; a CR right before the LF is dropped;
// a last line without LF still counts; an empty stream has no lines.
#pragma once

#include "host/module/syslog_message.h"

#include <cstdio>
#include <string>
#include <vector>

enum class LineStatus { Line, End, ReadError };

class Utf8LineReader {
public:
    static constexpr size_t kDefaultBufferSize = 64 * 1024;

    // `bufferSize` bytes are read at a time; lines may be longer.
    explicit Utf8LineReader(FILE* input, size_t bufferSize = kDefaultBufferSize)
        : input_(input), buffer_(bufferSize == 0 ? 1 : bufferSize) {}
    Utf8LineReader(const Utf8LineReader&) = delete;
    Utf8LineReader& operator=(const Utf8LineReader&) = delete;

    // The next line, as UTF-16 in *line (replaced), or End, or ReadError.
    LineStatus Next(Utf16String* line);

private:
    bool Refill();

    FILE* input_;
    std::vector<char> buffer_;
    size_t position_ = 0;
    size_t end_ = 0;
    // The start of a line that runs past the end of the buffer.
    std::string pending_;
    bool failed_ = false;
};
