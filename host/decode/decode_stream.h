// The tool's work on one input: each line goes through the decoder and comes out as one record.
#pragma once

#include "host/records/record_formats.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum class StreamStatus { Done, ReadError, WriteError, DecodeFailed };

struct DecodeStreamResult {
    StreamStatus status;
    // Decode's status when it failed.
    HRESULT decodeStatus;
};

// Reads `input` to its end. Line numbers continue from *lineNumber, which holds the last line's
// number afterwards. Records are written to `output` in large blocks; all are written when this
// returns Done.
DecodeStreamResult DecodeStream(IMessageDecoder* decoder, FILE* input, RecordFormat format, FILE* output,
                                uint64_t* lineNumber);
