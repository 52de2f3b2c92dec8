// Received messages into records on any bytes, as a decoding thread makes them (the component's decoder
// in process). The first byte says whether the message is cut and the next two where (--max-message);
// the rest is the message as framed, PRI included. Invariants:
// - every message gives one record in each format: one line, valid JSON whose members come in the
//   record's order; in TSV fourteen columns;
// - a message read as RFC 5424 is covered by its fields: "1", the header fields (or "-"), the
//   structured data (or "-") and the MSG (with a BOM where it had one) spell the text again; a cut one
//   keeps the fields of the whole message that came before the cut;
// - its record round-trips: the message built again from the record's JSON (values escaped again)
//   reads back to the same record;
// - any other message's record has the decoder's fields, and as its message the decoder's or the whole
//   text after the PRI (NUL as #000, ill-formed UTF-8 as U+FFFD).
#include "decoder/header_decoder.h"
#include "tests/in_process_decoder.h"
#include "fuzz/record_json.h"
#include "host/network/syslog_pri.h"
#include "host/records/batch_records.h"
#include "host/text/utf8_conversion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A JSON value as the records hold them: strings, numbers, true, objects (members in order), arrays.
struct Json {
    enum Kind { String, Number, True, Object, Array } kind = String;
    std::string text; // String: decoded; Number: as written
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;

    const Json* Member(const std::string& name) const {
        for (const auto& member : members) {
            if (member.first == name) {
                return &member.second;
            }
        }
        return nullptr;
    }
};

// The strict reader of what the record writer may produce.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    Json Value() {
        Require(at_ < text_.size());
        Json value;
        const char c = text_[at_];
        if (c == '"') {
            value.kind = Json::String;
            value.text = String();
        } else if (c == '{') {
            value.kind = Json::Object;
            ++at_;
            while (!Take('}')) {
                if (!value.members.empty()) {
                    Require(Take(','));
                }
                std::string name = String();
                Require(Take(':'));
                for (const auto& member : value.members) {
                    Require(member.first != name); // the writer never repeats a member
                }
                value.members.emplace_back(std::move(name), Value());
            }
        } else if (c == '[') {
            value.kind = Json::Array;
            ++at_;
            while (!Take(']')) {
                if (!value.items.empty()) {
                    Require(Take(','));
                }
                value.items.push_back(Value());
            }
        } else if (text_.compare(at_, 4, "true") == 0) {
            value.kind = Json::True;
            at_ += 4;
        } else {
            value.kind = Json::Number;
            while (at_ < text_.size() && (text_[at_] == '-' || (text_[at_] >= '0' && text_[at_] <= '9'))) {
                value.text.push_back(text_[at_++]);
            }
            Require(!value.text.empty());
        }
        return value;
    }

    size_t At() const { return at_; }

private:
    bool Take(char c) {
        Require(at_ < text_.size());
        if (text_[at_] != c) {
            return false;
        }
        ++at_;
        return true;
    }

    std::string String() {
        Require(Take('"'));
        std::string value;
        Require(ReadJsonString(text_, &at_, &value));
        return value;
    }

    const std::string& text_;
    size_t at_ = 0;
};

Json ParseRecord(const std::string& record) {
    Require(!record.empty() && record.back() == '\n' && record.find('\n') == record.size() - 1);
    JsonReader reader(record);
    Json value = reader.Value();
    Require(value.kind == Json::Object && reader.At() == record.size() - 1);
    return value;
}

// The members' names in order must follow this order (each at most once).
void CheckOrder(const Json& record, const std::vector<std::string>& order) {
    size_t next = 0;
    for (const auto& member : record.members) {
        while (next < order.size() && order[next] != member.first) {
            ++next;
        }
        Require(next < order.size());
        ++next;
    }
}

const std::vector<std::string> kRfc5424Order = {
    "received", "from",     "pri",    "facility", "severity",        "version", "timestamp",
    "hostname", "app_name", "procid", "msgid",    "structured_data", "message", "truncated"};
const std::vector<std::string> kRfc3164Order = {"received",  "from",     "pri",     "facility", "severity",
                                                "timestamp", "hostname", "message", "truncated"};

std::string RecordOf(const std::string& message, bool truncated, RecordFormat format, FormatCounts* formats) {
    MessageBatch batch;
    batch.Add("tcp 127.0.0.1:1", message.data(), message.size(), 0, truncated);
    InProcessDecoder decoder;
    BatchRecords records(format);
    std::string text;
    records.Append(&decoder, batch, &text);
    *formats = records.Formats();
    Require(formats->rfc5424 + formats->rfc3164 + formats->rfc3164WithoutHeader == 1);
    return text;
}

// A value escaped again for structured data.
std::string EscapeValue(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '"' || c == '\\' || c == ']') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

std::string FieldOrNil(const Json& record, const char* name) {
    const Json* field = record.Member(name);
    return field != nullptr ? field->text : "-";
}

