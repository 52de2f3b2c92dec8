/*
 * Sends one input through the decoder. Lines come from Utf8LineReader, each is decoded in a reused
 * SyslogMessage, and its record is appended to a buffer that is written out in blocks of about 64
 * KiB. At the end of the input, or on a read error, the buffer is written and the output flushed.
 * On a decode failure the buffered records are written first, so the output holds every line
 * before the failing one.
 */
#include "host/decode/decode_stream.h"

#include "host/decode/utf8_line_reader.h"

namespace {

constexpr size_t kOutputBlock = 64 * 1024;

bool WriteOut(std::string* records, FILE* output) {
    const bool written = std::fwrite(records->data(), 1, records->size(), output) == records->size();
    records->clear();
    return written;
}

} // namespace

DecodeStreamResult DecodeStream(IMessageDecoder* decoder, FILE* input, RecordFormat format, FILE* output,
                                uint64_t* lineNumber) {
    Utf8LineReader reader(input);
    SyslogMessage message;
    Utf16String line;
    std::string records;
    // The extra 4096 bytes of room let the record that pushes the buffer past the block size fit
    // before it is written.
    records.reserve(kOutputBlock + 4096);
    for (;;) {
        const LineStatus read = reader.Next(&line);
        if (read != LineStatus::Line) {
            // A write or flush failure here outranks the reader's answer, even when that answer
            // was a read error.
            if (!WriteOut(&records, output) || std::fflush(output) != 0) {
                return {StreamStatus::WriteError, S_OK};
            }
            return {read == LineStatus::End ? StreamStatus::Done : StreamStatus::ReadError, S_OK};
        }
        ++*lineNumber;
        // The line is moved into the message; the reader replaces *line on its next call.
        message.Reset(std::move(line));
        VARIANT_BOOL handled = VARIANT_FALSE;
        // `handled` is not looked at: every line that Decode does not fail on yields one record.
        const HRESULT status = decoder->Decode(&message, &handled);
        if (FAILED(status)) {
            // This write's result is dropped; the decode failure is what gets reported.
            WriteOut(&records, output);
            return {StreamStatus::DecodeFailed, status};
        }
        AppendRecord(format, *lineNumber, FieldsOf(message), &records);
        if (records.size() >= kOutputBlock && !WriteOut(&records, output)) {
            return {StreamStatus::WriteError, S_OK};
        }
    }
}
