/*
 * An in-memory registry for the process. One Store, built on first use and guarded by a single
 * mutex, holds seven root Keys and a table that maps handle values to Handles, each a shared key
 * plus the rights asked for. Paths are split at backslashes, and names are looked up by their
 * case-folded form while the spelling given is kept for output. Every public call takes the lock,
 * consults the fault counters, and resolves its handle through UseHandle, which checks rights and
 * deletion, before walking the path. A deleted key is only marked, so handles still open on it get
 * ERROR_KEY_DELETED. Test helpers reset the store, deny rights, count handles and dump the tree as
 * text.
 */
#include "platform/posix/registry.h"
#include "platform/posix/fault_injection.h"
#include "platform/posix/text.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

typedef std::u16string Name;

// The limit for each path level in SplitPath; the value-name limit is applied in RegSetValueExW.
constexpr size_t kMaxKeyNameUnits = 255;
constexpr size_t kMaxValueNameUnits = 16383;
// Root keys are always used with every right.
constexpr REGSAM kAllRights = KEY_ALL_ACCESS;

struct Value {
    Name name;
    DWORD type;
    std::vector<BYTE> data;
};

// Children are held by shared_ptr, so an open Handle keeps a key alive after it leaves its
// parent's map; parent is a plain back pointer.
struct Key {
    Name name;
    Key* parent; // null for a root and for a deleted key
    bool deleted;
    // Set only by DenyRegistryAccess. It is tested against the access asked for on open and
    // create, against KEY_CREATE_SUB_KEY when subkeys are created, and against DELETE on delete.
    REGSAM deniedRights;
    // Maps are ordered by folded name, so enumeration indexes follow folded-name order.
    std::map<Name, std::shared_ptr<Key>> children; // by case-folded name
    std::map<Name, Value> values;                  // by case-folded name
};

struct Handle {
    std::shared_ptr<Key> key;
    // The access asked for at open or create, later checked by UseHandle against each call's
    // needs.
    REGSAM rights;
};

constexpr int kRootCount = 7;
// Root i is the handle HKEY_CLASSES_ROOT + i; these labels follow that order in DumpRegistry.
constexpr const char* kRootNames[kRootCount] = {"HKCR", "HKCU", "HKLM", "HKU", "HKPD", "HKCC", "HKDD"};

struct Store {
    std::mutex lock;
    std::shared_ptr<Key> roots[kRootCount];
    std::unordered_map<uintptr_t, Handle> handles;
    // Closed values are handed out again at once, newest first, as the platform does: a use after
    // close then reaches another key, as it would there.
    std::vector<uintptr_t> closedHandles;
    // Values step by 4 from here; each value is unique among open handles until it is closed and
    // reused.
    uintptr_t nextHandle = 0x1000;
    posix_platform::FaultCounter createFaults;
    posix_platform::FaultCounter closeFaults;
    posix_platform::FaultCounter callFaults; // every function below, counted together

    // Every root starts empty: no name, no parent and no denied rights.
    Store() { ResetRoots(); }
    void ResetRoots() {
        for (auto& root : roots) {
            root = std::make_shared<Key>(Key{Name(), nullptr, false, 0, {}, {}});
        }
    }
};

Store& TheStore() {
    // A function-local static, so it is constructed on first use and its construction is
    // thread-safe.
    static Store store;
    return store;
}

// Two names that differ only in case fold to the same map key.
Name Fold(const Name& name) {
    Name folded(name);
    for (auto& unit : folded) {
        unit = posix_platform::FoldCase(unit);
    }
    return folded;
}

// For example, HKEY_CLASSES_ROOT + 2 gives 2, and any value outside the seven roots gives -1.
int RootIndex(HKEY key) {
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    uintptr_t first = reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT);
    if (value >= first && value < first + kRootCount) {
        return int(value - first);
    }
    return -1;
}

// The handle's key and rights, or null. Called with the lock held.
Handle* Resolve(Store& store, HKEY key, Handle* rootHandle) {
    // Root handles are not in the table. A Handle with every right is built into the caller's
    // rootHandle on each call, which is also why closing a root does nothing.
    int root = RootIndex(key);
    if (root >= 0) {
        *rootHandle = Handle{store.roots[root], kAllRights};
        return rootHandle;
    }
    auto found = store.handles.find(reinterpret_cast<uintptr_t>(key));
    return found == store.handles.end() ? nullptr : &found->second;
}

