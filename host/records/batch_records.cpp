#include "host/records/batch_records.h"

#include "host/network/syslog_pri.h"

void BatchRecords::Append(IMessageDecoder* decoder, const MessageBatch& batch, std::string* records) {
    static const DecodedFields kNoFields = {nullptr, nullptr, nullptr};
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
        message_.ResetUtf8(data + pri.length, received.size - pri.length);
        VARIANT_BOOL handled = VARIANT_FALSE;
        const HRESULT status = decoder->Decode(&message_, &handled);
        if (FAILED(status)) {
            if (decodeFailures_++ == 0) {
                firstFailure_ = status;
                firstFailureFrom_ = info_.from;
            }
            AppendReceivedRecord(format_, info_, kNoFields, records, &secondText_);
            Route(nullptr, records->size());
            continue;
        }
        const DecodedFields fields = FieldsOf(message_);
        AppendReceivedRecord(format_, info_, fields, records, &secondText_);
        Route(fields.hostName, records->size());
    }
}
