// The RFC 3164 header check and split.
#pragma once

#include "rfc3164decoder.h"

// The twelve month names; only whether the first three characters equal one of them matters.
inline constexpr OLECHAR MonthNames[12][4] = {
    OLESTR("Jan"), OLESTR("Feb"), OLESTR("Mar"), OLESTR("Apr"), OLESTR("May"), OLESTR("Jun"),
    OLESTR("Jul"), OLESTR("Aug"), OLESTR("Sep"), OLESTR("Oct"), OLESTR("Nov"), OLESTR("Dec"),
};

// Length of «Mmm dd hh:mm:ss».
inline constexpr UINT TimestampLength = 15;
// A text is examined only from this counted length on: the timestamp, its space and at least three
// more characters.
inline constexpr UINT MinimumDecodedLength = 19;

// The scans that look at a text: plain ones that run everywhere, or vector ones (SSE2) where this
// build has them and the processor can run them. Decode chooses once, on its first call, from the
// processor's answer; the routines below use the same choice.
enum class ScanPath : LONG { Unchosen, Plain, Vector };

// The path for a processor that has (or lacks) the vector units, in this build.
ScanPath ChooseScanPath(BOOL vectorUnitsPresent);
// Whether this build has the path and the processor can run it.
bool ScanPathAvailable(ScanPath path);
// The path in use, chosen now if it has not been yet.
ScanPath ActiveScanPath();
// A test control: forces an available path, or with Unchosen makes the next call choose again. A
// path that is not available leaves the choice as it is and answers false.
bool SetScanPath(ScanPath path);

// The shape of «Mmm dd hh:mm:ss » at positions 0 to 15, position by position. The caller guarantees
// that positions 0 to 15 lie inside the text.
bool CheckTimestamp(const OLECHAR* text);

// Length of the host name that starts at `hostName` and ends at the next space; 0 when a NUL comes
// first or the name is empty. `available` is the number of units before the string's terminating NUL.
UINT HostNameLength(const OLECHAR* hostName, UINT available);

// Reads the message's raw text and writes the fields it decodes, in the order 1, 2, 3. Always
// stores VARIANT_TRUE and returns S_OK.
HRESULT Decode(ISyslogMessage* message, VARIANT_BOOL* handled);
