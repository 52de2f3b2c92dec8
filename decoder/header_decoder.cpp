#include "decoder/header_decoder.h"

#include <cstring>

namespace {

// The scans look at eight 16-bit units per step, as two 64-bit words; a step is examined unit by
// unit only when it holds a unit of interest.
typedef uint64_t Block;
constexpr UINT UnitsPerBlock = sizeof(Block) / sizeof(OLECHAR);
constexpr UINT UnitsPerStep = 2 * UnitsPerBlock;
constexpr Block LowBits = 0x0001000100010001ull;
constexpr Block HighBits = 0x8000800080008000ull;
constexpr Block Spaces = LowBits * ' ';

inline Block LoadBlock(const OLECHAR* units) {
    Block block;
    std::memcpy(&block, units, sizeof(block));
    return block;
}

// Non-zero exactly when some 16-bit lane of the block is zero.
inline Block HasZeroUnit(Block block) {
    return (block - LowBits) & ~block & HighBits;
}

inline Block HasNul(const OLECHAR* units) {
    return HasZeroUnit(LoadBlock(units)) | HasZeroUnit(LoadBlock(units + UnitsPerBlock));
}

inline Block HasSpaceOrNul(const OLECHAR* units) {
    const Block low = LoadBlock(units);
    const Block high = LoadBlock(units + UnitsPerBlock);
    return HasZeroUnit(low) | HasZeroUnit(high) | HasZeroUnit(low ^ Spaces) | HasZeroUnit(high ^ Spaces);
}

// Index of the first NUL among units [from, end), or end when there is none.
inline UINT FindNul(const OLECHAR* text, UINT from, UINT end) {
    UINT i = from;
    while (i + UnitsPerStep <= end && HasNul(text + i) == 0) {
        i += UnitsPerStep;
    }
    while (i < end && text[i] != 0) {
        ++i;
    }
    return i;
}

// Index of the first space or NUL among units [from, end), or end when there is none.
inline UINT FindSpaceOrNul(const OLECHAR* text, UINT from, UINT end) {
    UINT i = from;
    while (i + UnitsPerStep <= end && HasSpaceOrNul(text + i) == 0) {
        i += UnitsPerStep;
    }
    while (i < end && text[i] != ' ' && text[i] != 0) {
        ++i;
    }
    return i;
}

// Unsigned comparison of the exact 16-bit value: no case folding, nothing outside ASCII passes.
inline bool InRange(OLECHAR c, char low, char high) {
    return static_cast<uint16_t>(c - OLECHAR(low)) <= static_cast<uint16_t>(high - low);
}

// The three units of a month name in one word, so that each table entry costs one comparison.
constexpr Block PackMonth(OLECHAR a, OLECHAR b, OLECHAR c) {
    return Block(uint16_t(a)) | Block(uint16_t(b)) << 16 | Block(uint16_t(c)) << 32;
}

struct PackedMonths {
    Block names[12];
};

constexpr PackedMonths PackMonthNames() {
    PackedMonths packed{};
    for (int i = 0; i < 12; ++i) {
        packed.names[i] = PackMonth(MonthNames[i][0], MonthNames[i][1], MonthNames[i][2]);
    }
    return packed;
}

constexpr PackedMonths PackedMonthNames = PackMonthNames();

inline bool IsMonth(const OLECHAR* text) {
    const Block key = PackMonth(text[0], text[1], text[2]);
    bool found = false;
    for (Block name : PackedMonthNames.names) {
        found |= key == name;
    }
    return found;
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
    const OLECHAR space = ' ';
    const OLECHAR colon = ':';
    if (text[3] != space || text[6] != space || text[9] != colon || text[12] != colon || text[15] != space) {
        return false;
    }
    if (!IsMonth(text)) {
        return false;
    }
    const bool dayFirst = text[4] == space || InRange(text[4], '1', '3');
    return dayFirst && InRange(text[5], '0', '9') && InRange(text[7], '0', '2') &&
           InRange(text[8], '0', '9') && InRange(text[10], '0', '5') && InRange(text[11], '0', '9') &&
           InRange(text[13], '0', '5') && InRange(text[14], '0', '9');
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
