// The host tool's reading and writing on any bytes. The first byte chooses the reader's buffer size,
// the rest is the input stream: it gives exactly one line per LF (and one more for a last line
// without LF), each the UTF-16 of its bytes without the LF and one CR before it, as a byte-at-a-time
// reference reads them; the whole input handed over as a received message gives the same. Each line is
// decoded, and its record in either format is one line: every JSON record parses back to the decoder's fields
// and every TSV field unescapes back to its field. The stream's bytes taken two at a time as fields (lone
// surrogates included) must survive the writers alike.
#include "decoder/header_decoder.h"
#include "host/records/record_formats.h"
#include "host/text/utf8_conversion.h"
#include "host/decode/utf8_line_reader.h"
#include "fuzz/record_json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A field's value as UTF-16, whichever way it is held.
Utf16String ValueOf(const FieldText& text) {
    return text.ascii != nullptr ? Utf16String(text.ascii, text.ascii + text.size)
                                 : Utf16String(text.units, text.size);
}

void CheckJson(const std::string& record, uint64_t line, const DecodedFields& fields) {
    const std::string head = "{\"line\":" + std::to_string(line);
    Require(record.compare(0, head.size(), head) == 0);
    size_t at = head.size();
    const char* names[] = {"timestamp", "hostname", "message"};
    const FieldText values[] = {fields.timestamp, fields.hostName, fields.message};
    for (int i = 0; i < 3; ++i) {
        if (!values[i]) {
            continue;
        }
        const std::string key = std::string(",\"") + names[i] + "\":\"";
        Require(record.compare(at, key.size(), key) == 0);
        at += key.size();
        std::string value;
        Require(ReadJsonString(record, &at, &value));
        Require(value == Utf8FromUtf16(ValueOf(values[i])));
    }
    Require(record.compare(at, std::string::npos, "}\n") == 0);
}

std::string UnescapeTsv(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        Require(c != '\t' && c != '\n' && c != '\r');
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        Require(i + 1 < field.size());
        const char e = field[++i];
        if (e == '\\' || e == 't' || e == 'n' || e == 'r') {
            out.push_back(e == '\\' ? '\\' : e == 't' ? '\t' : e == 'n' ? '\n' : '\r');
            continue;
        }
        Require(e == 'x' && i + 2 < field.size());
        const int high = HexValue(field[i + 1]);
        const int low = HexValue(field[i + 2]);
        Require(high >= 0 && low >= 0);
        const int byte = high * 16 + low;
        Require(byte < 0x20 || byte == 0x7F); // the only characters written by number
        out.push_back(char(byte));
        i += 2;
    }
    return out;
}

void CheckTsv(const std::string& record, uint64_t line, const DecodedFields& fields) {
    Require(!record.empty() && record.back() == '\n');
    std::vector<std::string> parts(1);
    for (size_t i = 0; i + 1 < record.size(); ++i) {
        if (record[i] == '\t') {
            parts.emplace_back();
        } else {
            parts.back().push_back(record[i]);
        }
    }
    Require(parts.size() == 4);
    Require(parts[0] == std::to_string(line));
    const FieldText values[] = {fields.timestamp, fields.hostName, fields.message};
    for (int i = 0; i < 3; ++i) {
        Require(UnescapeTsv(parts[size_t(i) + 1]) == (values[i] ? Utf8FromUtf16(ValueOf(values[i])) : ""));
    }
}

void CheckRecords(uint64_t line, const DecodedFields& fields) {
    for (RecordFormat format : {RecordFormat::JsonLines, RecordFormat::Tsv}) {
        std::string record = "kept";
        AppendRecord(format, line, fields, &record);
        Require(record.compare(0, 4, "kept") == 0); // appended, nothing replaced
        record.erase(0, 4);
        Require(record.find('\n') == record.size() - 1); // one record, one line
        if (format == RecordFormat::JsonLines) {
            CheckJson(record, line, fields);
        } else {
            CheckTsv(record, line, fields);
        }
    }
}

