/*
 * Keeps a table of named text variables and expands "%name%" references in script text. Add copies
 * both strings into task-allocator memory and keeps them as one pool-allocated pair; Find returns
 * the value of the first pair whose name compares equal. Clear frees every pair but keeps the
 * array and its capacity for later Adds. ExpandVariables walks the text with the reader's cursor
 * into a growing buffer. On success the caller owns that buffer and frees it with CoTaskMemFree.
 */
#include "registration/script_variables.h"
#include "registration/script_names.h"
#include "server/heap_pool.h"

namespace {

// A task-allocator copy of text with its NUL, or null.
LPOLESTR CopyText(LPCOLESTR text) {
    // The count includes the terminating NUL, so the loop copies it along with the text.
    size_t units = size_t(lstrlenW(text)) + 1;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(units * sizeof(OLECHAR)));
    if (copy != nullptr) {
        for (size_t i = 0; i < units; ++i) {
            copy[i] = text[i];
        }
    }
    return copy;
}

void FreePair(ScriptVariablePair* pair) {
    CoTaskMemFree(pair->value);
    CoTaskMemFree(pair->name);
    PoolFree(pair);
}

// The output of an expansion: units written and room, in units.
struct Output {
    LPOLESTR text;
    size_t length;
    size_t capacity;
};

bool Append(Output* out, OLECHAR unit) {
    if (out->length == out->capacity) {
        // Doubling is refused when twice the capacity, in bytes, would no longer fit in size_t.
        if (out->capacity > (size_t(-1) / sizeof(OLECHAR)) / 2) {
            return false;
        }
        size_t capacity = out->capacity * 2;
        auto* grown = static_cast<LPOLESTR>(CoTaskMemRealloc(out->text, capacity * sizeof(OLECHAR)));
        if (grown == nullptr) {
            return false;
        }
        out->text = grown;
        out->capacity = capacity;
    }
    out->text[out->length++] = unit;
    return true;
}

} // namespace

HRESULT ScriptVariables::Add(LPCOLESTR name, LPCOLESTR value) {
    if (name == nullptr || value == nullptr) {
        return E_INVALIDARG;
    }
    auto* pair = static_cast<ScriptVariablePair*>(PoolAlloc(sizeof(ScriptVariablePair)));
    if (pair == nullptr) {
        return E_OUTOFMEMORY;
    }
    pair->name = CopyText(name);
    pair->value = CopyText(value);
    // Both copies were attempted, so FreePair releases whichever one did succeed.
    if (pair->name == nullptr || pair->value == nullptr) {
        FreePair(pair);
        return E_OUTOFMEMORY;
    }
    if (items == nullptr || count == capacity) {
        // The capacity changes only once the array has room, so a failure keeps the table whole.
        LONG room = items == nullptr ? (capacity > 0 ? capacity : kScriptVariablesFirstCapacity)
                                     : (capacity <= 0x3FFFFFFF ? capacity * 2 : 0);
        // A room of 0 means the doubled capacity would pass LONG's range, and it is treated like a
        // failed allocation.
        void* grown = room == 0 ? nullptr : PoolRealloc(items, size_t(room) * sizeof(ScriptVariablePair*));
        if (grown == nullptr) {
            FreePair(pair); // the new pair is not kept, so it must not leak
            return E_OUTOFMEMORY;
        }
        items = static_cast<ScriptVariablePair**>(grown);
        capacity = room;
    }
    items[count++] = pair;
    return S_OK;
}

LPCOLESTR ScriptVariables::Find(LPCOLESTR name) const {
    // The search is linear; when a name was added twice, the first pair added wins.
    for (LONG i = 0; i < count; ++i) {
        if (SameScriptName(items[i]->name, name)) {
            return items[i]->value;
        }
    }
    return nullptr;
}

HRESULT ScriptVariables::Clear() {
    for (LONG i = 0; i < count; ++i) {
        FreePair(items[i]);
        items[i] = nullptr;
    }
    count = 0;
    return S_OK;
}

HRESULT ExpandVariables(ScriptReader* reader, LPCOLESTR text, LPOLESTR* expanded) {
    if (expanded == nullptr) {
        return E_POINTER;
    }
    *expanded = nullptr;
    if (reader == nullptr || text == nullptr) {
        return E_INVALIDARG;
    }
    // Twice the input and one unit for the NUL: an expansion that at most doubles never grows.
    size_t length = size_t(lstrlenW(text));
    // This refuses any length whose 2 * length + 1 units would overflow the byte count.
    if (length > (size_t(-1) / sizeof(OLECHAR) - 1) / 2) {
        return E_OUTOFMEMORY;
    }
    // For example, a text of 10 units starts with room for 21 units.
    Output out = {nullptr, 0, 2 * length + 1};
    out.text = static_cast<LPOLESTR>(CoTaskMemAlloc(out.capacity * sizeof(OLECHAR)));
    if (out.text == nullptr) {
        return E_OUTOFMEMORY;
    }
    reader->cursor = text;
    HRESULT status = S_OK;
    while (*reader->cursor != 0) {
        // One unit at a time: the platform's CharNextW may step over a mark that follows a '%'
        // together with it, which would lose the mark or hide the sign.
        if (*reader->cursor != OLECHAR('%')) {
            if (!Append(&out, *reader->cursor)) {
                status = E_OUTOFMEMORY;
                break;
            }
            ++reader->cursor;
            continue;
        }
        ++reader->cursor;
        // "%%" writes one percent sign, so a variable name is never empty.
        if (*reader->cursor == OLECHAR('%')) {
            if (!Append(&out, OLECHAR('%'))) {
                status = E_OUTOFMEMORY;
                break;
            }
            ++reader->cursor;
            continue;
        }
        LPCOLESTR end = reader->cursor;
        while (*end != 0 && *end != OLECHAR('%')) {
            ++end;
        }
        // A '%' with no closing '%' before the end of the text fails the whole expansion.
        if (*end == 0) {
            status = DISP_E_EXCEPTION;
            break;
        }
        if (end - reader->cursor > kMaxVariableNameUnits) {
            status = E_FAIL;
            break;
        }
        OLECHAR name[kMaxVariableNameUnits + 1];
        // The count includes room for the NUL. For "%Module%" the span is 6 units, so exactly
        // "Module" is copied.
        lstrcpynW(name, reader->cursor, int(end - reader->cursor) + 1);
        LPCOLESTR value = reader->variables == nullptr ? nullptr : reader->variables->Find(name);
        if (value == nullptr) {
            status = DISP_E_EXCEPTION;
            break;
        }
        for (; *value != 0; ++value) {
            if (!Append(&out, *value)) {
                status = E_OUTOFMEMORY;
                break;
            }
        }
        if (status != S_OK) {
            break;
        }
        // The cursor steps past the closing '%' so that scanning resumes after the reference.
        reader->cursor = end + 1;
    }
    if (status == S_OK && !Append(&out, 0)) {
        status = E_OUTOFMEMORY;
    }
    // On any failure the partial buffer is freed and *expanded stays null.
    if (status == S_OK) {
        *expanded = out.text;
    } else {
        CoTaskMemFree(out.text);
    }
    return status;
}
