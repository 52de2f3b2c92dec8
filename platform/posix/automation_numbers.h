// The automation conversion of a text to a number, for the forms a registry script uses.
#pragma once

#include "platform/posix/types.h"

#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)

// Text to an unsigned 32-bit number: blanks (space, tab, CR, LF) before and after, and either
// decimal digits with an optional sign ('-' only before a value of zero), or "&H" (hexadecimal) or
// "&O" (octal) and their digits, either letter in any case. A value above 4294967295 or a negative
// one gives DISP_E_OVERFLOW; no digits or any other character DISP_E_TYPEMISMATCH. The platform's
// own conversion also reads decimal points, group separators, exponents and currency signs, some
// by the user's locale; those are not read here, and the script engine refuses them before
// converting. locale and flags are not used. *value is written on success only.
HRESULT VarUI4FromStr(const OLECHAR* text, LCID locale, ULONG flags, ULONG* value);
