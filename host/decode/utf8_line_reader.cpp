/*
 * Next looks for LF in the buffered bytes with FindByte and emits a whole line straight from the
 * buffer when it can. A line that crosses a refill is gathered in pending_ first. Refill rewinds
 * the position and reads the next block. A failed read is remembered in failed_, so every later
 * call answers ReadError.
 */
#include "host/decode/utf8_line_reader.h"

#include "host/text/byte_search.h"
#include "host/text/utf8_conversion.h"

namespace {

// `endsAtLf`: the line was ended by LF, so a CR right before it goes.
void Emit(const char* bytes, size_t size, bool endsAtLf, Utf16String* line) {
    // Only one CR right before the LF is dropped. The last line without LF keeps a trailing CR.
    // For example, "abc\r\n" gives "abc".
    if (endsAtLf && size > 0 && bytes[size - 1] == '\r') {
        --size;
    }
    line->clear();
    AppendUtf16FromUtf8(bytes, size, line);
}

} // namespace

bool Utf8LineReader::Refill() {
    position_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), input_);
    // A zero read without a stream error is the end of the input. A short read that still returned
    // bytes counts as data, and the error shows on the next call.
    if (end_ == 0 && std::ferror(input_)) {
        failed_ = true;
    }
    return end_ > 0;
}

LineStatus Utf8LineReader::Next(Utf16String* line) {
    for (;;) {
        if (position_ < end_) {
            const char* start = buffer_.data() + position_;
            const size_t available = end_ - position_;
            const auto* newline = FindByte(start, available, '\n');
            if (newline != nullptr) {
                const size_t size = size_t(newline - start);
                // The position moves past the LF too, so the next search starts on the following
                // line.
                position_ += size + 1;
                if (pending_.empty()) {
                    Emit(start, size, true, line);
                } else {
                    pending_.append(start, size);
                    Emit(pending_.data(), pending_.size(), true, line);
                    pending_.clear();
                }
                return LineStatus::Line;
            }
            // No LF in the rest of the buffer: the bytes are saved in pending_ and the loop
            // refills.
            pending_.append(start, available);
            position_ = end_;
        }
        // Once a read has failed, no further reads are tried.
        if (failed_) {
            return LineStatus::ReadError;
        }
        if (!Refill()) {
            if (failed_) {
                return LineStatus::ReadError;
            }
            if (pending_.empty()) {
                return LineStatus::End;
            }
            // The last line, without LF.
            Emit(pending_.data(), pending_.size(), false, line);
            pending_.clear();
            return LineStatus::Line;
        }
    }
}
