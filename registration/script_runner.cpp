#include "registration/script_runner.h"
#include "registration/script_names.h"
#include "registration/script_tokenizer.h"

// The operations with large buffers stay out of the frames of the recursion.
#define NOT_INLINED __attribute__((noinline))

namespace {

// The state of one block level. The slot holds at most one open key, closed when the level ends.
struct BlockLevel {
    ScriptReader* reader;
    LPOLESTR token; // the run's one token buffer
    HKEY parent;    // the caller's; never closed here
    bool absent;
    int depth;
    // Set only in the rollback of a failed register pass: where that pass stopped. Entries that
    // begin after it were never reached, and keys of the same names may be someone else's.
    LPCOLESTR reach;
    HKEY slot;
    bool noRemove;
};

// Ends a rollback at the first entry that the failed register pass did not reach. The levels above
// still remove their own keys as they unwind.
constexpr HRESULT kRollbackEnd = E_FAIL; // any failure would do: the rollback's status is not used

// A failure ends the unregister pass at once, except in a rollback: there each level still removes
// the key it opened, so that what the register pass created before the failure does not stay.
bool StopsAtOnce(const BlockLevel* level, HRESULT status) {
    return FAILED(status) && level->reach == nullptr;
}

// ApplyBlock with the rollback's reach (null outside a rollback).
HRESULT ApplyBlockLevel(ScriptReader* reader, LPOLESTR token, HKEY parent, bool registering, bool absent,
                        int depth, LPCOLESTR reach);

bool IsKeyword(LPCOLESTR token, LPCOLESTR keyword) {
    return SameScriptName(token, keyword);
}

bool IsExactly(LPCOLESTR token, OLECHAR character) {
    return token[0] == character && token[1] == 0;
}

// A key name names exactly one existing or possible key below the parent. An empty name would
// stand for the parent itself, and a longer name than can be remembered could later delete a
// different key, so both are refused with the grammar's own exclusions.
bool IsUsableKeyName(LPCOLESTR name) {
    if (name[0] == 0 || name[0] == OLECHAR('}') || lstrlenW(name) > kMaxEntryNameUnits) {
        return false;
    }
    for (LPCOLESTR p = name; *p != 0; ++p) {
        if (*p == OLECHAR('\\')) {
            return false;
        }
    }
    return true;
}

// Whether name is one of the run's kept root entries, at the level of a root block.
bool IsKeptRootEntry(const BlockLevel* level, LPCOLESTR name) {
    if (level->depth != 0 || level->reader->keptRootEntries == nullptr) {
        return false;
    }
    for (const LPCOLESTR* kept = level->reader->keptRootEntries; *kept != nullptr; ++kept) {
        if (SameScriptName(name, *kept)) {
            return true;
        }
    }
    return false;
}

// "Delete" and "Val" entries take no nested block; a "{" after them would otherwise be read as
// a key named "{".
HRESULT RefuseNestedBlock(LPCOLESTR token) {
    return IsExactly(token, OLECHAR('{')) ? DISP_E_EXCEPTION : S_OK;
}

// Moves the slot's key out and closes it.
HRESULT CloseSlot(BlockLevel* level) {
    HKEY key = level->slot;
    level->slot = nullptr;
    return RegCloseKey(key) == ERROR_SUCCESS ? S_OK : DISP_E_EXCEPTION;
}

// Opens name below the parent into the slot. S_FALSE when it cannot be opened so (the slot is as it
// was); DISP_E_EXCEPTION when the key the slot held cannot be closed (the new key is in the slot all
// the same and is closed with the level).
HRESULT OpenIntoSlot(BlockLevel* level, LPCOLESTR name, REGSAM access) {
    HKEY before = level->slot;
    if (OpenSubkey(&level->slot, level->parent, name, access) == ERROR_SUCCESS) {
        return S_OK;
    }
    // The new key was opened while the old one was still open, so their handles differ.
    return level->slot == before ? S_FALSE : DISP_E_EXCEPTION;
}

// Reads "Val name = type text" with the name in token; fills valueName (kMaxEntryNameUnits + 1).
HRESULT ReadValueEntryHead(BlockLevel* level, LPOLESTR valueName) {
    HRESULT status = ReadToken(level->reader, level->token);
    if (FAILED(status)) {
        return status;
    }
    if (lstrlenW(level->token) > kMaxEntryNameUnits) {
        return DISP_E_EXCEPTION;
    }
    lstrcpynW(valueName, level->token, kMaxEntryNameUnits + 1);
    status = ReadToken(level->reader, level->token);
    if (FAILED(status)) {
        return status;
    }
    return level->token[0] == OLECHAR('=') ? S_OK : DISP_E_EXCEPTION;
}

bool IsDigitOf(OLECHAR c, int base) {
    if (c >= OLECHAR('0') && c <= OLECHAR('9')) {
        return c - OLECHAR('0') < base;
    }
    return base == 16 && HexNibble(c) != 0;
}

// The forms of a number that every machine reads alike: decimal digits, or "&H" or "&O" and their
// digits, with blanks around them. The platform's conversion also reads signs, decimal points,
// group separators, exponents and currency signs, some of them by the user's locale ("1,5" is 15
// or 2, "1.000" is 1 or 1000), so a script's value could differ from one machine to the next.
bool IsPortableNumberText(LPCOLESTR text) {
    while (IsBlank(*text)) {
        ++text;
    }
    int base = 10;
    if (text[0] == OLECHAR('&') && (text[1] == OLECHAR('H') || text[1] == OLECHAR('h'))) {
        base = 16;
        text += 2;
    } else if (text[0] == OLECHAR('&') && (text[1] == OLECHAR('O') || text[1] == OLECHAR('o'))) {
        base = 8;
        text += 2;
    }
    LPCOLESTR digits = text;
    while (IsDigitOf(*text, base)) {
        ++text;
    }
    if (text == digits) {
        return false;
    }
    while (IsBlank(*text)) {
        ++text;
    }
    return *text == 0;
}

// Register pass.

HRESULT RegisterKeyEntry(BlockLevel* level) {
    LPOLESTR token = level->token;
    if (!IsUsableKeyName(token)) {
        return DISP_E_EXCEPTION;
    }
    HRESULT opened = OpenIntoSlot(level, token, KEY_ALL_ACCESS);
    if (opened == S_FALSE) {
        opened = OpenIntoSlot(level, token, KEY_READ);
    }
    if (FAILED(opened)) {
        return opened;
    }
    if (opened == S_FALSE) {
        HKEY created = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(level->parent, token, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &created, &disposition) != ERROR_SUCCESS) {
            return DISP_E_EXCEPTION;
        }
        if (level->slot != nullptr && FAILED(CloseSlot(level))) {
            RegCloseKey(created);
            return DISP_E_EXCEPTION;
        }
        level->slot = created;
    }
    HRESULT status = ReadToken(level->reader, token);
    if (SUCCEEDED(status) && token[0] == OLECHAR('=')) {
        status = WriteValue(level->reader, level->slot, nullptr, token);
    }
    if (SUCCEEDED(status) && IsExactly(token, OLECHAR('{'))) {
        status = ApplyBlockLevel(level->reader, token, level->slot, true, false, level->depth + 1, nullptr);
        if (SUCCEEDED(status)) {
            status = ReadToken(level->reader, token);
        }
    }
    return status;
}

