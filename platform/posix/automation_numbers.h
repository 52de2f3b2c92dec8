// The automation conversion of a text to a number, for the forms a registry script uses.
#pragma once

#include "platform/posix/types.h"

#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)

// Decimal text to an unsigned 32-bit number. Accepted: blanks (space, tab, CR, LF) before and
// after, an optional '+', and decimal digits; a '-' is accepted only before a value of zero.
// A value above 4294967295 or a negative one gives DISP_E_OVERFLOW; no digits or any other
// character DISP_E_TYPEMISMATCH. locale and flags are not used. *value is written on success only.
HRESULT VarUI4FromStr(const OLECHAR* text, LCID locale, ULONG flags, ULONG* value);
