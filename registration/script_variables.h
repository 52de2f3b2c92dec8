// The variables of one registry-script run and the expansion of "%NAME%" and "%%" in a script text.
#pragma once

#include "platform/platform.h"

// One variable: both texts are task-allocator copies owned by the table.
struct ScriptVariablePair {
    LPOLESTR name;
    LPOLESTR value;
};

// The table of one script run. A value-initialised record ({}) is an empty table; its first Add
// makes room for ten pairs. The owner frees `items` with PoolFree after Clear.
struct ScriptVariables {
    ScriptVariablePair** items; // from the module's pool, in the order of addition
    LONG count;
    LONG capacity;

    // Copies both texts. S_OK, E_INVALIDARG for a null text, or E_OUTOFMEMORY with the table as it was.
    HRESULT Add(LPCOLESTR name, LPCOLESTR value);
    // The value of the first pair whose name is the same script name (SameScriptName), or null.
    LPCOLESTR Find(LPCOLESTR name) const;
    // Frees every pair; the items array and the capacity stay. S_OK.
    HRESULT Clear();
};

inline constexpr LONG kScriptVariablesFirstCapacity = 10;
// The longest variable name, in UTF-16 units.
inline constexpr int kMaxVariableNameUnits = 31;

// The state of one script run: the cursor into the text being read, the run's variables and the
// root entries that the run leaves alone.
struct ScriptReader {
    LPCOLESTR cursor;
    ScriptVariables* variables;
    // Names of key entries of the root blocks, ending with null (or null for none): those keys are
    // someone else's too for this run, so it never deletes them: the unregister pass (the rollback
    // included) reads them as missing keys, the register pass's ForceRemove and Delete spare them.
    const LPCOLESTR* keptRootEntries;
};

// Copies text into a new task-allocator buffer (*expanded, freed by the caller with CoTaskMemFree)
// with each "%NAME%" replaced by the variable's value as stored and each "%%" by "%". Statuses:
// DISP_E_EXCEPTION for a '%' that is never closed or an unknown name, E_FAIL for a name longer than
// 31 units, E_OUTOFMEMORY, E_POINTER / E_INVALIDARG for missing arguments. *expanded is null after
// a failure. The reader's cursor ends where the expansion stopped.
HRESULT ExpandVariables(ScriptReader* reader, LPCOLESTR text, LPOLESTR* expanded);
