// The tokens of a registry script and the constant tables of its language.
#pragma once

#include "platform/platform.h"
#include "registration/script_variables.h"

// The one token buffer of a run, in units, and the longest token it takes.
inline constexpr int kTokenBufferUnits = 4096;
inline constexpr int kMaxTokenUnits = 4094;

struct RootKeyRow {
    const OLECHAR* name;
    DWORD handleValue; // the predefined key's handle, as the platform numbers them
};

// Searched in order; the first match wins.
inline constexpr RootKeyRow RootKeyTable[14] = {
    {OLESTR("HKCR"), 0x80000000},
    {OLESTR("HKCU"), 0x80000001},
    {OLESTR("HKLM"), 0x80000002},
    {OLESTR("HKU"), 0x80000003},
    {OLESTR("HKPD"), 0x80000004},
    {OLESTR("HKDD"), 0x80000006},
    {OLESTR("HKCC"), 0x80000005},
    {OLESTR("HKEY_CLASSES_ROOT"), 0x80000000},
    {OLESTR("HKEY_CURRENT_USER"), 0x80000001},
    {OLESTR("HKEY_LOCAL_MACHINE"), 0x80000002},
    {OLESTR("HKEY_USERS"), 0x80000003},
    {OLESTR("HKEY_PERFORMANCE_DATA"), 0x80000004},
    {OLESTR("HKEY_DYN_DATA"), 0x80000006},
    {OLESTR("HKEY_CURRENT_CONFIG"), 0x80000005},
};

struct ValueTypeRow {
    const OLECHAR* letter;
    DWORD type;
};

inline constexpr ValueTypeRow ValueTypeTable[3] = {
    {OLESTR("S"), REG_SZ},
    {OLESTR("D"), REG_DWORD},
    {OLESTR("B"), REG_BINARY},
};

// Keys so named are never deleted together with their subtree.
inline constexpr const OLECHAR* ProtectedKeyNames[2] = {OLESTR("CLSID"), OLESTR("TYPELIB")};

// Whether c separates tokens: TAB, LF, CR or SPACE.
bool IsBlank(OLECHAR c);
// Moves the cursor past blanks (TAB, LF, CR, SPACE), never past the terminating NUL.
void SkipBlanks(ScriptReader* reader);
// Reads the next token into token (kTokenBufferUnits units) and leaves the cursor just past it.
// DISP_E_EXCEPTION at the end of the text, for an unterminated quoted token and for a token of
// more than 4094 units, quoted or not.
HRESULT ReadToken(ScriptReader* reader, LPOLESTR token);
// The predefined key of the first row whose name is the same script name (SameScriptName), or null.
HKEY FindRootKey(LPCOLESTR name);
// The registry type of the letter (SameScriptName), or REG_NONE.
DWORD FindValueType(LPCOLESTR letter);
// Whether name is one of ProtectedKeyNames (SameScriptName).
bool IsProtectedKeyName(LPCOLESTR name);
