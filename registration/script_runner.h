// Applies a registry script to the registry (the register pass) or removes what it describes
// (the unregister pass).
#pragma once

#include "platform/platform.h"
#include "registration/script_variables.h"

// Nested blocks deeper than this are refused: each level holds a frame on the caller's stack,
// which may be a thread's 1 MB, and no real script comes near it.
inline constexpr int kMaxBlockDepth = 128;
// Key names and value names longer than this are refused rather than cut into another name.
inline constexpr int kMaxEntryNameUnits = 259;

// Expands the variables of text, then applies each root entry in turn; a root entry whose register
// pass fails is removed again by the unregister pass over its block. S_OK or the first failure.
// The reader's cursor is null afterwards: the expanded text is gone.
HRESULT RunScript(ScriptReader* reader, LPCOLESTR text, BOOL registering);
// Applies one block body below parent, the cursor just past its opening token, and leaves its
// closing token in token. absent: the block's keys are known to be missing, so it is only read.
// depth: the number of enclosing blocks.
HRESULT ApplyBlock(ScriptReader* reader, LPOLESTR token, HKEY parent, BOOL registering, BOOL absent,
                   int depth);
// With an assignment sign in token: reads the type letter and the value text, writes the value on
// key (a null name is the default value) and reads the next token. DISP_E_EXCEPTION when the value
// cannot be written.
HRESULT WriteValue(ScriptReader* reader, HKEY key, LPCOLESTR valueName, LPOLESTR token);
// With an assignment sign in token, reads the assignment and the next token and writes nothing;
// otherwise does nothing.
HRESULT PassOverValue(ScriptReader* reader, LPOLESTR token);
// Deletes the key name below parent with all its subkeys. A registry error code.
LONG DeleteKeyTree(HKEY parent, LPCOLESTR name);
// Opens name below parent into *slot, closing the key the slot held. On failure the slot is as it
// was. A registry error code (a failed close of the old key is reported; the new key is kept).
LONG OpenSubkey(HKEY* slot, HKEY parent, LPCOLESTR name, REGSAM access);
bool HasChildKeys(HKEY key);
// Whether the key holds a value other than its default value.
bool HoldsNamedValues(HKEY key);
// The value of a hexadecimal digit; 0 for any other character.
BYTE HexNibble(OLECHAR character);
