#include "host/records/record_formats.h"

#include "host/text/sse2_support.h"
#include "host/network/syslog_pri.h"
#include "host/text/utf8_conversion.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

const char kHexDigits[] = "0123456789abcdef";

// How one format writes field text: the two ASCII characters it escapes beside those below U+0020,
// the short escapes it knows, and the prefix of the two-hex-digit escape it uses for the rest.
struct FieldEscaping {
    OLECHAR alsoEscaped[2];
    const char* (*shortEscape)(uint32_t c);
    const char* hexPrefix;

    constexpr bool Escapes(uint32_t c) const {
        return c < 0x20 || c == alsoEscaped[0] || c == alsoEscaped[1];
    }
};

// For one format, whether each byte is plain ASCII that it writes as it is: one look-up a byte.
struct PlainBytes {
    bool plain[256];
};

template <const FieldEscaping& escaping> constexpr PlainBytes MakePlainBytes() {
    PlainBytes bytes{};
    for (uint32_t c = 0; c < 0x80; ++c) {
        bytes.plain[c] = !escaping.Escapes(c);
    }
    return bytes;
}

// The short escapes both formats share.
const char* CommonShortEscape(uint32_t c) {
    switch (c) {
    case '\\':
        return "\\\\";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    default:
        return nullptr;
    }
}

const char* JsonShortEscape(uint32_t c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    default:
        return CommonShortEscape(c);
    }
}

constexpr FieldEscaping kJsonEscaping = {{'"', '\\'}, JsonShortEscape, "\\u00"};
constexpr FieldEscaping kTsvEscaping = {{'\\', 0x7F}, CommonShortEscape, "\\x"};

template <const FieldEscaping& escaping> constexpr PlainBytes kPlainBytes = MakePlainBytes<escaping>();

// Writes the escape of ASCII character `c` at `out` (at most 6 bytes); returns the position after it.
char* PutEscape(uint32_t c, const FieldEscaping& escaping, char* out) {
    const char* text = escaping.shortEscape(c);
    if (text != nullptr) {
        for (; *text != '\0'; ++text) {
            *out++ = *text;
        }
        return out;
    }
    for (text = escaping.hexPrefix; *text != '\0'; ++text) {
        *out++ = *text;
    }
    *out++ = kHexDigits[(c >> 4) & 0xF];
    *out++ = kHexDigits[c & 0xF];
    return out;
}

#if defined(RFC_HOST_SSE2)
// 0xFFFF in each lane whose unit is plain ASCII that the format writes as it is.
template <const FieldEscaping& escaping> RFC_SSE2_FUNCTION __m128i PlainUnits(__m128i units) {
    // Signed compare: units from U+8000 up count as below U+0020, which only flags them again.
    const __m128i escaped =
        _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)),
                     _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(short(escaping.alsoEscaped[0]))),
                                  _mm_cmpeq_epi16(units, _mm_set1_epi16(short(escaping.alsoEscaped[1])))));
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    return _mm_andnot_si128(escaped, ascii);
}

// For 16 units at `in`: writes them as 16 bytes at `out` (a unit of U+0080 or more as some byte) and
// returns a mask with bit k set when unit k is plain.
template <const FieldEscaping& escaping>
RFC_SSE2_FUNCTION unsigned PutSixteenUnits(const OLECHAR* in, char* out) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    return unsigned(
        _mm_movemask_epi8(_mm_packs_epi16(PlainUnits<escaping>(low), PlainUnits<escaping>(high))));
}

// The same for 8 units: bits 0 to 7.
template <const FieldEscaping& escaping>
RFC_SSE2_FUNCTION unsigned PutEightUnits(const OLECHAR* in, char* out) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    return unsigned(_mm_movemask_epi8(_mm_packs_epi16(PlainUnits<escaping>(units), _mm_setzero_si128())));
}

