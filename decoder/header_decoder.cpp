#include "decoder/header_decoder.h"
#include "decoder/utf16_vectors.h"

namespace {

// Positions 0 to 15 as two vectors of eight lanes. A lane passes when (unit - low) <= span, as
// unsigned 16-bit numbers; a span of 0xFFFF lets every unit pass (the month and the first day
// character, tested on their own).
constexpr UnitVector TimestampLow[2] = {
    {0, 0, 0, ' ', 0, '0', ' ', '0'},
    {'0', ':', '0', '0', ':', '0', '0', ' '},
};
constexpr UnitVector TimestampSpan[2] = {
    {0xFFFF, 0xFFFF, 0xFFFF, 0, 0xFFFF, 9, 0, 2},
    {9, 0, 5, 9, 0, 5, 9, 0},
};

// The three units of a month name in one word.
constexpr uint64_t PackMonth(OLECHAR a, OLECHAR b, OLECHAR c) {
    return uint64_t(uint16_t(a)) | uint64_t(uint16_t(b)) << 16 | uint64_t(uint16_t(c)) << 32;
}

// The month names in a table of 16 slots indexed by a multiplicative hash of the packed word, so that
// a month test is one look-up and one comparison. Empty slots hold a word that no three units pack to.
constexpr uint64_t MonthHashFactor = 0xC82B9CA50BBCB351ull;
constexpr uint64_t NoMonth = ~uint64_t(0);

constexpr unsigned MonthSlot(uint64_t packed) {
    return unsigned((packed * MonthHashFactor) >> 60);
}

struct MonthSlots {
    uint64_t slots[16];
    bool perfect;
};

constexpr MonthSlots BuildMonthSlots() {
    MonthSlots table{};
    table.perfect = true;
    for (uint64_t& slot : table.slots) {
        slot = NoMonth;
    }
    for (const auto& month : MonthNames) {
        const uint64_t packed = PackMonth(month[0], month[1], month[2]);
        uint64_t& slot = table.slots[MonthSlot(packed)];
        table.perfect = table.perfect && slot == NoMonth;
        slot = packed;
    }
    return table;
}

constexpr MonthSlots MonthTable = BuildMonthSlots();
static_assert(MonthTable.perfect, "every month name has a slot of its own");

inline bool IsMonth(const OLECHAR* text) {
    const uint64_t packed = PackMonth(text[0], text[1], text[2]);
    return MonthTable.slots[MonthSlot(packed)] == packed;
}

inline bool InRange(OLECHAR c, char low, char high) {
    return uint16_t(c - OLECHAR(low)) <= uint16_t(high - low);
}

// Writes one field from a fresh copy and frees it; a failed allocation skips the field.
inline void WriteField(ISyslogMessage* message, LONG index, BSTR value) {
    if (value != nullptr) {
        message->SetField(index, value);
        SysFreeString(value);
    }
}

} // namespace

bool CheckTimestamp(const OLECHAR* text) {
    // Every position is tested on its own: the separators and digit ranges lane by lane, then the
    // first day character and the month.
    UnitVector low;
    UnitVector high;
    LoadUnits(low, text);
    LoadUnits(high, text + UnitsPerVector);
    if (AnyLane(((low - TimestampLow[0]) > TimestampSpan[0]) |
                ((high - TimestampLow[1]) > TimestampSpan[1]))) {
        return false;
    }
    return (text[4] == ' ' || InRange(text[4], '1', '3')) && IsMonth(text);
}

UINT HostNameLength(const OLECHAR* hostName, UINT available) {
    // The unit at `available` is the string's terminating NUL, so the scan never needs to look at it.
    const UINT length = FindSpaceOrNul(hostName, 0, available);
    return length < available && hostName[length] == ' ' ? length : 0;
}

HRESULT Decode(ISyslogMessage* message, VARIANT_BOOL* handled) {
    BSTR text = nullptr;
    if (SUCCEEDED(message->GetRawText(&text))) {
        const UINT length = SysStringLen(text);
        if (length >= MinimumDecodedLength && CheckTimestamp(text)) {
            WriteField(message, SyslogFieldTimestamp, SysAllocStringLen(text, TimestampLength));
            const UINT hostNameStart = TimestampLength + 1;
            const UINT hostNameLength = HostNameLength(text + hostNameStart, length - hostNameStart);
            if (hostNameLength != 0) {
                WriteField(message, SyslogFieldHostName,
                           SysAllocStringLen(text + hostNameStart, hostNameLength));
                // The message runs to the first NUL; the counted length bounds the scan.
                const UINT messageStart = hostNameStart + hostNameLength + 1;
                WriteField(message, SyslogFieldMessage,
                           SysAllocStringLen(text + messageStart,
                                             FindNul(text, messageStart, length) - messageStart));
            }
        }
        SysFreeString(text);
    }
    *handled = VARIANT_TRUE;
    return S_OK;
}