HRESULT RegisterEntry(BlockLevel* level) {
    LPOLESTR token = level->token;
    HRESULT status = S_OK;
    bool deleteEntry = IsKeyword(token, OLESTR("Delete"));
    if (deleteEntry || IsKeyword(token, OLESTR("ForceRemove"))) {
        status = ReadToken(level->reader, token);
        if (FAILED(status)) {
            return status;
        }
        if (!IsUsableKeyName(token)) {
            return DISP_E_EXCEPTION;
        }
        if (!IsProtectedKeyName(token) && !IsKeptRootEntry(level, token)) {
            DeleteKeyTree(level->parent, token); // a missing key is no error
        }
        if (deleteEntry) {
            status = ReadToken(level->reader, token);
            if (SUCCEEDED(status)) {
                status = PassOverValue(level->reader, token);
            }
            return SUCCEEDED(status) ? RefuseNestedBlock(token) : status;
        }
    }
    if (IsKeyword(token, OLESTR("NoRemove"))) {
        level->noRemove = true; // matters only when unregistering
        status = ReadToken(level->reader, token);
        if (FAILED(status)) {
            return status;
        }
    }
    if (IsKeyword(token, OLESTR("Val"))) {
        OLECHAR valueName[kMaxEntryNameUnits + 1];
        status = ReadValueEntryHead(level, valueName);
        if (SUCCEEDED(status)) {
            status = WriteValue(level->reader, level->parent, valueName, token);
        }
        return SUCCEEDED(status) ? RefuseNestedBlock(token) : status;
    }
    return RegisterKeyEntry(level);
}

