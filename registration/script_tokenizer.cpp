#include "registration/script_tokenizer.h"
#include "registration/script_names.h"

bool IsBlank(OLECHAR c) {
    return c == OLECHAR('\t') || c == OLECHAR('\n') || c == OLECHAR('\r') || c == OLECHAR(' ');
}

namespace {

// Appends one unit unless the token would grow past its limit, which counts units whatever the
// characters they make.
bool AppendUnit(LPOLESTR token, int* length, OLECHAR unit) {
    if (*length >= kMaxTokenUnits) {
        return false;
    }
    token[(*length)++] = unit;
    return true;
}

} // namespace

void SkipBlanks(ScriptReader* reader) {
    while (IsBlank(*reader->cursor)) {
        ++reader->cursor;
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
            if (!AppendUnit(token, &length, *cursor)) {
                status = DISP_E_EXCEPTION;
                break;
            }
            ++cursor;
        }
    } else {
        ++cursor;
        for (;;) {
            if (*cursor == 0) {
                status = DISP_E_EXCEPTION; // unterminated
                break;
            }
            if (*cursor == OLECHAR('\'')) {
                ++cursor;
                if (*cursor != OLECHAR('\'')) {
                    break;
                }
                // two apostrophes stand for one
            }
            if (!AppendUnit(token, &length, *cursor)) {
                status = DISP_E_EXCEPTION;
                break;
            }
            ++cursor;
        }
    }
    token[length] = 0;
    reader->cursor = cursor;
    return status;
}

HKEY FindRootKey(LPCOLESTR name) {
    for (const RootKeyRow& row : RootKeyTable) {
        if (SameScriptName(name, row.name)) {
            // Predefined keys are the sign-extended 32-bit values.
            return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(row.handleValue)));
        }
    }
    return nullptr;
}

DWORD FindValueType(LPCOLESTR letter) {
    for (const ValueTypeRow& row : ValueTypeTable) {
        if (SameScriptName(letter, row.letter)) {
            return row.type;
        }
    }
    return REG_NONE;
}

bool IsProtectedKeyName(LPCOLESTR name) {
    for (const OLECHAR* protectedName : ProtectedKeyNames) {
        if (SameScriptName(name, protectedName)) {
            return true;
        }
    }
    return false;
}
