#include "decoder/header_decoder.h"
#include "decoder/plain_scans.h"
#include "decoder/sse2_scans.h"

#include <atomic>

namespace {

// A month test is one look-up and one comparison: the names sit in a table of 16 slots indexed by a
// multiplicative hash of their units, in 32-bit words so that the i686 build needs no 64-bit
// arithmetic. Empty slots hold a third unit that no 16-bit unit equals.
struct MonthSlot {
    uint32_t firstTwo;
    uint32_t third;
};

constexpr uint32_t FirstTwoUnits(OLECHAR a, OLECHAR b) {
    return uint32_t(uint16_t(a)) | uint32_t(uint16_t(b)) << 16;
}

constexpr uint32_t MonthHashFactor = 0x21167D8Fu;

constexpr unsigned MonthSlotIndex(uint32_t firstTwo, uint32_t third) {
    return unsigned(uint32_t((firstTwo + (third << 8)) * MonthHashFactor) >> 28);
}

struct MonthSlots {
    MonthSlot slots[16];
    bool perfect;
};

constexpr MonthSlots BuildMonthSlots() {
    MonthSlots table{};
    table.perfect = true;
    for (MonthSlot& slot : table.slots) {
        slot = {0, ~uint32_t(0)};
    }
    for (const auto& month : MonthNames) {
        const uint32_t firstTwo = FirstTwoUnits(month[0], month[1]);
        const uint32_t third = uint16_t(month[2]);
        MonthSlot& slot = table.slots[MonthSlotIndex(firstTwo, third)];
        table.perfect = table.perfect && slot.third == ~uint32_t(0);
        slot = {firstTwo, third};
    }
    return table;
}

constexpr MonthSlots MonthTable = BuildMonthSlots();
static_assert(MonthTable.perfect, "every month name has a slot of its own");

inline bool IsMonth(const OLECHAR* text) {
    const uint32_t firstTwo = FirstTwoUnits(text[0], text[1]);
    const uint32_t third = uint16_t(text[2]);
    const MonthSlot& slot = MonthTable.slots[MonthSlotIndex(firstTwo, third)];
    return ((slot.firstTwo ^ firstTwo) | (slot.third ^ third)) == 0;
}

inline bool InRange(OLECHAR c, char low, char high) {
    return uint16_t(c - OLECHAR(low)) <= uint16_t(high - low);
}

template <typename Scans> inline bool CheckTimestampWith(const OLECHAR* text) {
    // Every position is tested on its own: the separators and digit ranges together, then the first
    // day character and the month.
    return Scans::TimestampShape(text) && (text[4] == ' ' || InRange(text[4], '1', '3')) && IsMonth(text);
}

template <typename Scans> inline UINT HostNameLengthWith(const OLECHAR* hostName, UINT available) {
    // The unit at `available` is the string's terminating NUL, so the scan never needs to look at it.
    const UINT length = Scans::FindSpaceOrNul(hostName, 0, available);
    return length < available && hostName[length] == ' ' ? length : 0;
}

// Writes one field from a fresh copy and frees it; a failed allocation skips the field.
inline void WriteField(ISyslogMessage* message, LONG index, BSTR value) {
    if (value != nullptr) {
        message->SetField(index, value);
        SysFreeString(value);
    }
}

// Checks and splits a raw text of `length` units and writes its fields.
template <typename Scans> inline void DecodeTextWith(ISyslogMessage* message, BSTR text, UINT length) {
    if (!CheckTimestampWith<Scans>(text)) {
        return;
    }
    WriteField(message, SyslogFieldTimestamp, SysAllocStringLen(text, TimestampLength));
    const UINT hostNameStart = TimestampLength + 1;
    const UINT hostNameLength = HostNameLengthWith<Scans>(text + hostNameStart, length - hostNameStart);
    if (hostNameLength == 0) {
        return;
    }
    WriteField(message, SyslogFieldHostName, SysAllocStringLen(text + hostNameStart, hostNameLength));
    // The message runs to the first NUL; the counted length bounds the scan.
    const UINT messageStart = hostNameStart + hostNameLength + 1;
    WriteField(
        message, SyslogFieldMessage,
        SysAllocStringLen(text + messageStart, Scans::FindNul(text, messageStart, length) - messageStart));
}

void DecodeTextPlain(ISyslogMessage* message, BSTR text, UINT length) {
    DecodeTextWith<PlainScans>(message, text, length);
}

#if defined(RFC_HAVE_SSE2_SCANS)
// Flattened so that the SSE2 scans are inlined here, the one place compiled for SSE2.
RFC_SSE2_TARGET __attribute__((flatten)) void DecodeTextVector(ISyslogMessage* message, BSTR text,
                                                               UINT length) {
    DecodeTextWith<Sse2Scans>(message, text, length);
}
RFC_SSE2_TARGET __attribute__((flatten)) bool CheckTimestampVector(const OLECHAR* text) {
    return CheckTimestampWith<Sse2Scans>(text);
}
RFC_SSE2_TARGET __attribute__((flatten)) UINT HostNameLengthVector(const OLECHAR* hostName, UINT available) {
    return HostNameLengthWith<Sse2Scans>(hostName, available);
}
#endif

// Read on every call without a lock: every thread that finds it unchosen makes the same choice.
std::atomic<LONG> activeScanPath{LONG(ScanPath::Unchosen)};

bool VectorUnitsPresent() {
    return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
}

// Asks the processor once; kept out of line so that the check on every call stays small.
__attribute__((noinline)) ScanPath ChooseNow() {
    const ScanPath path = ChooseScanPath(VectorUnitsPresent());
    activeScanPath.store(LONG(path), std::memory_order_relaxed);
    return path;
}

inline ScanPath CurrentScanPath() {
    const LONG path = activeScanPath.load(std::memory_order_relaxed);
    return path != LONG(ScanPath::Unchosen) ? ScanPath(path) : ChooseNow();
}

} // namespace

