#include "registration/shared_class_keys.h"
#include "include/rfc3164decoder.h"
#include "registration/error_status.h"
#include "server/heap_pool.h"

#include <cstdint>
#include <cstring>

namespace {

// A copy is a run of records in preorder: a key (its depth below the saved key and its name), then
// its values, then its subkeys. Names keep their NUL; every record starts 4-byte aligned.
enum RecordKind : DWORD { kKeyRecord = 1, kValueRecord = 2 };

struct RecordHeader {
    DWORD kind;
    DWORD depth;     // of the key the record belongs to; 0 for the saved key itself
    DWORD nameUnits; // with the NUL
    DWORD valueType; // a value's registry type; 0 for a key
    DWORD dataBytes; // a value's data; 0 for a key
};

// Deeper trees are not copied: a failure, so that nothing is removed.
constexpr DWORD kMaxDepth = 32;
constexpr DWORD kMaxKeyNameUnits = 256;
// The registry's limit for a value name, and a gigabyte of data.
constexpr DWORD kMaxValueNameUnits = 16383;
constexpr DWORD kMaxValueBytes = 0x3FFFFFFF;

size_t Aligned(size_t bytes) {
    return (bytes + 3) & ~size_t(3);
}

// Room for `more` bytes after the copy's end.
bool Reserve(SavedKey* saved, size_t more) {
    if (more > SIZE_MAX / 2 - saved->size) {
        return false;
    }
    const size_t needed = saved->size + more;
    if (needed <= saved->capacity) {
        return true;
    }
    size_t capacity = saved->capacity < 256 ? 256 : saved->capacity;
    while (capacity < needed) {
        capacity *= 2;
    }
    void* grown = PoolRealloc(saved->data, capacity);
    if (grown == nullptr) {
        return false;
    }
    saved->data = static_cast<BYTE*>(grown);
    saved->capacity = capacity;
    return true;
}

// prefix, then the id as the registry names its key.
void KeyNameOf(LPCOLESTR prefix, const GUID& id, OLECHAR* out, int units) {
    lstrcpyW(out, prefix);
    const int length = lstrlenW(prefix);
    StringFromGUID2(id, out + length, units - length);
}

// What RegQueryInfoKeyW tells of an open key.
struct KeyCounts {
    DWORD subKeys;
    DWORD values;
    DWORD longestValueName; // units, without the NUL
    DWORD longestData;      // bytes
};

LSTATUS AppendKeyRecord(SavedKey* saved, LPCOLESTR name, DWORD depth) {
    const DWORD nameUnits = DWORD(lstrlenW(name)) + 1;
    const size_t bytes = sizeof(RecordHeader) + Aligned(nameUnits * sizeof(OLECHAR));
    if (!Reserve(saved, bytes)) {
        return ERROR_OUTOFMEMORY;
    }
    const RecordHeader header = {kKeyRecord, depth, nameUnits, 0, 0};
    memcpy(saved->data + saved->size, &header, sizeof(header));
    memcpy(saved->data + saved->size + sizeof(header), name, nameUnits * sizeof(OLECHAR));
    saved->size += bytes;
    return ERROR_SUCCESS;
}

// Each value is read straight into the copy: the name into room for the longest name, the data after
// it, then moved up to the name's real end.
LSTATUS AppendValues(HKEY key, const KeyCounts& counts, DWORD depth, SavedKey* saved) {
    const size_t recordRoom = ValueRecordRoom(counts.longestValueName, counts.longestData);
    if (recordRoom == 0) {
        return ERROR_OUTOFMEMORY;
    }
    const size_t nameRoom = Aligned((size_t(counts.longestValueName) + 1) * sizeof(OLECHAR));
    for (DWORD index = 0; index < counts.values; ++index) {
        if (!Reserve(saved, recordRoom)) {
            return ERROR_OUTOFMEMORY;
        }
        BYTE* record = saved->data + saved->size;
        OLECHAR* name = reinterpret_cast<OLECHAR*>(record + sizeof(RecordHeader));
        BYTE* data = record + sizeof(RecordHeader) + nameRoom;
        DWORD units = counts.longestValueName + 1;
        DWORD type = 0;
        DWORD bytes = counts.longestData;
        const LSTATUS status = RegEnumValueW(key, index, name, &units, nullptr, &type, data, &bytes);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        const size_t nameBytes = Aligned((size_t(units) + 1) * sizeof(OLECHAR));
        memmove(record + sizeof(RecordHeader) + nameBytes, data, bytes);
        const RecordHeader header = {kValueRecord, depth, units + 1, type, bytes};
        memcpy(record, &header, sizeof(header));
        saved->size += sizeof(RecordHeader) + nameBytes + Aligned(bytes);
    }
    return ERROR_SUCCESS;
}

LSTATUS AppendTree(HKEY parent, LPCOLESTR name, DWORD depth, SavedKey* saved);

LSTATUS AppendSubkeys(HKEY key, DWORD count, DWORD depth, SavedKey* saved) {
    if (count != 0 && depth + 1 >= kMaxDepth) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    for (DWORD index = 0; index < count; ++index) {
        OLECHAR name[kMaxKeyNameUnits];
        DWORD units = kMaxKeyNameUnits;
        LSTATUS status = RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) {
            status = AppendTree(key, name, depth + 1, saved);
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

// Appends the key at name below parent, with its values and subkeys.
LSTATUS AppendTree(HKEY parent, LPCOLESTR name, DWORD depth, SavedKey* saved) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_READ | saved->view, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    KeyCounts counts = {};
    status =
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &counts.subKeys, nullptr, nullptr, &counts.values,
                         &counts.longestValueName, &counts.longestData, nullptr, nullptr);
    if (status == ERROR_SUCCESS) {
        status = AppendKeyRecord(saved, name, depth);
    }
    if (status == ERROR_SUCCESS) {
        status = AppendValues(key, counts, depth, saved);
    }
    if (status == ERROR_SUCCESS) {
        status = AppendSubkeys(key, counts.subKeys, depth, saved);
    }
    RegCloseKey(key);
    return status;
}

// Closes the keys open at depth and below.
void CloseFrom(HKEY (&open)[kMaxDepth], DWORD depth) {
    for (; depth < kMaxDepth; ++depth) {
        if (open[depth] != nullptr) {
            RegCloseKey(open[depth]);
            open[depth] = nullptr;
        }
    }
}

// Writes the copy back: ERROR_SUCCESS, or the status of the first key or value that could not be
// written (the keys below a key that could not be created are skipped).
LSTATUS WriteBack(const SavedKey& saved) {
    HKEY open[kMaxDepth] = {}; // the key open at each depth
    DWORD current = 0;
    LSTATUS first = ERROR_SUCCESS;
    for (size_t at = 0; at < saved.size;) {
        RecordHeader header;
        memcpy(&header, saved.data + at, sizeof(header));
        const LPCOLESTR name = reinterpret_cast<LPCOLESTR>(saved.data + at + sizeof(header));
        at += sizeof(header) + Aligned(header.nameUnits * sizeof(OLECHAR));
        LSTATUS status = ERROR_SUCCESS;
        if (header.kind == kKeyRecord) {
            CloseFrom(open, header.depth);
            current = header.depth;
            const HKEY parent = current == 0 ? HKEY_CLASSES_ROOT : open[current - 1];
            if (parent == nullptr) {
                continue; // its parent is already counted as lost
            }
            HKEY created = nullptr;
            status = RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_WRITE | saved.view, nullptr, &created,
                                     nullptr);
            if (status == ERROR_SUCCESS) {
                open[current] = created;
            }
        } else {
            const BYTE* data = saved.data + at;
            at += Aligned(header.dataBytes);
            if (open[current] == nullptr) {
                continue;
            }
            status = RegSetValueExW(open[current], name, 0, header.valueType, data, header.dataBytes);
        }
        if (first == ERROR_SUCCESS) {
            first = status;
        }
    }
    CloseFrom(open, 0);
    return first;
}

} // namespace

