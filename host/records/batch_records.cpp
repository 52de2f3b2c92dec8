/*
 * Turns each message of a batch into one record appended to *records. The PRI is parsed off first.
 * A message with a PRI that reads as RFC 5424 is written from that parse, and any other goes
 * through the decoder. Each record is counted by its format and, when a router is set, routed by
 * the offset where it ends.
 */
#include "host/records/batch_records.h"

#include "host/network/syslog_pri.h"

void BatchRecords::Append(IMessageDecoder* decoder, const MessageBatch& batch, std::string* records) {
    // No message has this index, so the first message always sets info_.from; later ones set it
    // only when their source changes.
    size_t source = size_t(-1);
    for (const ReceivedMessage& received : batch.messages) {
        if (received.source != source) {
            source = received.source;
            info_.from = batch.sources[source];
        }
        const char* data = batch.bytes.data() + received.offset;
        const PriPrefix pri = ParsePri(data, received.size);
        info_.receivedMicroseconds = received.receivedMicroseconds;
        info_.pri = pri.pri;
        info_.truncated = received.truncated;
        const std::string_view text(data + pri.length, received.size - pri.length);
        // Without a PRI the RFC 5424 reader is not tried.
        if (pri.pri >= 0 && ReadRfc5424(text, received.truncated, &rfc5424_)) {
            ++formats_.rfc5424;
            AppendRfc5424Record(format_, info_, rfc5424_, records, &secondText_);
            // The output's size now is where this record ends.
            Route(FieldText(), rfc5424_.hostName, records->size());
            continue;
        }
        AppendDecoded(decoder, text, records);
    }
}

void BatchRecords::AppendDecoded(IMessageDecoder* decoder, std::string_view text, std::string* records) {
    static const DecodedFields kNoFields = {};
    info_.text = text;
    message_.ResetReceivedUtf8(text.data(), text.size());
    VARIANT_BOOL handled = VARIANT_FALSE;
    const HRESULT status = decoder->Decode(&message_, &handled);
    if (FAILED(status)) {
        // Every failure is counted, but only the first one's status and sender are kept.
        if (decodeFailures_++ == 0) {
            firstFailure_ = status;
            firstFailureFrom_ = info_.from;
        }
        ++formats_.rfc3164WithoutHeader;
        AppendReceivedRecord(format_, info_, kNoFields, records, &secondText_);
        Route(FieldText(), std::string_view(), records->size());
        return;
    }
    const DecodedFields fields = FieldsOf(message_);
    // A timestamp written by the decoder marks the message as having a header.
    ++(fields.timestamp ? formats_.rfc3164 : formats_.rfc3164WithoutHeader);
    AppendReceivedRecord(format_, info_, fields, records, &secondText_);
    Route(fields.hostName, std::string_view(), records->size());
}

bool BatchRecords::ReleaseStorageBeyond(size_t keep) {
    rfc5424_.ReleaseStorageBeyond(keep);
    return message_.ReleaseStorageBeyond(keep);
}
