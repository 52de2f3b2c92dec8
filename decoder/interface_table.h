// The table-driven QueryInterface shared by the decoder object and the class factory.
#pragma once

#include "platform/platform.h"

// A row's routine: answers a query for the row's interface itself. S_OK means it filled `object`
// and counted the reference.
typedef HRESULT (*InterfaceRoutine)(void* primary, REFIID iid, void** object, DWORD_PTR data);

// The kind word: 0 ends the table, 1 marks an offset row, anything else is the row's routine.
union InterfaceKind {
    DWORD_PTR value;
    InterfaceRoutine routine;

    constexpr InterfaceKind(DWORD_PTR kindValue) : value(kindValue) {}
    constexpr InterfaceKind(InterfaceRoutine kindRoutine) : routine(kindRoutine) {}
};
static_assert(sizeof(InterfaceRoutine) == sizeof(DWORD_PTR), "the kind word holds a routine");

inline constexpr DWORD_PTR InterfaceKindEnd = 0;
inline constexpr DWORD_PTR InterfaceKindOffset = 1;

// One row: the interface id (null in a catch-all row), the data word (for an offset row the distance
// of the interface pointer from the primary one) and the kind word. The first row must be an offset
// row: it also answers IUnknown.
struct InterfaceEntry {
    const IID* iid;
    DWORD_PTR data;
    InterfaceKind kind;
};

// Answers a query over `table` for the object whose primary interface pointer is `primary`.
// E_POINTER for a null `object`; otherwise null is stored first, and E_NOINTERFACE is returned
// when no row answers.
HRESULT TableQueryInterface(void* primary, const InterfaceEntry* table, REFIID iid, void** object);