ScanPath ChooseScanPath(BOOL vectorUnitsPresent) {
#if defined(RFC_HAVE_SSE2_SCANS)
    return vectorUnitsPresent ? ScanPath::Vector : ScanPath::Plain;
#else
    (void)vectorUnitsPresent;
    return ScanPath::Plain;
#endif
}

bool ScanPathAvailable(ScanPath path) {
    switch (path) {
    case ScanPath::Plain:
        return true;
    case ScanPath::Vector:
        return ChooseScanPath(VectorUnitsPresent()) == ScanPath::Vector;
    default:
        return false;
    }
}

ScanPath ActiveScanPath() {
    return CurrentScanPath();
}

bool SetScanPath(ScanPath path) {
    if (path != ScanPath::Unchosen && !ScanPathAvailable(path)) {
        return false;
    }
    activeScanPath.store(LONG(path), std::memory_order_relaxed);
    return true;
}

bool CheckTimestamp(const OLECHAR* text) {
#if defined(RFC_HAVE_SSE2_SCANS)
    if (CurrentScanPath() == ScanPath::Vector) {
        return CheckTimestampVector(text);
    }
#endif
    return CheckTimestampWith<PlainScans>(text);
}

UINT HostNameLength(const OLECHAR* hostName, UINT available) {
#if defined(RFC_HAVE_SSE2_SCANS)
    if (CurrentScanPath() == ScanPath::Vector) {
        return HostNameLengthVector(hostName, available);
    }
#endif
    return HostNameLengthWith<PlainScans>(hostName, available);
}

HRESULT Decode(ISyslogMessage* message, VARIANT_BOOL* handled) {
    BSTR text = nullptr;
    if (SUCCEEDED(message->GetRawText(&text))) {
        const UINT length = SysStringLen(text);
        if (length >= MinimumDecodedLength) {
#if defined(RFC_HAVE_SSE2_SCANS)
            if (CurrentScanPath() == ScanPath::Vector) {
                DecodeTextVector(message, text, length);
            } else
#endif
            {
                DecodeTextPlain(message, text, length);
            }
        }
        SysFreeString(text);
    }
    *handled = VARIANT_TRUE;
    return S_OK;
}