// The RFC 5424 message a record stands for.
std::string MessageFromRecord(const Json& record) {
    std::string wire = "<" + record.Member("pri")->text + ">1";
    for (const char* name : {"timestamp", "hostname", "app_name", "procid", "msgid"}) {
        wire += " " + FieldOrNil(record, name);
    }
    wire += " ";
    const Json* sd = record.Member("structured_data");
    if (sd == nullptr) {
        wire += "-";
    } else {
        Require(sd->kind == Json::Object && !sd->members.empty());
        for (const auto& element : sd->members) {
            wire += "[" + element.first;
            for (const auto& param : element.second.members) {
                if (param.second.kind == Json::String) {
                    wire += " " + param.first + "=\"" + EscapeValue(param.second.text) + "\"";
                    continue;
                }
                Require(param.second.kind == Json::Array && param.second.items.size() >= 2);
                for (const Json& item : param.second.items) {
                    Require(item.kind == Json::String);
                    wire += " " + param.first + "=\"" + EscapeValue(item.text) + "\"";
                }
            }
            wire += "]";
        }
    }
    if (const Json* message = record.Member("message"); message != nullptr) {
        // A MSG that starts with a BOM keeps it only behind another.
        wire += " " + std::string(message->text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? "\xEF\xBB\xBF" : "") +
                message->text;
    }
    return wire;
}

std::string Or(std::string_view field, const char* nil) {
    return field.empty() ? std::string(nil) : std::string(field);
}

// The fields and MSG of an RFC 5424 reading spell its text again.
void CheckCovers(const std::string& text, const Rfc5424Message& m) {
    std::string spelled = "1 " + Or(m.timestamp, "-") + " " + Or(m.hostName, "-") + " " + Or(m.appName, "-") +
                          " " + Or(m.procId, "-") + " " + Or(m.msgId, "-") + " " + Or(m.structuredData, "-");
    if (m.hasMessage) {
        const std::string rest = text.substr(std::min(text.size(), spelled.size() + 1));
        const bool bom = rest.compare(0, 3, "\xEF\xBB\xBF") == 0;
        spelled += " " + std::string(bom ? "\xEF\xBB\xBF" : "") + std::string(m.message);
    }
    Require(spelled == text);
    size_t params = 0;
    for (const SdElement& element : m.elements) {
        Require(element.firstParam == params);
        params += element.paramCount;
    }
    Require(params == m.params.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const bool cut = (data[0] & 1) != 0;
    const std::string whole(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t maxMessage = 1 + (size_t(data[1]) | size_t(data[2]) << 8) % 2048;
    const bool truncated = cut && whole.size() > maxMessage;
    const std::string message = truncated ? whole.substr(0, maxMessage) : whole;

    FormatCounts formats;
    const std::string json = RecordOf(message, truncated, RecordFormat::JsonLines, &formats);
    const std::string tsv = RecordOf(message, truncated, RecordFormat::Tsv, &formats);
    Require(!tsv.empty() && tsv.back() == '\n' && tsv.find('\n') == tsv.size() - 1);
    size_t tabs = 0;
    for (const char c : tsv) {
        tabs += c == '\t';
    }
    Require(tabs == 13);
    const Json record = ParseRecord(json);
    Require((record.Member("truncated") != nullptr) == truncated);

    const PriPrefix pri = ParsePri(message.data(), message.size());
    const std::string text = message.substr(pri.length);
    Rfc5424Message reading;
    const bool rfc5424 = pri.pri >= 0 && ReadRfc5424(text, truncated, &reading);
    Require(rfc5424 == (formats.rfc5424 == 1));
    Require(rfc5424 == (record.Member("version") != nullptr));
    if (truncated) {
        // A cut message is RFC 5424 when the whole one is and the cut left its "1 "; the fields that
        // came whole are those of the whole message.
        Rfc5424Message full;
        const std::string wholeText = whole.substr(pri.length);
        if (pri.pri >= 0 && ReadRfc5424(wholeText, false, &full) && text.size() >= 2) {
            Require(rfc5424);
            const std::string_view got[] = {reading.timestamp, reading.hostName, reading.appName,
                                            reading.procId,    reading.msgId,    reading.structuredData};
            const std::string_view want[] = {full.timestamp, full.hostName, full.appName,
                                             full.procId,    full.msgId,    full.structuredData};
            for (size_t i = 0; i < 6; ++i) {
                Require(got[i].empty() || got[i] == want[i]);
            }
        }
    }
    if (rfc5424) {
        CheckOrder(record, kRfc5424Order);
        if (!truncated) {
            CheckCovers(text, reading);
        }
        // Built again from the record, the message reads back to the same record.
        const std::string again = MessageFromRecord(record);
        FormatCounts againFormats;
        const std::string againJson = RecordOf(again, truncated, RecordFormat::JsonLines, &againFormats);
        if (!truncated) {
            Require(againFormats.rfc5424 == 1);
            Require(againJson == json);
        }
        return 0;
    }
    CheckOrder(record, kRfc3164Order);
    Require(record.Member("message") != nullptr);
    // The decoder's message, or the whole text as the decoder got it.
    std::string handed;
    for (const char c : text) {
        if (c == '\0') {
            handed += "#000";
        } else {
            handed += c;
        }
    }
    SyslogMessage decoded;
    decoded.ResetUtf8(handed.data(), handed.size());
    VARIANT_BOOL handled = VARIANT_FALSE;
    Require(Decode(&decoded, &handled) == S_OK);
    const Utf16String* decodedMessage = decoded.FindField(SyslogFieldMessage);
    const std::string expected =
        decodedMessage != nullptr ? Utf8FromUtf16(*decodedMessage) : Utf8FromUtf16(Utf16FromUtf8(handed));
    Require(record.Member("message")->text == expected);
    Require((record.Member("timestamp") != nullptr) == (formats.rfc3164 == 1));
    return 0;
}
