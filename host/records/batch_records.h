// One batch of received messages into records: the PRI read and stripped, the rest handed to Decode
// as UTF-16, and each message's record appended in the batch's order. The work of a decoding thread,
// kept apart so that it can be measured alone.
#pragma once

#include "host/listen/message_batches.h"
#include "host/records/record_formats.h"
#include "host/module/syslog_message.h"
#include "host/output/routed_records.h"

#include <cstdint>
#include <string>

class BatchRecords {
public:
    explicit BatchRecords(RecordFormat format) : format_(format) {}

    // Appends the records of every message of `batch` to *records. A message whose Decode fails
    // still gets its record, without decoded fields; the failures are counted below.
    void Append(IMessageDecoder* decoder, const MessageBatch& batch, std::string* records);

    // For a templated output: each record's file is worked out by `router` as it is appended, into
    // *routes (which the caller empties for each block). Null: one output, nothing to route.
    void RouteTo(RecordRouter* router, RoutedRecords* routes) {
        router_ = router;
        routes_ = routes;
    }

    // Between batches: what a large message grew beyond `keep` bytes is given back.
    void ReleaseStorageBeyond(size_t keep) { message_.ReleaseStorageBeyond(keep); }

    uint64_t DecodeFailures() const { return decodeFailures_; }
    // The first failure's status and sender, for the one message about it.
    HRESULT FirstFailure() const { return firstFailure_; }
    const std::string& FirstFailureFrom() const { return firstFailureFrom_; }

private:
    // The record that ends at `recordEnd` goes to its file (with a router only).
    void Route(const Utf16String* hostName, size_t recordEnd) {
        if (router_ != nullptr) {
            RecordFileKeys keys;
            keys.receivedMicroseconds = info_.receivedMicroseconds;
            keys.from = info_.from;
            if (hostName != nullptr) {
                keys.hostName = hostName->data();
                keys.hostNameSize = hostName->size();
            }
            keys.facility = info_.pri >= 0 ? info_.pri / 8 : -1;
            router_->Route(keys, recordEnd, routes_);
        }
    }

    const RecordFormat format_;
    RecordRouter* router_ = nullptr;
    RoutedRecords* routes_ = nullptr;
    // Kept from message to message, so that their storage is reused.
    SyslogMessage message_;
    ReceivedInfo info_{};
    SecondTextCache secondText_;
    uint64_t decodeFailures_ = 0;
    HRESULT firstFailure_ = S_OK;
    std::string firstFailureFrom_;
};
