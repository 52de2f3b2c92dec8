/*
 * Answers QueryInterface from a static table of rows, walked in order. An offset row yields the
 * primary pointer moved by a byte distance. A routine row answers the query itself. IUnknown
 * always maps to the first row's offset.
 */
#include "decoder/interface_table.h"

namespace {

HRESULT AnswerWithOffset(void* primary, DWORD_PTR offset, void** object) {
    // The offset is counted in bytes: with 8-byte pointers, an offset of 8 lands on the second
    // interface's vtable pointer.
    auto* found = reinterpret_cast<IUnknown*>(static_cast<BYTE*>(primary) + offset);
    found->AddRef();
    *object = found;
    return S_OK;
}

} // namespace

HRESULT TableQueryInterface(void* primary, const InterfaceEntry* table, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
        return AnswerWithOffset(primary, table[0].data, object);
    }
    // A row with a null iid matches every id, so it can answer queries that no earlier row took.
    for (const InterfaceEntry* row = table; row->kind.value != InterfaceKindEnd; ++row) {
        if (row->iid != nullptr && !IsEqualGUID(*row->iid, iid)) {
            continue;
        }
        if (row->kind.value == InterfaceKindOffset) {
            return AnswerWithOffset(primary, row->data, object);
        }
        const HRESULT status = row->kind.routine(primary, iid, object, row->data);
        if (status == S_OK) {
            return S_OK;
        }
        *object = nullptr;
        // A failing id row ends the walk; a catch-all row, or a positive status, passes on.
        if (row->iid != nullptr && FAILED(status)) {
            return status;
        }
    }
    return E_NOINTERFACE;
}
