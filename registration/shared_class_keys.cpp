#include "registration/shared_class_keys.h"
#include "include/rfc3164decoder.h"
#include "registration/script_resource.h"
#include "server/heap_pool.h"

#include <cstdint>
#include <cstring>

namespace {

// A copy is a run of records in preorder: a key (its depth below the saved key and its name), then
// its values, then its subkeys. Names keep their NUL; every record starts 4-byte aligned.
enum RecordKind : DWORD { kKeyRecord = 1, kValueRecord = 2 };

struct RecordHeader {
    DWORD kind;
    DWORD depth;     // a key's depth; 0 for the saved key itself
    DWORD nameUnits; // with the NUL
    DWORD type;      // a value's type; for a key, the registry view it was read in
    DWORD dataBytes; // a value's data
};

// Deeper trees are not copied: a failure, so that nothing is removed.
constexpr DWORD kMaxDepth = 32;
constexpr DWORD kMaxKeyNameUnits = 256;

size_t Aligned(size_t bytes) {
    return (bytes + 3) & ~size_t(3);
}

// Room for `more` bytes after the copy's end.
bool Reserve(SavedKeys* saved, size_t more) {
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

// Appends the key at name below parent, with its values and subkeys: ERROR_SUCCESS, the failing
// registry call's status, ERROR_OUTOFMEMORY, or ERROR_FILENAME_EXCED_RANGE for a tree too deep. A
// missing top key is no error: there is nothing of it to keep.
LSTATUS SaveKey(HKEY parent, LPCOLESTR name, DWORD depth, REGSAM view, SavedKeys* saved) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_READ | view, &key);
    if (status != ERROR_SUCCESS) {
        return depth == 0 && status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    DWORD subKeys = 0;
    DWORD values = 0;
    DWORD longestValueName = 0;
    DWORD longestData = 0;
    status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                              &longestValueName, &longestData, nullptr, nullptr);
    const DWORD nameUnits = DWORD(lstrlenW(name)) + 1;
    const size_t keyBytes = sizeof(RecordHeader) + Aligned(nameUnits * sizeof(OLECHAR));
    if (status == ERROR_SUCCESS && !Reserve(saved, keyBytes)) {
        status = ERROR_OUTOFMEMORY;
    }
    if (status == ERROR_SUCCESS) {
        const RecordHeader header = {kKeyRecord, depth, nameUnits, view, 0};
        memcpy(saved->data + saved->size, &header, sizeof(header));
        memcpy(saved->data + saved->size + sizeof(header), name, nameUnits * sizeof(OLECHAR));
        saved->size += keyBytes;
    }
    // Each value is read straight into the copy: the name into room for the longest name, the data
    // after it, then moved up to the name's real end.
    const size_t nameRoom = Aligned((size_t(longestValueName) + 1) * sizeof(OLECHAR));
    for (DWORD index = 0; status == ERROR_SUCCESS && index < values; ++index) {
        if (!Reserve(saved, sizeof(RecordHeader) + nameRoom + Aligned(longestData))) {
            status = ERROR_OUTOFMEMORY;
            break;
        }
        BYTE* record = saved->data + saved->size;
        OLECHAR* valueName = reinterpret_cast<OLECHAR*>(record + sizeof(RecordHeader));
        BYTE* data = record + sizeof(RecordHeader) + nameRoom;
        DWORD units = longestValueName + 1;
        DWORD type = 0;
        DWORD bytes = longestData;
        status = RegEnumValueW(key, index, valueName, &units, nullptr, &type, data, &bytes);
        if (status == ERROR_SUCCESS) {
            const size_t nameBytes = Aligned((size_t(units) + 1) * sizeof(OLECHAR));
            memmove(record + sizeof(RecordHeader) + nameBytes, data, bytes);
            const RecordHeader header = {kValueRecord, depth, units + 1, type, bytes};
            memcpy(record, &header, sizeof(header));
            saved->size += sizeof(RecordHeader) + nameBytes + Aligned(bytes);
        }
    }
    if (status == ERROR_SUCCESS && subKeys != 0 && depth + 1 >= kMaxDepth) {
        status = ERROR_FILENAME_EXCED_RANGE;
    }
    for (DWORD index = 0; status == ERROR_SUCCESS && index < subKeys; ++index) {
        OLECHAR subKey[kMaxKeyNameUnits];
        DWORD units = kMaxKeyNameUnits;
        status = RegEnumKeyExW(key, index, subKey, &units, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) {
            status = SaveKey(key, subKey, depth + 1, view, saved);
        }
    }
    RegCloseKey(key);
    return status;
}