// The count of plain units that a mask shows from lane `first` on, up to the mask's `lanes`.
inline size_t PlainLanes(unsigned mask, size_t first, size_t lanes) {
    const unsigned stops = ~(mask >> first) | (1u << (lanes - first)); // a stop at the end of the lanes
    return size_t(__builtin_ctz(stops));
}

// CopyPlainAscii for 8 units or more, 16 at a time, then 8.
template <const FieldEscaping& escaping>
RFC_SSE2_FUNCTION size_t CopyPlainGroups(const OLECHAR* in, size_t count, char* out) {
    size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const unsigned mask = PutSixteenUnits<escaping>(in + done, out + done);
        if (mask != 0xFFFF) {
            return done + PlainLanes(mask, 0, 16);
        }
    }
    if (done + 8 <= count) {
        const unsigned mask = PutEightUnits<escaping>(in + done, out + done);
        if (mask != 0xFF) {
            return done + PlainLanes(mask, 0, 8);
        }
        done += 8;
    }
    if (done == count) {
        return done;
    }
    // The last units: the last 8 again, overlapping plain bytes already written with the same.
    const size_t first = done - (count - 8);
    return done + PlainLanes(PutEightUnits<escaping>(in + count - 8, out + count - 8), first, 8);
}
#endif

// How many of the `count` units at `in` lead with plain ASCII that the format writes as it is, each
// written as one byte at `out`. Room for `count` bytes at `out`; bytes past the plain ones may be
// overwritten.
template <const FieldEscaping& escaping> size_t CopyPlainAscii(const OLECHAR* in, size_t count, char* out) {
#if defined(RFC_HOST_SSE2)
    if (count >= 8 && Sse2Available()) {
        return CopyPlainGroups<escaping>(in, count, out);
    }
#endif
    size_t done = 0;
    for (; done < count && in[done] < 0x80 && !escaping.Escapes(in[done]); ++done) {
        out[done] = char(in[done]);
    }
    return done;
}

#if defined(RFC_HOST_SSE2)
// For 16 bytes at `in`: copies them to `out` and returns a mask with bit k set when byte k is plain
// ASCII that the format writes as it is.
template <const FieldEscaping& escaping>
RFC_SSE2_FUNCTION unsigned PutSixteenBytes(const char* in, char* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    // Signed compare: bytes from 0x80 up count as below 0x20, which flags them too.
    const __m128i escaped =
        _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(escaping.alsoEscaped[0]))),
                                  _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(escaping.alsoEscaped[1])))));
    return ~unsigned(_mm_movemask_epi8(escaped)) & 0xFFFFu;
}

// CopyPlainBytes for 16 bytes or more, 16 at a time; the last group may overlap the one before.
template <const FieldEscaping& escaping>
RFC_SSE2_FUNCTION size_t CopyPlainByteGroups(const char* in, size_t count, char* out) {
    size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const unsigned mask = PutSixteenBytes<escaping>(in + done, out + done);
        if (mask != 0xFFFF) {
            return done + PlainLanes(mask, 0, 16);
        }
    }
    if (done == count) {
        return done;
    }
    const size_t from = count - 16;
    return done + PlainLanes(PutSixteenBytes<escaping>(in + from, out + from), done - from, 16);
}
#endif

// How many of the `count` bytes at `in` lead with plain ASCII that the format writes as it is, each
// copied to `out`. Room for `count` bytes at `out`; bytes past the plain ones may be overwritten.
template <const FieldEscaping& escaping> size_t CopyPlainBytes(const char* in, size_t count, char* out) {
#if defined(RFC_HOST_SSE2)
    if (count >= 16 && Sse2Available()) {
        return CopyPlainByteGroups<escaping>(in, count, out);
    }
#endif
    size_t done = 0;
    for (; done < count && kPlainBytes<escaping>.plain[static_cast<unsigned char>(in[done])]; ++done) {
        out[done] = in[done];
    }
    return done;
}

