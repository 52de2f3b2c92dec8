// A batch made into records with a templated output: every record of the block is routed (whatever
// way it was read: with or without a PRI, a header, a host name, a Decode that fails, RFC 5424), each
// to the file its own sender, host name, facility and time name.
#include "host/records/batch_records.h"
#include "tests/uncounted_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes the first word after the PRI as the host name; fails Decode for the text "fail".
class HostNameDecoder final : public UncountedDecoder {
public:
    HRESULT STDMETHODCALLTYPE Decode(ISyslogMessage* message, VARIANT_BOOL* handled) override {
        *handled = VARIANT_TRUE;
        BSTR text = nullptr;
        if (FAILED(message->GetRawText(&text))) {
            return S_OK;
        }
        const UINT length = SysStringLen(text);
        HRESULT status = S_OK;
        if (length == 4 && text[0] == 'f' && text[1] == 'a' && text[2] == 'i' && text[3] == 'l') {
            status = E_FAIL;
        } else {
            UINT word = 0;
            while (word < length && text[word] != ' ') {
                ++word;
            }
            if (word > 0 && word < length) {
                BSTR hostName = SysAllocStringLen(text, word);
                message->SetField(SyslogFieldHostName, hostName);
                SysFreeString(hostName);
            }
        }
        SysFreeString(text);
        return status;
    }
};

TEST(BatchRecordsRouting, EveryRecordGoesToItsOwnFile) {
    OutputTemplate output;
    std::string error;
    ASSERT_TRUE(output.Parse("out/{sender}/{hostname}-{facility}.log", &error)) << error;
    const struct {
        const char* from;
        std::string wire;
        std::string file; // below out/, with '/' for the separator
    } messages[] = {
        {"udp 192.0.2.1:514", "<13>gate01 link down", "192.0.2.1/gate01-user.log"},
        {"udp 192.0.2.1:514", "<13>gate01 again", "192.0.2.1/gate01-user.log"},
        {"tcp [2001:db8::1]:6000", "<34>../../x m", "2001-db8--1/.._.._x-auth.log"},
        {"tcp [2001:db8::1]:6000", "no PRI here", "2001-db8--1/no-none.log"},
        {"tcp [2001:db8::1]:6000", "<165>fail", "2001-db8--1/2001-db8--1-local4.log"},
        {"udp 192.0.2.9:514", "<13>", "192.0.2.9/192.0.2.9-user.log"},
        // RFC 5424, read by the host: its own host name.
        {"udp 192.0.2.9:514", "<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 - x",
         "192.0.2.9/mymachine.example.com-local4.log"},
        // RFC 5424 without a host name: the sender.
        {"udp 192.0.2.9:514", "<165>1 - - - - - - x", "192.0.2.9/192.0.2.9-local4.log"},
        {"udp 192.0.2.1:514", "<13>CON.txt y", "192.0.2.1/_CON.txt-user.log"},
    };
    MessageBatch batch;
    for (const auto& message : messages) {
        batch.Add(message.from, message.wire.data(), message.wire.size(), 1765584000000000LL, false);
    }
    HostNameDecoder decoder;
    BatchRecords records(RecordFormat::JsonLines);
    RecordRouter router(output, false);
    RoutedRecords routes;
    records.RouteTo(&router, &routes);
    std::string text;
    records.Append(&decoder, batch, &text);
    // The runs cover the block's text, record by record.
    ASSERT_FALSE(routes.runs.empty());
    EXPECT_EQ(routes.runs.back().end, text.size());
    std::vector<std::string> fileOfRecord;
    size_t begin = 0;
    for (const RoutedRecords::Run& run : routes.runs) {
        ASSERT_LE(begin, run.end);
        for (size_t at = begin; at < run.end; at = text.find('\n', at) + 1) {
            std::string file = routes.files[run.file];
            for (char& c : file) {
                c = c == OutputTemplate::Separator() ? '/' : c;
            }
            fileOfRecord.push_back(file);
        }
        begin = run.end;
    }
    ASSERT_EQ(fileOfRecord.size(), sizeof messages / sizeof messages[0]);
    for (size_t i = 0; i < fileOfRecord.size(); ++i) {
        EXPECT_EQ(fileOfRecord[i], "out/" + messages[i].file) << messages[i].wire;
    }
    // Records of one file in a row make one run.
    EXPECT_EQ(routes.runs.size(), sizeof messages / sizeof messages[0] - 1);
}

} // namespace