// Writes the copy back; false when a key or a value could not be written.
bool WriteBack(const SavedKeys& saved) {
    // The key open at each depth; null where it could not be created, so that its values and
    // subkeys are skipped.
    HKEY open[kMaxDepth] = {};
    DWORD current = 0;
    bool whole = true;
    for (size_t at = 0; at < saved.size;) {
        RecordHeader header;
        memcpy(&header, saved.data + at, sizeof(header));
        const LPCOLESTR name = reinterpret_cast<LPCOLESTR>(saved.data + at + sizeof(header));
        const size_t nameBytes = Aligned(header.nameUnits * sizeof(OLECHAR));
        if (header.kind == kKeyRecord) {
            for (DWORD depth = header.depth; depth < kMaxDepth; ++depth) {
                if (open[depth] != nullptr) {
                    RegCloseKey(open[depth]);
                    open[depth] = nullptr;
                }
            }
            const HKEY parent = header.depth == 0 ? HKEY_CLASSES_ROOT : open[header.depth - 1];
            whole = parent != nullptr &&
                    RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_WRITE | header.type, nullptr,
                                    &open[header.depth], nullptr) == ERROR_SUCCESS &&
                    whole;
            current = header.depth;
            at += sizeof(header) + nameBytes;
        } else {
            whole = open[current] != nullptr &&
                    RegSetValueExW(open[current], name, 0, header.type,
                                   saved.data + at + sizeof(header) + nameBytes,
                                   header.dataBytes) == ERROR_SUCCESS &&
                    whole;
            at += sizeof(header) + nameBytes + Aligned(header.dataBytes);
        }
    }
    for (HKEY key : open) {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }
    return whole;
}

} // namespace

REGSAM OtherRegistryView() {
    if (sizeof(void*) == 8) {
        return KEY_WOW64_32KEY;
    }
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
}

HRESULT SaveSharedClassKeys(SavedKeys* saved) {
    *saved = SavedKeys{nullptr, 0, 0, OtherRegistryView()};
    if (saved->view == 0) {
        return S_OK;
    }
    OLECHAR path[64];
    KeyNameOf(OLESTR("CLSID\\"), CLSID_RFC3164Decoder, path, 64);
    lstrcatW(path, OLESTR("\\InprocServer32"));
    HKEY server = nullptr;
    const LSTATUS probed = RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE | saved->view, &server);
    if (probed == ERROR_FILE_NOT_FOUND) {
        return S_OK; // the other bitness has not registered the class
    }
    if (probed != ERROR_SUCCESS) {
        return StatusFromErrorCode(DWORD(probed));
    }
    RegCloseKey(server);
    OLECHAR interfaceKey[64];
    KeyNameOf(OLESTR("Interface\\"), IID_IRFC3164Decoder, interfaceKey, 64);
    // The ProgID keys are one key for both views, opened as every program of either bitness sees
    // it; the interface key is the other view's own.
    const struct {
        LPCOLESTR name;
        REGSAM view;
    } shared[] = {{OLESTR("Orvex.RFC3164Decoder.1"), 0},
                  {OLESTR("Orvex.RFC3164Decoder"), 0},
                  {interfaceKey, saved->view}};
    for (const auto& key : shared) {
        const LSTATUS status = SaveKey(HKEY_CLASSES_ROOT, key.name, 0, key.view, saved);
        if (status != ERROR_SUCCESS) {
            FreeSavedKeys(saved);
            return StatusFromErrorCode(DWORD(status));
        }
    }
    return S_OK;
}

void RestoreSharedClassKeys(SavedKeys* saved) {
    // The copy is the only one left of the other DLL's keys: a pass that lost a write runs once more.
    if (saved->size != 0 && !WriteBack(*saved)) {
        WriteBack(*saved);
    }
    FreeSavedKeys(saved);
}

void FreeSavedKeys(SavedKeys* saved) {
    PoolFree(saved->data);
    saved->data = nullptr;
    saved->size = 0;
    saved->capacity = 0;
}