// Splits a path into its levels; false for an empty level or a level that is too long.
bool SplitPath(LPCWSTR path, std::vector<Name>* levels) {
    // A null or empty path gives no levels, meaning the key itself. A leading, trailing or doubled
    // backslash makes an empty level and so fails.
    levels->clear();
    if (path == nullptr || *path == 0) {
        return true;
    }
    Name level;
    for (LPCWSTR p = path;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (level.empty() || level.size() > kMaxKeyNameUnits) {
                return false;
            }
            levels->push_back(level);
            level.clear();
            if (*p == 0) {
                return true;
            }
        } else {
            level.push_back(*p);
        }
    }
}

// The key at the path below start, or null.
std::shared_ptr<Key> Walk(const std::shared_ptr<Key>& start, const std::vector<Name>& levels) {
    std::shared_ptr<Key> key = start;
    for (const Name& level : levels) {
        // Each level is looked up by its folded form; the first one missing gives null.
        auto child = key->children.find(Fold(level));
        if (child == key->children.end()) {
            return nullptr;
        }
        key = child->second;
    }
    return key;
}

HKEY NewHandle(Store& store, const std::shared_ptr<Key>& key, REGSAM rights) {
    // The newest closed value is reused first: after closing 0x1004 and then 0x1008, the next two
    // opens get 0x1008 and then 0x1004.
    uintptr_t value = store.nextHandle;
    if (store.closedHandles.empty()) {
        store.nextHandle += 4;
    } else {
        value = store.closedHandles.back();
        store.closedHandles.pop_back();
    }
    store.handles[value] = Handle{key, rights};
    return reinterpret_cast<HKEY>(value);
}

void MarkDeleted(Key* key) {
    // Open handles on the key now get ERROR_KEY_DELETED from UseHandle.
    key->deleted = true;
    key->parent = nullptr;
}

