// One batch of received messages into records: the PRI read and stripped, the rest handed to Decode
// as UTF-16, and each message's record appended in the batch's order. The work of a decoding thread,
// kept apart so that it can be measured alone.
#pragma once

#include "host/listen/message_batches.h"
#include "host/records/record_formats.h"
#include "host/module/syslog_message.h"

#include <cstdint>
#include <string>

class BatchRecords {
public:
    explicit BatchRecords(RecordFormat format) : format_(format) {}

    // Appends the records of every message of `batch` to *records. A message whose Decode fails
    // still gets its record, without decoded fields; the failures are counted below.
    void Append(IMessageDecoder* decoder, const MessageBatch& batch, std::string* records);

    // Between batches: what a large message grew beyond `keep` bytes is given back.
    void ReleaseStorageBeyond(size_t keep) { message_.ReleaseStorageBeyond(keep); }

    uint64_t DecodeFailures() const { return decodeFailures_; }
    // The first failure's status and sender, for the one message about it.
    HRESULT FirstFailure() const { return firstFailure_; }
    const std::string& FirstFailureFrom() const { return firstFailureFrom_; }

private:
    const RecordFormat format_;
    // Kept from message to message, so that their storage is reused.
    SyslogMessage message_;
    ReceivedInfo info_{};
    SecondTextCache secondText_;
    uint64_t decodeFailures_ = 0;
    HRESULT firstFailure_ = S_OK;
    std::string firstFailureFrom_;
};
