#include "registration/script_tokenizer.h"

bool IsBlank(OLECHAR c) {
    return c == OLECHAR('\t') || c == OLECHAR('\n') || c == OLECHAR('\r') || c == OLECHAR(' ');
}

namespace {

// Appends the character that spans [from, to) unless the token would grow past its limit. A
// character is checked once; the buffer keeps room for its units and the NUL.
bool AppendCharacter(LPOLESTR token, int* length, LPCOLESTR from, LPCOLESTR to) {
    if (*length >= kMaxTokenUnits || *length + (to - from) > kTokenBufferUnits - 1) {
        return false;
    }
    for (LPCOLESTR unit = from; unit < to; ++unit) {
        token[(*length)++] = *unit;
    }
    return true;
}

} // namespace

void SkipBlanks(ScriptReader* reader) {
    while (IsBlank(*reader->cursor)) {
        reader->cursor = CharNextW(reader->cursor);
    }
}

HRESULT ReadToken(ScriptReader* reader, LPOLESTR token) {
    SkipBlanks(reader);
    LPCOLESTR cursor = reader->cursor;
    int length = 0;
    HRESULT status = S_OK;
    if (*cursor == 0) {
        status = DISP_E_EXCEPTION; // the end of the text is never a token
    } else if (*cursor != OLECHAR('\'')) {
        // Unquoted: up to the next blank or the end, which stays unread.
        while (*cursor != 0 && !IsBlank(*cursor)) {
            LPCOLESTR next = CharNextW(cursor);
            if (!AppendCharacter(token, &length, cursor, next)) {
                status = DISP_E_EXCEPTION;
                break;
            }
            cursor = next;
        }
    } else {
        cursor = CharNextW(cursor);
        for (;;) {
            if (*cursor == 0) {
                status = DISP_E_EXCEPTION; // unterminated
                break;
            }
            LPCOLESTR next = CharNextW(cursor);
            if (*cursor == OLECHAR('\'')) {
                if (*next != OLECHAR('\'')) {
                    cursor = next;
                    break;
                }
                cursor = next; // two apostrophes stand for one
                next = CharNextW(cursor);
            }
            if (!AppendCharacter(token, &length, cursor, next)) {
                status = DISP_E_EXCEPTION;
                break;
            }
            cursor = next;
        }
    }
    token[length] = 0;
    reader->cursor = cursor;
    return status;
}

HKEY FindRootKey(LPCOLESTR name) {
    for (const RootKeyRow& row : RootKeyTable) {
        if (lstrcmpiW(name, row.name) == 0) {
            // Predefined keys are the sign-extended 32-bit values.
            return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(row.handleValue)));
        }
    }
    return nullptr;
}

DWORD FindValueType(LPCOLESTR letter) {
    for (const ValueTypeRow& row : ValueTypeTable) {
        if (lstrcmpiW(letter, row.letter) == 0) {
            return row.type;
        }
    }
    return REG_NONE;
}

bool IsProtectedKeyName(LPCOLESTR name) {
    for (const OLECHAR* protectedName : ProtectedKeyNames) {
        if (lstrcmpiW(name, protectedName) == 0) {
            return true;
        }
    }
    return false;
}