// One record, built in a block on the stack and appended to the output a block at a time: a record of
// usual size is one append. (Flushed by call, not by the destructor, so that a failing append throws.)
class RecordWriter {
public:
    explicit RecordWriter(std::string* out) : out_(out) {}
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Appends what the block holds; the last call of every record.
    void Flush() {
        out_->append(block_, used_);
        used_ = 0;
    }

    template <size_t N> void Literal(const char (&text)[N]) {
        static_assert(N - 1 <= kSize, "a literal fits in the block");
        std::memcpy(Room(N - 1), text, N - 1);
        used_ += N - 1;
    }

    void Byte(char c) {
        *Room(1) = c;
        ++used_;
    }

    void Number(uint64_t value) {
        size_t count = 1;
        for (uint64_t power = 10; count < 20 && value >= power; power *= 10) {
            ++count;
        }
        char* const digits = Room(count);
        size_t i = count;
        // A 32-bit processor divides 64-bit numbers in software: the digits that fit in 32 bits, as
        // nearly all do, are taken with 32-bit divisions.
        while (value > UINT32_MAX) {
            digits[--i] = char('0' + value % 10);
            value /= 10;
        }
        auto small = uint32_t(value);
        do {
            digits[--i] = char('0' + small % 10);
            small /= 10;
        } while (small != 0);
        used_ += count;
    }

    void SignedNumber(int64_t value) {
        if (value < 0) {
            Byte('-');
        }
        Number(value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value));
    }

    // `value` in exactly `width` decimal digits (value < 10^width, width at most 8).
    void Padded(uint32_t value, size_t width) {
        char* digits = Room(width);
        for (size_t i = width; i-- > 0;) {
            digits[i] = char('0' + value % 10);
            value /= 10;
        }
        used_ += width;
    }

    // `size` bytes of `N` at `bytes`: copied as N (a copy of known size needs no call), counted as size.
    template <size_t N> void Bytes(const char (&bytes)[N], size_t size) {
        std::memcpy(Room(N), bytes, N);
        used_ += size;
    }

    // Field text as UTF-8 with the format's escapes; runs of plain ASCII are copied 16 units at a time.
    template <const FieldEscaping& escaping> void Field(const FieldText& text) {
        if (text.ascii != nullptr) {
            // The same characters as bytes: written from them, with no narrowing of units.
            Utf8Field<escaping>(std::string_view(text.ascii, text.size));
            return;
        }
        constexpr size_t kLongest = 6; // the most one character writes: an escape, or 4 bytes of UTF-8
        const size_t size = text.size;
        size_t i = 0;
        while (i < size) {
            Room(kLongest);
            const size_t plain =
                CopyPlainAscii<escaping>(text.units + i, std::min(size - i, kSize - used_), block_ + used_);
            if (plain > 0) {
                i += plain;
                used_ += plain;
                continue;
            }
            const uint32_t c = NextCodePoint(text.units, size, &i);
            char* at = block_ + used_;
            if (c >= 0x80) {
                at = PutUtf8(c, at);
            } else if (escaping.Escapes(c)) {
                at = PutEscape(c, escaping, at);
            } else {
                *at++ = char(c);
            }
            used_ = size_t(at - block_);
        }
    }

    // Received bytes as field text: UTF-8 as it came, each ill-formed sequence as one U+FFFD (as the
    // text handed to the decoder has it), with the format's escapes; with kNulAsText each NUL byte as
    // the four characters "#000", as the decoder was handed it.
    template <const FieldEscaping& escaping, bool kNulAsText = false> void Utf8Field(std::string_view text) {
        constexpr size_t kLongest = 6; // the most one character writes: an escape, or 4 bytes of UTF-8
        const auto* in = reinterpret_cast<const unsigned char*>(text.data());
        const size_t size = text.size();
        size_t i = 0;
        while (i < size) {
            Room(kLongest);
            const size_t plain =
                CopyPlainBytes<escaping>(text.data() + i, std::min(size - i, kSize - used_), block_ + used_);
            if (plain > 0) {
                i += plain;
                used_ += plain;
                continue;
            }
            char* at = block_ + used_;
            if (in[i] >= 0x80) {
                const Utf8Sequence sequence = ReadUtf8Sequence(in + i, size - i);
                if (sequence.wellFormed) {
                    std::memcpy(at, in + i, sequence.length);
                    at += sequence.length;
                } else {
                    at = PutUtf8(sequence.codePoint, at);
                }
                i += sequence.length;
            } else if (kNulAsText && in[i] == 0) {
                std::memcpy(at, "#000", 4);
                at += 4;
                ++i;
            } else {
                at = PutEscape(in[i++], escaping, at); // not plain, so escaped
            }
            used_ = size_t(at - block_);
        }
    }

    // Text the host made itself (bytes, taken as UTF-8), escaped as field text of the format.
    template <const FieldEscaping& escaping> void HostText(const std::string& text) {
        const size_t size = text.size();
        if (size <= kSize) {
            // The usual case ("tcp 127.0.0.1:41234", all plain): one copy, 16 bytes at a time.
            char* const at = Room(size);
            if (CopyPlainBytes<escaping>(text.data(), size, at) == size) {
                used_ += size;
                return;
            }
        }
        for (const char byte : text) {
            const auto c = static_cast<unsigned char>(byte);
            char* at = Room(6);
            at = c >= 0x80 || !escaping.Escapes(c) ? (*at = byte, at + 1) : PutEscape(c, escaping, at);
            used_ = size_t(at - block_);
        }
    }

    // What the block holds now: after Room(n), the next n bytes written stay in the block.
    size_t Used() const { return used_; }
    const char* Block() const { return block_; }

    // Room for `size` bytes (at most the block) at the returned position; `used_` is advanced by the caller.
    char* Room(size_t size) {
        if (used_ + size > kSize) {
            out_->append(block_, used_);
            used_ = 0;
        }
        return block_ + used_;
    }