// Unregister pass.

// Reads the rest of an entry whose key is gone or missing, without touching the registry.
HRESULT PassOverEntry(BlockLevel* level, bool deleteEntry) {
    HRESULT status = PassOverValue(level->reader, level->token);
    if (SUCCEEDED(status) && IsExactly(level->token, OLECHAR('{'))) {
        if (deleteEntry) {
            return DISP_E_EXCEPTION;
        }
        status = ApplyBlockLevel(level->reader, level->token, level->parent, false, true, level->depth + 1,
                                 level->reach);
        if (SUCCEEDED(status)) {
            status = ReadToken(level->reader, level->token);
        }
    }
    return status;
}

// Closes the slot's key and deletes it below the parent unless the block holds a NoRemove entry.
HRESULT RemoveSlotKey(BlockLevel* level, LPCOLESTR name) {
    if (FAILED(CloseSlot(level))) {
        return DISP_E_EXCEPTION;
    }
    if (!level->noRemove) {
        RegDeleteKeyW(level->parent, name);
    }
    return S_OK;
}

HRESULT UnregisterKeyEntry(BlockLevel* level, bool deleteEntry) {
    LPOLESTR token = level->token;
    if (!IsUsableKeyName(token)) {
        return DISP_E_EXCEPTION;
    }
    bool absent = level->absent || IsKeptRootEntry(level, token);
    if (!absent) {
        // With the right to delete values the block's Val entries are removed from this key; a key
        // that grants only reading is still walked and removed.
        HRESULT opened = OpenIntoSlot(level, token, KEY_READ | KEY_SET_VALUE);
        if (opened == S_FALSE) {
            opened = OpenIntoSlot(level, token, KEY_READ);
        }
        if (FAILED(opened)) {
            return opened;
        }
        absent = opened == S_FALSE;
    }
    OLECHAR name[kMaxEntryNameUnits + 1];
    lstrcpynW(name, token, kMaxEntryNameUnits + 1);
    HRESULT status = ReadToken(level->reader, token);
    if (absent) {
        return FAILED(status) ? status : PassOverEntry(level, deleteEntry);
    }
    if (!HasChildKeys(level->slot) && !HoldsNamedValues(level->slot)) {
        if (StopsAtOnce(level, status)) {
            return status;
        }
        HRESULT removed = RemoveSlotKey(level, name);
        if (FAILED(removed)) {
            return removed;
        }
        return FAILED(status) ? status : PassOverEntry(level, deleteEntry);
    }
    if (SUCCEEDED(status)) {
        status = PassOverValue(level->reader, token);
    }
    if (SUCCEEDED(status) && IsExactly(token, OLECHAR('{'))) {
        if (deleteEntry) {
            status = DISP_E_EXCEPTION;
        } else {
            status = ApplyBlockLevel(level->reader, token, level->slot, false, false, level->depth + 1,
                                     level->reach);
            if (SUCCEEDED(status)) {
                status = ReadToken(level->reader, token);
            }
        }
    }
    if (StopsAtOnce(level, status)) {
        return status;
    }
    if (!HasChildKeys(level->slot)) {
        HRESULT removed = RemoveSlotKey(level, name);
        if (FAILED(removed)) {
            return removed;
        }
    }
    // A key that keeps subkeys the script does not name stays with everything below it, a subkey
    // of its own name included: those subkeys are someone else's data.
    return status;
}

