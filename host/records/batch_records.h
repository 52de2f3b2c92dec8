// One batch of received messages into records: the PRI read and stripped; an RFC 5424 message read by
// the host, any other handed to Decode as UTF-16; each message's record appended in the batch's order.
// The work of a decoding thread, kept apart so that it can be measured alone.
#pragma once

#include "host/listen/message_batches.h"
#include "host/records/record_formats.h"
#include "host/records/rfc5424_message.h"
#include "host/module/syslog_message.h"
#include "host/output/routed_records.h"

#include <cstdint>
#include <string>

// Records made, by the format their message was read in.
struct FormatCounts {
    uint64_t rfc5424 = 0;
    uint64_t rfc3164 = 0;              // the decoder found a header (it wrote a timestamp)
    uint64_t rfc3164WithoutHeader = 0; // it found none, or Decode failed: the message is the whole text

    FormatCounts& operator+=(const FormatCounts& other) {
        rfc5424 += other.rfc5424;
        rfc3164 += other.rfc3164;
        rfc3164WithoutHeader += other.rfc3164WithoutHeader;
        return *this;
    }
};

class BatchRecords {
public:
    explicit BatchRecords(RecordFormat format) : format_(format) {}

    // Appends the records of every message of `batch` to *records. A message after a PRI that starts
    // "1 " and follows RFC 5424 is read as such; any other goes to Decode, with each NUL byte as the
    // four characters "#000" (so that the text after it is not lost), and its record's message is
    // the whole text after the PRI (NUL as "#000" too) when the decoder writes none. A message whose Decode
    // fails still gets its record so, without decoded fields; the failures are counted below.
    void Append(IMessageDecoder* decoder, const MessageBatch& batch, std::string* records);

    const FormatCounts& Formats() const { return formats_; }

    // For a templated output: each record's file is worked out by `router` as it is appended, into
    // *routes (which the caller empties for each block). Null: one output, nothing to route.
    void RouteTo(RecordRouter* router, RoutedRecords* routes) {
        router_ = router;
        routes_ = routes;
    }

    // Between batches: what a large message grew beyond `keep` bytes is given back.
    // True when the message object gave any back.
    bool ReleaseStorageBeyond(size_t keep);

    uint64_t DecodeFailures() const { return decodeFailures_; }
    // The first failure's status and sender, for the one message about it.
    HRESULT FirstFailure() const { return firstFailure_; }
    const std::string& FirstFailureFrom() const { return firstFailureFrom_; }

private:
    // The record that ends at `recordEnd` goes to its file (with a router only); its host name as
    // the decoder wrote it, or as an RFC 5424 message holds it.
    void Route(const FieldText& hostName, std::string_view hostNameUtf8, size_t recordEnd) {
        if (router_ != nullptr) {
            RecordFileKeys keys;
            keys.receivedMicroseconds = info_.receivedMicroseconds;
            keys.from = info_.from;
            keys.hostName = hostName.units;
            keys.hostNameUtf8 = hostNameUtf8.data();
            keys.hostNameUtf8Size = hostNameUtf8.size();
            if (hostName.units != nullptr) {
                keys.hostNameSize = hostName.size;
            } else if (hostName.ascii != nullptr) {
                // Bytes of the raw text, ASCII: the same name as their UTF-16 form gives.
                keys.hostNameUtf8 = hostName.ascii;
                keys.hostNameUtf8Size = hostName.size;
            }
            keys.facility = info_.pri >= 0 ? info_.pri / 8 : -1;
            router_->Route(keys, recordEnd, routes_);
        }
    }
    void AppendDecoded(IMessageDecoder* decoder, std::string_view text, std::string* records);

    const RecordFormat format_;
    RecordRouter* router_ = nullptr;
    RoutedRecords* routes_ = nullptr;
    // Kept from message to message, so that their storage is reused.
    SyslogMessage message_;
    Rfc5424Message rfc5424_;
    ReceivedInfo info_{};
    SecondTextCache secondText_;
    FormatCounts formats_;
    uint64_t decodeFailures_ = 0;
    HRESULT firstFailure_ = S_OK;
    std::string firstFailureFrom_;
};