size_t ValueRecordRoom(DWORD longestValueName, DWORD longestData) {
    // Refused before any size is computed from them: no sum below can wrap, on 32 bits either.
    if (longestValueName > kMaxValueNameUnits || longestData > kMaxValueBytes) {
        return 0;
    }
    return sizeof(RecordHeader) + Aligned((size_t(longestValueName) + 1) * sizeof(OLECHAR)) +
           Aligned(longestData);
}

REGSAM OtherRegistryViewOf(bool program64, IsWow64ProcessFunction isWow64) {
    if (program64) {
        return KEY_WOW64_32KEY;
    }
    BOOL wow64 = FALSE;
    if (isWow64 == nullptr || !isWow64(GetCurrentProcess(), &wow64)) {
        return 0;
    }
    return wow64 ? KEY_WOW64_64KEY : 0;
}

REGSAM OtherRegistryView() {
    IsWow64ProcessFunction isWow64 = nullptr;
    if (HMODULE kernel = GetModuleHandleW(OLESTR("kernel32.dll"))) {
        isWow64 = reinterpret_cast<IsWow64ProcessFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    }
    return OtherRegistryViewOf(sizeof(void*) == 8, isWow64);
}

HRESULT OtherViewHoldingClass(REGSAM* holding) {
    *holding = 0;
    const REGSAM view = OtherRegistryView();
    if (view == 0) {
        return S_OK;
    }
    OLECHAR path[64];
    KeyNameOf(OLESTR("CLSID\\"), CLSID_RFC3164Decoder, path, 64);
    lstrcatW(path, OLESTR("\\InprocServer32"));
    HKEY server = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE | view, &server);
    if (status == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    if (status != ERROR_SUCCESS) {
        return StatusFromErrorCode(DWORD(status));
    }
    RegCloseKey(server);
    *holding = view;
    return S_OK;
}

HRESULT SaveInterfaceKey(REGSAM view, SavedKey* saved) {
    *saved = SavedKey{nullptr, 0, 0, view};
    OLECHAR name[64];
    KeyNameOf(OLESTR("Interface\\"), IID_IRFC3164Decoder, name, 64);
    const LSTATUS status = AppendTree(HKEY_CLASSES_ROOT, name, 0, saved);
    if (status == ERROR_FILE_NOT_FOUND && saved->size == 0) {
        return S_OK; // there is none to keep
    }
    if (status != ERROR_SUCCESS) {
        FreeSavedKey(saved);
        return StatusFromErrorCode(DWORD(status));
    }
    return S_OK;
}

HRESULT RestoreSavedKey(SavedKey* saved) {
    LSTATUS status = ERROR_SUCCESS;
    if (saved->size != 0) {
        // The copy is the only one left of the other DLL's key: a pass that lost a write runs once more.
        status = WriteBack(*saved);
        if (status != ERROR_SUCCESS) {
            status = WriteBack(*saved);
        }
    }
    FreeSavedKey(saved);
    return status == ERROR_SUCCESS ? S_OK : StatusFromErrorCode(DWORD(status));
}

void FreeSavedKey(SavedKey* saved) {
    PoolFree(saved->data);
    saved->data = nullptr;
    saved->size = 0;
    saved->capacity = 0;
}