private:
    static constexpr size_t kSize = 1024;
    char block_[kSize];
    size_t used_ = 0;
    std::string* out_;
};

void JsonMembers(const DecodedFields& fields, RecordWriter* writer) {
    if (fields.timestamp) {
        writer->Literal(",\"timestamp\":\"");
        writer->Field<kJsonEscaping>(fields.timestamp);
        writer->Byte('"');
    }
    if (fields.hostName) {
        writer->Literal(",\"hostname\":\"");
        writer->Field<kJsonEscaping>(fields.hostName);
        writer->Byte('"');
    }
    if (fields.message) {
        writer->Literal(",\"message\":\"");
        writer->Field<kJsonEscaping>(fields.message);
        writer->Byte('"');
    }
}

// TAB timestamp TAB hostname TAB message.
void TsvFields(const DecodedFields& fields, RecordWriter* writer) {
    for (const FieldText& value : {fields.timestamp, fields.hostName, fields.message}) {
        writer->Byte('\t');
        if (value) {
            writer->Field<kTsvEscaping>(value);
        }
    }
}

int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// The proleptic Gregorian date of a count of days since 1970-01-01 (counted in 400-year eras).
void CivilFromDays(int64_t days, int64_t* year, uint32_t* month, uint32_t* day) {
    days += 719468; // from 0000-03-01
    const int64_t era = FloorDivide(days, 146097);
    const auto dayOfEra = uint32_t(days - era * 146097);
    const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = int64_t(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

void Rfc3339Microseconds(int64_t microseconds, RecordWriter* writer, SecondTextCache* cache) {
    if (cache != nullptr && cache->valid &&
        uint64_t(microseconds) - uint64_t(cache->firstMicrosecond) < uint64_t(1000000)) {
        writer->Bytes(cache->text, cache->size);
        writer->Byte('.');
        writer->Padded(uint32_t(uint64_t(microseconds) - uint64_t(cache->firstMicrosecond)), 6);
        writer->Byte('Z');
        return;
    }
    // Remainder first: seconds * 1000000 would leave the range near its ends.
    int64_t remainder = microseconds % 1000000;
    int64_t seconds = microseconds / 1000000;
    if (remainder < 0) {
        remainder += 1000000;
        --seconds;
    }
    const int64_t days = FloorDivide(seconds, 86400);
    const auto secondOfDay = uint32_t(seconds - days * 86400);
    int64_t year;
    uint32_t month, day;
    CivilFromDays(days, &year, &month, &day);
    // The second's text stays in the block, where the cache takes it from.
    static_assert(sizeof SecondTextCache().text >= 20 + 15, "a signed 64-bit year and -MM-DDTHH:MM:SS");
    writer->Room(sizeof SecondTextCache().text);
    const size_t start = writer->Used();
    if (year >= 0 && year <= 9999) {
        writer->Padded(uint32_t(year), 4);
    } else {
        writer->SignedNumber(year);
    }
    writer->Byte('-');
    writer->Padded(month, 2);
    writer->Byte('-');
    writer->Padded(day, 2);
    writer->Byte('T');
    writer->Padded(secondOfDay / 3600, 2);
    writer->Byte(':');
    writer->Padded(secondOfDay / 60 % 60, 2);
    writer->Byte(':');
    writer->Padded(secondOfDay % 60, 2);
    // Only years of four digits are kept: far from the ends of the range, where the start of the
    // second could not be held.
    if (cache != nullptr && year >= 0 && year <= 9999) {
        cache->size = writer->Used() - start;
        std::memcpy(cache->text, writer->Block() + start, cache->size);
        cache->firstMicrosecond = microseconds - remainder;
        cache->valid = true;
    }
    writer->Byte('.');
    writer->Padded(uint32_t(remainder), 6);
    writer->Byte('Z');
}

} // namespace

DecodedFields FieldsOf(const SyslogMessage& message) {
    return DecodedFields{message.FindFieldText(SyslogFieldTimestamp),
                         message.FindFieldText(SyslogFieldHostName),
                         message.FindFieldText(SyslogFieldMessage)};
}

void AppendJsonRecord(uint64_t line, const DecodedFields& fields, std::string* out) {
    RecordWriter writer(out);
    writer.Literal("{\"line\":");
    writer.Number(line);
    JsonMembers(fields, &writer);
    writer.Literal("}\n");
    writer.Flush();
}

void AppendTsvRecord(uint64_t line, const DecodedFields& fields, std::string* out) {
    RecordWriter writer(out);
    writer.Number(line);
    TsvFields(fields, &writer);
    writer.Byte('\n');
    writer.Flush();
}

void AppendRecord(RecordFormat format, uint64_t line, const DecodedFields& fields, std::string* out) {
    if (format == RecordFormat::Tsv) {
        AppendTsvRecord(line, fields, out);
    } else {
        AppendJsonRecord(line, fields, out);
    }
}

void AppendRfc3339Microseconds(int64_t microseconds, std::string* out, SecondTextCache* cache) {
    RecordWriter writer(out);
    Rfc3339Microseconds(microseconds, &writer, cache);
    writer.Flush();
}

namespace {

// received TAB from TAB pri TAB facility TAB severity, the columns every received record begins with.
void TsvReceivedColumns(const ReceivedInfo& info, RecordWriter* writer, SecondTextCache* cache) {
    Rfc3339Microseconds(info.receivedMicroseconds, writer, cache);
    writer->Byte('\t');
    writer->HostText<kTsvEscaping>(info.from);
    writer->Byte('\t');
    if (info.pri >= 0) {
        writer->SignedNumber(info.pri);
        writer->Byte('\t');
        writer->SignedNumber(FacilityOf(info.pri));
        writer->Byte('\t');
        writer->SignedNumber(SeverityOf(info.pri));
    } else {
        writer->Literal("\t\t");
    }
}

// {"received":"...","from":"..." and, with a PRI, ,"pri":N,"facility":N,"severity":N
void JsonReceivedMembers(const ReceivedInfo& info, RecordWriter* writer, SecondTextCache* cache) {
    writer->Literal("{\"received\":\"");
    Rfc3339Microseconds(info.receivedMicroseconds, writer, cache);
    writer->Literal("\",\"from\":\"");
    writer->HostText<kJsonEscaping>(info.from);
    writer->Byte('"');
    if (info.pri >= 0) {
        writer->Literal(",\"pri\":");
        writer->SignedNumber(info.pri);
        writer->Literal(",\"facility\":");
        writer->SignedNumber(FacilityOf(info.pri));
        writer->Literal(",\"severity\":");
        writer->SignedNumber(SeverityOf(info.pri));
    }
}

// ,"truncated":true when cut, and the end of the record.
void JsonRecordEnd(const ReceivedInfo& info, RecordWriter* writer) {
    if (info.truncated) {
        writer->Literal(",\"truncated\":true");
    }
    writer->Literal("}\n");
}

// TAB and the truncated column.
void TsvTruncatedColumn(const ReceivedInfo& info, RecordWriter* writer) {
    writer->Byte('\t');
    if (info.truncated) {
        writer->Byte('1');
    }
}

void TsvReceivedRecord(const ReceivedInfo& info, const DecodedFields& fields, RecordWriter* writer,
                       SecondTextCache* cache) {
    TsvReceivedColumns(info, writer, cache);
    for (const FieldText& value : {fields.timestamp, fields.hostName}) {
        writer->Byte('\t');
        if (value) {
            writer->Field<kTsvEscaping>(value);
        }
    }
    writer->Byte('\t');
    if (fields.message) {
        writer->Field<kTsvEscaping>(fields.message);
    } else {
        writer->Utf8Field<kTsvEscaping, true>(info.text);
    }
    TsvTruncatedColumn(info, writer);
    // version, app_name, procid, msgid, structured_data: RFC 5424's alone.
    writer->Literal("\t\t\t\t\t\n");
}

void JsonReceivedRecord(const ReceivedInfo& info, const DecodedFields& fields, RecordWriter* writer,
                        SecondTextCache* cache) {
    JsonReceivedMembers(info, writer, cache);
    if (fields.timestamp) {
        writer->Literal(",\"timestamp\":\"");
        writer->Field<kJsonEscaping>(fields.timestamp);
        writer->Byte('"');
    }
    if (fields.hostName) {
        writer->Literal(",\"hostname\":\"");
        writer->Field<kJsonEscaping>(fields.hostName);
        writer->Byte('"');
    }
    writer->Literal(",\"message\":\"");
    if (fields.message) {
        writer->Field<kJsonEscaping>(fields.message);
    } else {
        writer->Utf8Field<kJsonEscaping, true>(info.text);
    }
    writer->Byte('"');
    JsonRecordEnd(info, writer);
}

// ,"name":"text" when the text is there.
template <size_t N>
void JsonTextMember(const char (&member)[N], std::string_view text, RecordWriter* writer) {
    if (!text.empty()) {
        writer->Literal(member);
        writer->Utf8Field<kJsonEscaping>(text);
        writer->Byte('"');
    }
}

void JsonParamValue(const SdParam& param, RecordWriter* writer) {
    writer->Byte('"');
    if (param.escaped) {
        ForEachUnescapedPiece(param.value,
                              [writer](std::string_view piece) { writer->Utf8Field<kJsonEscaping>(piece); });
    } else {
        writer->Utf8Field<kJsonEscaping>(param.value);
    }
    writer->Byte('"');
}

// {"SD-ID":{"NAME":"value","REPEATED":["value","value"]},...}: each name at its first place in its
// element, a repeated one with all its values in order.
void JsonStructuredData(const Rfc5424Message& message, RecordWriter* writer) {
    writer->Byte('{');
    bool firstElement = true;
    for (const SdElement& element : message.elements) {
        if (!firstElement) {
            writer->Byte(',');
        }
        firstElement = false;
        writer->Byte('"');
        writer->Utf8Field<kJsonEscaping>(element.id);
        writer->Literal("\":{");
        bool firstName = true;
        for (size_t i = element.firstParam; i < element.firstParam + element.paramCount; ++i) {
            const SdParam& param = message.params[i];
            if (!param.first) {
                continue;
            }
            if (!firstName) {
                writer->Byte(',');
            }
            firstName = false;
            writer->Byte('"');
            writer->Utf8Field<kJsonEscaping>(param.name);
            writer->Literal("\":");
            if (param.nextSameName == Rfc5424Message::kNone) {
                JsonParamValue(param, writer);
                continue;
            }
            writer->Byte('[');
            for (size_t k = i; k != Rfc5424Message::kNone; k = message.params[k].nextSameName) {
                if (k != i) {
                    writer->Byte(',');
                }
                JsonParamValue(message.params[k], writer);
            }
            writer->Byte(']');
        }
        writer->Byte('}');
    }
    writer->Byte('}');
}

void JsonRfc5424Record(const ReceivedInfo& info, const Rfc5424Message& message, RecordWriter* writer,
                       SecondTextCache* cache) {
    JsonReceivedMembers(info, writer, cache);
    writer->Literal(",\"version\":1");
    JsonTextMember(",\"timestamp\":\"", message.timestamp, writer);
    JsonTextMember(",\"hostname\":\"", message.hostName, writer);
    JsonTextMember(",\"app_name\":\"", message.appName, writer);
    JsonTextMember(",\"procid\":\"", message.procId, writer);
    JsonTextMember(",\"msgid\":\"", message.msgId, writer);
    if (!message.structuredData.empty()) {
        writer->Literal(",\"structured_data\":");
        JsonStructuredData(message, writer);
    }
    if (message.hasMessage) {
        writer->Literal(",\"message\":\"");
        writer->Utf8Field<kJsonEscaping>(message.message);
        writer->Byte('"');
    }
    JsonRecordEnd(info, writer);
}

void TsvRfc5424Record(const ReceivedInfo& info, const Rfc5424Message& message, RecordWriter* writer,
                      SecondTextCache* cache) {
    TsvReceivedColumns(info, writer, cache);
    for (const std::string_view text : {message.timestamp, message.hostName, message.message}) {
        writer->Byte('\t');
        writer->Utf8Field<kTsvEscaping>(text);
    }
    TsvTruncatedColumn(info, writer);
    writer->Literal("\t1");
    for (const std::string_view text :
         {message.appName, message.procId, message.msgId, message.structuredData}) {
        writer->Byte('\t');
        writer->Utf8Field<kTsvEscaping>(text);
    }
    writer->Byte('\n');
}

} // namespace

void AppendReceivedRecord(RecordFormat format, const ReceivedInfo& info, const DecodedFields& fields,
                          std::string* out, SecondTextCache* cache) {
    RecordWriter writer(out);
    if (format == RecordFormat::Tsv) {
        TsvReceivedRecord(info, fields, &writer, cache);
    } else {
        JsonReceivedRecord(info, fields, &writer, cache);
    }
    writer.Flush();
}

void AppendRfc5424Record(RecordFormat format, const ReceivedInfo& info, const Rfc5424Message& message,
                         std::string* out, SecondTextCache* cache) {
    RecordWriter writer(out);
    if (format == RecordFormat::Tsv) {
        TsvRfc5424Record(info, message, &writer, cache);
    } else {
        JsonRfc5424Record(info, message, &writer, cache);
    }
    writer.Flush();
}