HRESULT UnregisterEntry(BlockLevel* level) {
    LPOLESTR token = level->token;
    HRESULT status = S_OK;
    bool deleteEntry = IsKeyword(token, OLESTR("Delete"));
    if (deleteEntry || IsKeyword(token, OLESTR("ForceRemove"))) {
        status = ReadToken(level->reader, token);
        if (FAILED(status)) {
            return status;
        }
    }
    if (IsKeyword(token, OLESTR("NoRemove"))) {
        level->noRemove = true;
        status = ReadToken(level->reader, token);
        if (FAILED(status)) {
            return status;
        }
    }
    if (IsKeyword(token, OLESTR("Val"))) {
        OLECHAR valueName[kMaxEntryNameUnits + 1];
        status = ReadValueEntryHead(level, valueName);
        if (FAILED(status)) {
            return status;
        }
        if (!level->absent) {
            RegDeleteValueW(level->parent, valueName);
        }
        status = PassOverValue(level->reader, token);
        return SUCCEEDED(status) ? RefuseNestedBlock(token) : status;
    }
    return UnregisterKeyEntry(level, deleteEntry);
}

HRESULT ApplyBlockLevel(ScriptReader* reader, LPOLESTR token, HKEY parent, bool registering, bool absent,
                        int depth, LPCOLESTR reach) {
    if (depth < 0 || depth >= kMaxBlockDepth) {
        return DISP_E_EXCEPTION;
    }
    BlockLevel level = {reader, token, parent, absent, depth, reach, nullptr, false};
    HRESULT status = ReadToken(reader, token);
    while (SUCCEEDED(status) && token[0] != OLECHAR('}')) {
        if (reach != nullptr && reader->cursor > reach) {
            status = kRollbackEnd;
            break;
        }
        status = registering ? RegisterEntry(&level) : UnregisterEntry(&level);
    }
    if (level.slot != nullptr) {
        RegCloseKey(level.slot);
    }
    return status;
}

} // namespace

HRESULT ApplyBlock(ScriptReader* reader, LPOLESTR token, HKEY parent, BOOL registering, BOOL absent,
                   int depth) {
    return ApplyBlockLevel(reader, token, parent, registering != FALSE, absent != FALSE, depth, nullptr);
}

NOT_INLINED HRESULT WriteValue(ScriptReader* reader, HKEY key, LPCOLESTR valueName, LPOLESTR token) {
    OLECHAR letter[kTokenBufferUnits];
    HRESULT status = ReadToken(reader, letter);
    if (FAILED(status)) {
        return status;
    }
    DWORD type = FindValueType(letter);
    if (type == REG_NONE) {
        return DISP_E_EXCEPTION;
    }
    OLECHAR text[kTokenBufferUnits];
    status = ReadToken(reader, text);
    if (FAILED(status)) {
        return status;
    }
    int length = lstrlenW(text);
    // A value that could not be written fails the entry: a registration that lacks it is not one.
    LONG written = ERROR_SUCCESS;
    if (type == REG_SZ) {
        written = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 DWORD(length + 1) * DWORD(sizeof(OLECHAR)));
    } else if (type == REG_DWORD) {
        ULONG number = 0;
        // Nothing is written for a text that is not a number or that machines read differently.
        if (!IsPortableNumberText(text) || FAILED(VarUI4FromStr(text, 0, 0, &number))) {
            return DISP_E_EXCEPTION;
        }
        const BYTE data[4] = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
        written = RegSetValueExW(key, valueName, 0, REG_DWORD, data, 4);
    } else {
        if (length % 2 != 0) {
            return E_FAIL;
        }
        BYTE data[kTokenBufferUnits / 2] = {};
        for (int i = 0; i < length; ++i) {
            data[i / 2] = BYTE(data[i / 2] | (HexNibble(text[i]) << (i % 2 == 0 ? 4 : 0)));
        }
        written = RegSetValueExW(key, valueName, 0, REG_BINARY, data, DWORD(length / 2));
    }
    if (written != ERROR_SUCCESS) {
        return DISP_E_EXCEPTION;
    }
    return ReadToken(reader, token);
}