// The handle behind `key`, when it holds the `needed` rights and its key still exists. Called with
// the lock held.
LSTATUS UseHandle(Store& store, HKEY key, REGSAM needed, Handle* rootHandle, Handle** handle) {
    *handle = Resolve(store, key, rootHandle);
    // The checks run in order: an unknown handle, then missing rights, then a deleted key. needed
    // 0 skips the rights check.
    if (*handle == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (((*handle)->rights & needed) != needed) {
        return ERROR_ACCESS_DENIED;
    }
    if ((*handle)->key->deleted) {
        return ERROR_KEY_DELETED;
    }
    return ERROR_SUCCESS;
}

// This process is 64-bit. Asked for the 32-bit view, the class and interface keys below
// HKEY_CLASSES_ROOT are the ones the platform keeps apart for 32-bit programs, below Wow6432Node;
// every other key is the same in both views.
void ApplyView(HKEY key, REGSAM access, std::vector<Name>* levels) {
    // Only HKEY_CLASSES_ROOT with KEY_WOW64_32KEY and a non-empty path is changed: "CLSID\\X"
    // becomes "Wow6432Node\\CLSID\\X".
    if (RootIndex(key) != 0 || (access & KEY_WOW64_32KEY) == 0 || levels->empty()) {
        return;
    }
    const Name first = Fold(levels->front());
    if (first == Fold(u"CLSID") || first == Fold(u"Interface")) {
        levels->insert(levels->begin(), u"Wow6432Node");
    }
}

// The existing key at `subKey` below `key`, in the view that `access` asks for. Called with the lock
// held.
LSTATUS FindKey(Store& store, HKEY key, LPCWSTR subKey, REGSAM access, std::shared_ptr<Key>* target) {
    Handle rootHandle;
    Handle* parent = nullptr;
    // Reaching a subkey needs no rights on the parent handle, hence 0.
    LSTATUS status = UseHandle(store, key, 0, &rootHandle, &parent);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::vector<Name> levels;
    if (!SplitPath(subKey, &levels)) {
        return ERROR_INVALID_PARAMETER;
    }
    ApplyView(key, access, &levels);
    *target = Walk(parent->key, levels);
    return *target == nullptr ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    std::shared_ptr<Key> target;
    LSTATUS status = FindKey(store, key, subKey, access, &target);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The call fails if any right asked for is one the key denies; access 0 always passes.
    if ((target->deniedRights & access) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    *result = NewHandle(store, target, access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access,
                        const LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    // Both counters are consulted here, so a create advances callFaults and then createFaults.
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    if (store.createFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    Handle rootHandle;
    Handle* parent = nullptr;
    LSTATUS status = UseHandle(store, key, 0, &rootHandle, &parent);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::vector<Name> levels;
    if (!SplitPath(subKey, &levels)) {
        return ERROR_INVALID_PARAMETER;
    }
    ApplyView(key, access, &levels);
    // Find the existing part first, so that nothing is created when the rights are missing.
    std::shared_ptr<Key> existing = parent->key;
    size_t level = 0;
    for (; level < levels.size(); ++level) {
        auto child = existing->children.find(Fold(levels[level]));
        if (child == existing->children.end()) {
            break;
        }
        existing = child->second;
    }
    // The whole path already exists, so the call behaves as an open. An empty subKey opens the
    // parent key itself.
    if (level == levels.size()) {
        if ((existing->deniedRights & access) != 0) {
            return ERROR_ACCESS_DENIED;
        }
        if (disposition != nullptr) {
            *disposition = REG_OPENED_EXISTING_KEY;
        }
        *result = NewHandle(store, existing, access);
        return ERROR_SUCCESS;
    }
    // The parent key's own permissions decide, not the rights of the handle: the platform creates
    // a subkey below a key opened only for reading.
    if ((existing->deniedRights & KEY_CREATE_SUB_KEY) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    // Each missing level is created under the one before it and keeps its spelling as given. For
    // "A\\B\\C" with only A present, B and C are created.
    for (; level < levels.size(); ++level) {
        auto child = std::make_shared<Key>(Key{levels[level], existing.get(), false, 0, {}, {}});
        existing->children[Fold(levels[level])] = child;
        existing = child;
    }
    if (disposition != nullptr) {
        *disposition = REG_CREATED_NEW_KEY;
    }
    *result = NewHandle(store, existing, access);
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    // A null data pointer with size 0 stores an empty value.
    if (data == nullptr && size != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    Handle rootHandle;
    Handle* handle = nullptr;
    LSTATUS status = UseHandle(store, key, KEY_SET_VALUE, &rootHandle, &handle);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // A null name is the key's default value, the empty name, which the dump shows as "@".
    Name name = valueName == nullptr ? Name() : Name(valueName);
    if (name.size() > kMaxValueNameUnits) {
        return ERROR_INVALID_PARAMETER;
    }
    // operator[] creates the value or replaces it, and the latest spelling of the name wins.
    Value& value = handle->key->values[Fold(name)];
    value.name = name;
    value.type = type;
    value.data.assign(data, data + size);
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    // FindKey is given access 0, so no view is applied and the handle needs no rights.
    std::shared_ptr<Key> target;
    LSTATUS status = FindKey(store, key, subKey, 0, &target);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (target->parent == nullptr || (target->deniedRights & DELETE) != 0 || !target->children.empty()) {
        return ERROR_ACCESS_DENIED; // a root key, a denied key or one with subkeys
    }
    // The parent is saved before MarkDeleted clears it, and target keeps the key alive while it is
    // erased from the parent.
    Key* holder = target->parent;
    MarkDeleted(target.get());
    holder->children.erase(Fold(target->name));
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    Handle rootHandle;
    Handle* handle = nullptr;
    LSTATUS status = UseHandle(store, key, KEY_SET_VALUE, &rootHandle, &handle);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    Name name = valueName == nullptr ? Name() : Name(valueName);
    // erase returns how many values it removed, so 0 means no value of that name.
    return handle->key->values.erase(Fold(name)) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

namespace {

// Copies a name into a caller's buffer of *length units (the NUL included).
LSTATUS CopyName(const Name& name, LPWSTR buffer, LPDWORD length) {
    // *length is the room in units including the NUL on the way in, and the length without it on
    // the way out. For "Run", *length must be at least 4 and becomes 3. On ERROR_MORE_DATA,
    // *length is left unchanged.
    if (buffer == nullptr || length == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (name.size() + 1 > *length) {
        return ERROR_MORE_DATA;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    *length = DWORD(name.size());
    return ERROR_SUCCESS;
}

template <typename Map> auto AtIndex(Map& map, DWORD index) {
    // Walks from the start each time, so a call costs time in proportion to index; an index past
    // the end gives end().
    auto position = map.begin();
    for (DWORD i = 0; i < index && position != map.end(); ++i) {
        ++position;
    }
    return position;
}

} // namespace

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR, LPDWORD,
                      PFILETIME lastWriteTime) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    Handle rootHandle;
    Handle* handle = nullptr;
    LSTATUS status = UseHandle(store, key, KEY_ENUMERATE_SUB_KEYS, &rootHandle, &handle);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Creating or deleting a key between calls shifts the indexes of those after it.
    auto child = AtIndex(handle->key->children, index);
    if (child == handle->key->children.end()) {
        return ERROR_NO_MORE_ITEMS;
    }
    // No write times are kept, so zero is reported.
    if (lastWriteTime != nullptr) {
        *lastWriteTime = FILETIME{0, 0};
    }
    return CopyName(child->second->name, name, nameLength);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                         PFILETIME lastWriteTime) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    Handle rootHandle;
    Handle* handle = nullptr;
    LSTATUS status = UseHandle(store, key, KEY_QUERY_VALUE, &rootHandle, &handle);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const Key& k = *handle->key;
    // The longest lengths cost a walk, so they are found only when asked for.
    DWORD longestKey = 0, longestName = 0, longestData = 0;
    // Lengths are in units without the NUL, and the longest data is in bytes.
    if (maxSubKeyLength != nullptr) {
        for (const auto& child : k.children) {
            longestKey = std::max(longestKey, DWORD(child.second->name.size()));
        }
    }
    if (maxValueNameLength != nullptr || maxValueLength != nullptr) {
        for (const auto& value : k.values) {
            longestName = std::max(longestName, DWORD(value.second.name.size()));
            longestData = std::max(longestData, DWORD(value.second.data.size()));
        }
    }
    // The two arrays are read in parallel, so outputs[i] gets answers[i]; their orders must match.
    DWORD* outputs[] = {classLength,        subKeys,        maxSubKeyLength,   maxClassLength, values,
                        maxValueNameLength, maxValueLength, securityDescriptor};
    DWORD answers[] = {
        0, DWORD(k.children.size()), longestKey, 0, DWORD(k.values.size()), longestName, longestData, 0};
    for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i) {
        if (outputs[i] != nullptr) {
            *outputs[i] = answers[i];
        }
    }
    if (lastWriteTime != nullptr) {
        *lastWriteTime = FILETIME{0, 0};
    }
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.callFaults.ShouldFail()) {
        return ERROR_ACCESS_DENIED;
    }
    Handle rootHandle;
    Handle* handle = nullptr;
    LSTATUS status = UseHandle(store, key, KEY_QUERY_VALUE, &rootHandle, &handle);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    auto entry = AtIndex(handle->key->values, index);
    if (entry == handle->key->values.end()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const Value& value = entry->second;
    // The name goes first. A name buffer that is too small returns ERROR_MORE_DATA before type or
    // size are written.
    status = CopyName(value.name, name, nameLength);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (type != nullptr) {
        *type = value.type;
    }
    // The size needed is always reported. A null data pointer is a size query, while data too
    // small gets ERROR_MORE_DATA: an 8-byte value with *dataSize 4 sets *dataSize to 8.
    if (dataSize != nullptr) {
        DWORD room = *dataSize;
        *dataSize = DWORD(value.data.size());
        if (data != nullptr) {
            if (room < value.data.size()) {
                return ERROR_MORE_DATA;
            }
            std::copy(value.data.begin(), value.data.end(), data);
        }
    } else if (data != nullptr) {
        // Data without a size to check against is refused, after the name and type were already
        // written.
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // Roots need no lock and always close successfully.
    if (RootIndex(key) >= 0) {
        return ERROR_SUCCESS;
    }
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    auto found = store.handles.find(reinterpret_cast<uintptr_t>(key));
    if (found == store.handles.end()) {
        return ERROR_INVALID_HANDLE;
    }
    store.handles.erase(found);
    store.closedHandles.push_back(reinterpret_cast<uintptr_t>(key));
    // An injected failure still releases the handle, so that leak counts stay exact.
    const bool failed = store.callFaults.ShouldFail();
    return store.closeFaults.ShouldFail() || failed ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
}

namespace posix_platform {

void ResetRegistry() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    // Fresh roots drop the whole tree. nextHandle is kept, so values handed out after a reset are
    // new ones.
    store.ResetRoots();
    store.handles.clear();
    store.closedHandles.clear();
    store.createFaults.Reset();
    store.closeFaults.Reset();
    store.callFaults.Reset();
}

FaultCounter& RegistryCreateFaults() {
    return TheStore().createFaults;
}

FaultCounter& RegistryCloseFaults() {
    return TheStore().closeFaults;
}

FaultCounter& RegistryFaults() {
    return TheStore().callFaults;
}

long RegistryOpenHandles() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    // Counts open handles other than roots.
    return long(store.handles.size());
}

// Replaces the key's denied rights rather than adding to them, and rights 0 clears them. The path
// is walked without a view, and the call is false for a root that is not one of the seven or for a
// missing key.
bool DenyRegistryAccess(HKEY root, LPCWSTR path, REGSAM rights) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    int index = RootIndex(root);
    std::vector<Name> levels;
    if (index < 0 || !SplitPath(path, &levels)) {
        return false;
    }
    std::shared_ptr<Key> key = Walk(store.roots[index], levels);
    if (key == nullptr) {
        return false;
    }
    key->deniedRights = rights;
    return true;
}

namespace {

void AppendText(std::string* out, const Name& text) {
    static const char kHex[] = "0123456789abcdef";
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\') {
            out->push_back(char(unit));
        } else if (unit == u'\\') {
            out->append("\\\\");
        } else {
            out->append("\\u");
            for (int shift = 12; shift >= 0; shift -= 4) {
                out->push_back(kHex[(unit >> shift) & 0xF]);
            }
        }
    }
}

void AppendValue(std::string* out, const Value& value) {
    static const char kHex[] = "0123456789abcdef";
    // The text is read as little-endian UTF-16 up to its first NUL, and an odd last byte is
    // ignored.
    if (value.type == REG_SZ) {
        Name text;
        for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
            char16_t unit = char16_t(value.data[i] | (value.data[i + 1] << 8));
            if (unit == 0) {
                break;
            }
            text.push_back(unit);
        }
        out->append("REG_SZ \"");
        AppendText(out, text);
        out->append("\"");
        return;
    }
    // Other types get a label and their bytes in hex: REG_DWORD 1 prints "REG_DWORD [01 00 00
    // 00]", and an unnamed type 7 prints "type 7 [...]".
    out->append(value.type == REG_DWORD ? "REG_DWORD" : value.type == REG_BINARY ? "REG_BINARY" : "type ");
    if (value.type != REG_DWORD && value.type != REG_BINARY) {
        out->append(std::to_string(value.type));
    }
    out->append(" [");
    for (size_t i = 0; i < value.data.size(); ++i) {
        out->append(i == 0 ? "" : " ");
        out->push_back(kHex[value.data[i] >> 4]);
        out->push_back(kHex[value.data[i] & 0xF]);
    }
    out->append("]");
}

void DumpKey(std::string* out, const std::string& path, const Key& key) {
    // Values come first, then each child's path line followed by its subtree, depth-first in
    // folded-name order.
    for (const auto& entry : key.values) {
        out->append(path);
        out->append(entry.second.name.empty() ? " @" : " [");
        if (!entry.second.name.empty()) {
            AppendText(out, entry.second.name);
            out->append("]");
        }
        out->append(" = ");
        AppendValue(out, entry.second);
        out->append("\n");
    }
    for (const auto& child : key.children) {
        std::string childPath = path + "\\";
        AppendText(&childPath, child.second->name);
        out->append(childPath + "\n");
        DumpKey(out, childPath, *child.second);
    }
}

} // namespace

std::string DumpRegistry() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    std::string out;
    // Roots are dumped in kRootNames order; a root prints no line of its own, only its values and
    // descendants.
    for (int i = 0; i < kRootCount; ++i) {
        DumpKey(&out, kRootNames[i], *store.roots[i]);
    }
    return out;
}

} // namespace posix_platform
