#include "registration/script_runner.h"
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
    HKEY slot;
    bool noRemove;
};

bool IsKeyword(LPCOLESTR token, LPCOLESTR keyword) {
    return lstrcmpiW(token, keyword) == 0;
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
    for (LPCOLESTR p = name; *p != 0; p = CharNextW(p)) {
        if (*p == OLECHAR('\\')) {
            return false;
        }
    }
    return true;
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

// Register pass.

HRESULT RegisterKeyEntry(BlockLevel* level) {
    LPOLESTR token = level->token;
    if (!IsUsableKeyName(token)) {
        return DISP_E_EXCEPTION;
    }
    if (OpenSubkey(&level->slot, level->parent, token, KEY_ALL_ACCESS) != ERROR_SUCCESS &&
        OpenSubkey(&level->slot, level->parent, token, KEY_READ) != ERROR_SUCCESS) {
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
        status = ApplyBlock(level->reader, token, level->slot, TRUE, FALSE, level->depth + 1);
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
        if (!IsProtectedKeyName(token)) {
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
        status = ApplyBlock(level->reader, level->token, level->parent, FALSE, TRUE, level->depth + 1);
        if (SUCCEEDED(status)) {
            status = ReadToken(level->reader, level->token);
        }
    }
    return status;
}

HRESULT UnregisterKeyEntry(BlockLevel* level, bool deleteEntry) {
    LPOLESTR token = level->token;
    if (!IsUsableKeyName(token)) {
        return DISP_E_EXCEPTION;
    }
    bool absent = level->absent || OpenSubkey(&level->slot, level->parent, token, KEY_READ) != ERROR_SUCCESS;
    OLECHAR name[kMaxEntryNameUnits + 1];
    lstrcpynW(name, token, kMaxEntryNameUnits + 1);
    HRESULT status = ReadToken(level->reader, token);
    if (FAILED(status)) {
        return status;
    }
    if (absent) {
        return PassOverEntry(level, deleteEntry);
    }
    if (!HasChildKeys(level->slot) && !HoldsNamedValues(level->slot)) {
        if (FAILED(CloseSlot(level))) {
            return DISP_E_EXCEPTION;
        }
        if (!level->noRemove) {
            RegDeleteKeyW(level->parent, name);
        }
        return PassOverEntry(level, deleteEntry);
    }
    status = PassOverValue(level->reader, token);
    if (SUCCEEDED(status) && IsExactly(token, OLECHAR('{'))) {
        if (deleteEntry) {
            return DISP_E_EXCEPTION;
        }
        status = ApplyBlock(level->reader, token, level->slot, FALSE, FALSE, level->depth + 1);
        if (SUCCEEDED(status)) {
            status = ReadToken(level->reader, token);
        }
    }
    if (FAILED(status)) {
        return status;
    }
    if (!HasChildKeys(level->slot)) {
        if (FAILED(CloseSlot(level))) {
            return DISP_E_EXCEPTION;
        }
        if (!level->noRemove) {
            RegDeleteKeyW(level->parent, name);
        }
    }
    // A key that keeps subkeys the script does not name stays with everything below it, a subkey
    // of its own name included: those subkeys are someone else's data.
    return S_OK;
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

} // namespace

HRESULT ApplyBlock(ScriptReader* reader, LPOLESTR token, HKEY parent, BOOL registering, BOOL absent,
                   int depth) {
    if (depth < 0 || depth >= kMaxBlockDepth) {
        return DISP_E_EXCEPTION;
    }
    BlockLevel level = {reader, token, parent, absent != FALSE, depth, nullptr, false};
    HRESULT status = ReadToken(reader, token);
    while (SUCCEEDED(status) && token[0] != OLECHAR('}')) {
        status = registering ? RegisterEntry(&level) : UnregisterEntry(&level);
    }
    if (level.slot != nullptr) {
        RegCloseKey(level.slot);
    }
    return status;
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
    if (type == REG_SZ) {
        RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       DWORD(length + 1) * DWORD(sizeof(OLECHAR)));
    } else if (type == REG_DWORD) {
        ULONG number = 0;
        if (FAILED(VarUI4FromStr(text, 0, 0, &number))) {
            return DISP_E_EXCEPTION; // nothing is written for a text that is not a number
        }
        const BYTE data[4] = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
        RegSetValueExW(key, valueName, 0, REG_DWORD, data, 4);
    } else {
        if (length % 2 != 0) {
            return E_FAIL;
        }
        BYTE data[kTokenBufferUnits / 2] = {};
        for (int i = 0; i < length; ++i) {
            data[i / 2] = BYTE(data[i / 2] | (HexNibble(text[i]) << (i % 2 == 0 ? 4 : 0)));
        }
        RegSetValueExW(key, valueName, 0, REG_BINARY, data, DWORD(length / 2));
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
        status = ApplyBlock(reader, token, root, registering ? TRUE : FALSE, FALSE, 0);
        if (FAILED(status)) {
            if (registering) {
                // Take back what the failed block wrote; the failure of the register pass stands.
                reader->cursor = blockStart;
                ApplyBlock(reader, token, root, FALSE, FALSE, 0);
            }
            break;
        }
        SkipBlanks(reader);
    }
    CoTaskMemFree(expanded);
    reader->cursor = nullptr;
    return status;
}