// The lines the reader must give for a stream.
// UTF-8 to UTF-16 one byte at a time, each maximal ill-formed subsequence one U+FFFD: the reference
// that the host's conversion, which takes runs of ASCII 16 bytes at a time, must agree with.
Utf16String ReferenceUtf16(const char* bytes, size_t size) {
    Utf16String out;
    size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t following = 0;
        uint32_t c = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead < 0x80) {
            out += OLECHAR(lead);
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
            c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            c = lead & 0x0Fu;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            c = lead & 0x07u;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            out += OLECHAR(0xFFFD);
            ++i;
            continue;
        }
        size_t taken = 1;
        for (; taken <= following && i + taken < size; ++taken) {
            const auto next = static_cast<unsigned char>(bytes[i + taken]);
            if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) {
                break;
            }
            c = (c << 6) | (next & 0x3Fu);
        }
        if (taken != following + 1) {
            out += OLECHAR(0xFFFD);
        } else if (c >= 0x10000) {
            out += OLECHAR(0xD800 + ((c - 0x10000) >> 10));
            out += OLECHAR(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += OLECHAR(c);
        }
        i += taken;
    }
    return out;
}

std::vector<Utf16String> ExpectedLines(const char* bytes, size_t size) {
    std::vector<Utf16String> lines;
    size_t start = 0;
    while (start < size) {
        const char* lf = static_cast<const char*>(std::memchr(bytes + start, '\n', size - start));
        size_t end = lf != nullptr ? size_t(lf - bytes) : size;
        size_t cut = end;
        if (lf != nullptr && cut > start && bytes[cut - 1] == '\r') {
            --cut;
        }
        lines.push_back(ReferenceUtf16(bytes + start, cut - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t bufferSize = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    FILE* stream = std::tmpfile();
    Require(stream != nullptr);
    Require(std::fwrite(bytes, 1, length, stream) == length);
    std::rewind(stream);
    const std::vector<Utf16String> expected = ExpectedLines(bytes, length);
    Utf8LineReader reader(stream, bufferSize);
    Utf16String line;
    uint64_t number = 0;
    for (;;) {
        const LineStatus status = reader.Next(&line);
        Require(status != LineStatus::ReadError);
        if (status == LineStatus::End) {
            break;
        }
        Require(number < expected.size() && line == expected[number]);
        ++number;
        SyslogMessage message(line);
        VARIANT_BOOL handled = VARIANT_FALSE;
        Require(Decode(&message, &handled) == S_OK);
        CheckRecords(number, FieldsOf(message));
    }
    Require(number == expected.size());
    Require(reader.Next(&line) == LineStatus::End); // and it stays at the end
    std::fclose(stream);

    // The whole input as the listener hands a message over: its raw text is the reference's.
    const Utf16String whole = ReferenceUtf16(bytes, length);
    SyslogMessage received;
    received.ResetUtf8(bytes, length);
    BSTR raw = nullptr;
    Require(received.GetRawText(&raw) == S_OK);
    Require(Utf16String(raw, SysStringLen(raw)) == whole);
    SysFreeString(raw);
    // Decoded so: fields that are ASCII pieces of the bytes are written from them, the same as from a
    // copy.
    VARIANT_BOOL handled = VARIANT_FALSE;
    Require(Decode(&received, &handled) == S_OK);
    SyslogMessage copied(whole);
    Require(Decode(&copied, &handled) == S_OK);
    Require(received.Fields() == copied.Fields());
    CheckRecords(1, FieldsOf(received));
    Utf16String appended;
    AppendUtf16FromUtf8(bytes, length, &appended);
    Require(appended == whole);

    // Any UTF-16 as fields: the stream's bytes two at a time, cut in three.
    Utf16String units(length / 2, OLECHAR(0));
    std::memcpy(units.data(), bytes, units.size() * sizeof(OLECHAR));
    const Utf16String first = units.substr(0, units.size() / 3);
    const Utf16String second = units.substr(first.size(), units.size() / 3);
    const Utf16String third = units.substr(first.size() + second.size());
    CheckRecords(uint64_t(-1), DecodedFields{&first, nullptr, &third});
    CheckRecords(0, DecodedFields{nullptr, &second, nullptr});
    return 0;
}