NOT_INLINED HRESULT PassOverValue(ScriptReader* reader, LPOLESTR token) {
    if (token[0] != OLECHAR('=')) {
        return S_OK;
    }
    OLECHAR scratch[kTokenBufferUnits];
    HRESULT status = ReadToken(reader, scratch); // the type letter, whatever it is
    if (SUCCEEDED(status)) {
        status = ReadToken(reader, scratch); // the value text
    }
    if (SUCCEEDED(status)) {
        status = ReadToken(reader, token);
    }
    return status;
}

NOT_INLINED LONG DeleteKeyTree(HKEY parent, LPCOLESTR name) {
    HKEY key = nullptr;
    LONG error = OpenSubkey(&key, parent, name, KEY_READ | KEY_WRITE);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    OLECHAR subkey[256];
    for (;;) {
        // Always the first: each deletion moves the others up.
        DWORD length = 256;
        if (RegEnumKeyExW(key, 0, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        error = DeleteKeyTree(key, subkey);
        if (error != ERROR_SUCCESS) {
            RegCloseKey(key);
            return error;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name);
}

LONG OpenSubkey(HKEY* slot, HKEY parent, LPCOLESTR name, REGSAM access) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(parent, name, 0, access, &key);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    LONG closeError = ERROR_SUCCESS;
    if (*slot != nullptr) {
        closeError = RegCloseKey(*slot);
    }
    *slot = key;
    return closeError;
}

bool HasChildKeys(HKEY key) {
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return subkeys > 0;
}

NOT_INLINED bool HoldsNamedValues(HKEY key) {
    DWORD values = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    if (values != 1) {
        return values > 1;
    }
    OLECHAR name[kTokenBufferUnits];
    DWORD length = kTokenBufferUnits;
    if (RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return name[0] != 0;
}

BYTE HexNibble(OLECHAR character) {
    if (character >= OLECHAR('0') && character <= OLECHAR('9')) {
        return BYTE(character - OLECHAR('0'));
    }
    if (character >= OLECHAR('A') && character <= OLECHAR('F')) {
        return BYTE(character - OLECHAR('A') + 10);
    }
    if (character >= OLECHAR('a') && character <= OLECHAR('f')) {
        return BYTE(character - OLECHAR('a') + 10);
    }
    return 0;
}

HRESULT RunScript(ScriptReader* reader, LPCOLESTR text, BOOL registering) {
    if (reader == nullptr) {
        return E_INVALIDARG;
    }
    LPOLESTR expanded = nullptr;
    HRESULT status = ExpandVariables(reader, text, &expanded);
    if (FAILED(status)) {
        reader->cursor = nullptr;
        return status;
    }
    OLECHAR token[kTokenBufferUnits];
    reader->cursor = expanded;
    while (*reader->cursor != 0) {
        status = ReadToken(reader, token);
        if (FAILED(status)) {
            break;
        }
        HKEY root = FindRootKey(token);
        if (root == nullptr) {
            status = DISP_E_EXCEPTION;
            break;
        }
        status = ReadToken(reader, token);
        if (FAILED(status)) {
            break;
        }
        if (token[0] != OLECHAR('{')) {
            status = DISP_E_EXCEPTION;
            break;
        }
        LPCOLESTR blockStart = reader->cursor;
        status = ApplyBlockLevel(reader, token, root, registering != FALSE, false, 0, nullptr);
        if (FAILED(status)) {
            if (registering) {
                // Take back what the failed block reached; the failure of the register pass stands.
                LPCOLESTR reach = reader->cursor;
                reader->cursor = blockStart;
                ApplyBlockLevel(reader, token, root, false, false, 0, reach);
            }
            break;
        }
        SkipBlanks(reader);
    }
    CoTaskMemFree(expanded);
    reader->cursor = nullptr;
    return status;
}
