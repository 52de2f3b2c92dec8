/*
 * Opens a file as a data-only module. LoadLibraryExW reads the file's resource directory through
 * ReadResourceDirectory into a DataFile, closes the descriptor, and returns the DataFile's address
 * with its low bit set. From then on everything is served from what was read into the directory.
 * FindResourceW returns the address of an entry inside the directory's section. LoadResource and
 * SizeofResource map that address back to an index through EntryIndex and ask ResourceEntryData
 * for the bytes. LoadStringW builds on those three, and FreeDataFileModule releases the directory
 * and clears the tag.
 */
#include "platform/posix/module_resources.h"
#include "platform/posix/file_names.h"
#include "platform/posix/last_error.h"
#include "platform/posix/resource_file.h"
#include "platform/posix/test_controls.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using posix_platform::kResourceEntryBytes;
using posix_platform::kResourceHeaderBytes;
using posix_platform::ResourceDirectory;
using posix_platform::ResourceKey;

namespace {

// The tag is written when a file is opened and cleared when it is freed, which is how AsDataFile
// recognises a live DataFile.
constexpr uint32_t kDataFileMagic = 0x46415444; // "DTAF"

// Lets tests make the DataFile allocation fail, which LoadLibraryExW then reports as
// ERROR_NOT_ENOUGH_MEMORY.
posix_platform::FaultCounter dataFileAllocationFaults;

// As on the platform, a data-file handle has its lowest bit set, so it is never taken for a
// loaded module.
struct DataFile {
    uint32_t magic;
    ResourceDirectory directory;
};

// An even handle, such as a loader handle, gives null without being read. An odd one is read
// through after its low bit is stripped.
DataFile* AsDataFile(HMODULE module) {
    const auto bits = reinterpret_cast<uintptr_t>(module);
    if ((bits & 1) == 0) {
        return nullptr;
    }
    auto* file = reinterpret_cast<DataFile*>(bits & ~uintptr_t(1));
    return file->magic == kDataFileMagic ? file : nullptr;
}

// context points at the open descriptor. pread may return fewer bytes than asked, so the loop goes
// on until size reaches 0. EINTR is retried, while end of file (0) or any other error gives false.
bool ReadFromFile(void* context, uint64_t offset, void* destination, size_t size) {
    const int descriptor = *static_cast<int*>(context);
    auto* out = static_cast<BYTE*>(destination);
    while (size > 0) {
        const ssize_t n = pread(descriptor, out, size, off_t(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
    return true;
}

// An integer id, "#digits" as that id, or a text.
ResourceKey KeyOf(LPCWSTR name) {
    // A pointer value below 0x10000 is an integer id, not a text.
    if (IS_INTRESOURCE(name)) {
        return ResourceKey{nullptr, WORD(reinterpret_cast<ULONG_PTR>(name))};
    }
    // A name such as "#123" becomes id 123. The loop stops once id exceeds 0xFFFF, so "#70000"
    // ends with id 70000 and "#12a" stops at 'a', and both fall through to be compared as text. A
    // lone "#" is text as well.
    if (name[0] == u'#' && name[1] != 0) {
        uint32_t id = 0;
        LPCWSTR digit = name + 1;
        for (; *digit >= u'0' && *digit <= u'9' && id <= 0xFFFF; ++digit) {
            id = id * 10 + uint32_t(*digit - u'0');
        }
        if (*digit == 0 && id <= 0xFFFF) {
            return ResourceKey{nullptr, WORD(id)};
        }
    }
    return ResourceKey{name, 0};
}

// The index of the entry that resource addresses in the data file, or false.
bool EntryIndex(const DataFile* file, HRSRC resource, uint32_t* index) {
    if (file == nullptr || resource == nullptr || file->directory.section == nullptr) {
        return false;
    }
    // Entries follow the section header at kResourceEntryBytes each. The address must fall exactly
    // on an entry and below entryCount; for example, first + 2 * kResourceEntryBytes gives index
    // 2.
    const auto at = reinterpret_cast<uintptr_t>(resource);
    const auto first = reinterpret_cast<uintptr_t>(file->directory.section) + kResourceHeaderBytes;
    if (at < first || (at - first) % kResourceEntryBytes != 0 ||
        (at - first) / kResourceEntryBytes >= file->directory.entryCount) {
        return false;
    }
    *index = uint32_t((at - first) / kResourceEntryBytes);
    return true;
}

} // namespace

HMODULE LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
    std::string utf8;
    if (path == nullptr || path[0] == 0 || file != nullptr || flags != LOAD_LIBRARY_AS_DATAFILE ||
        !posix_platform::FileNameToUtf8(path, &utf8)) {
        // An empty path reports ERROR_FILE_NOT_FOUND; every other rejection reports
        // ERROR_INVALID_PARAMETER.
        SetLastError(path != nullptr && path[0] == 0 ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int descriptor = open(utf8.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        SetLastError(posix_platform::OpenErrorCode(errno));
        return nullptr;
    }
    struct stat status;
    DWORD error = ERROR_SUCCESS;
    // Errors are collected in error rather than returned at once, so the descriptor is closed
    // once, below, on every path.
    if (fstat(descriptor, &status) != 0) {
        error = ERROR_ACCESS_DENIED;
    } else if (S_ISDIR(status.st_mode)) {
        error = ERROR_ACCESS_DENIED;
    } else if (!S_ISREG(status.st_mode)) {
        error = ERROR_BAD_EXE_FORMAT;
    } else if (status.st_size == 0) {
        error = ERROR_FILE_INVALID;
    }
    DataFile* dataFile = nullptr;
    if (error == ERROR_SUCCESS && !dataFileAllocationFaults.ShouldFail()) {
        // The directory starts value-initialised, so a failed read leaves nothing for delete to
        // handle beyond the DataFile itself.
        dataFile = new (std::nothrow) DataFile{kDataFileMagic, {}};
    }
    if (error == ERROR_SUCCESS && dataFile == nullptr) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error == ERROR_SUCCESS) {
        // Reads are bounded by the file's size as fstat reported it.
        const posix_platform::ByteSource source{ReadFromFile, &descriptor, uint64_t(status.st_size)};
        error = posix_platform::ReadResourceDirectory(source, &dataFile->directory);
    }
    close(descriptor);
    if (error != ERROR_SUCCESS) {
        delete dataFile;
        SetLastError(error);
        return nullptr;
    }
    // DataFile's alignment leaves the low bit of its address clear, so setting that bit marks the
    // handle and AsDataFile can strip it off again.
    return reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(dataFile) | 1);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    const DataFile* file = AsDataFile(module);
    if (file == nullptr || name == nullptr || type == nullptr) {
        // A handle that is not a data file reports ERROR_RESOURCE_DATA_NOT_FOUND, whereas a null
        // name or type reports ERROR_INVALID_PARAMETER.
        SetLastError(file == nullptr ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint32_t index = 0;
    const DWORD error = posix_platform::FindResourceEntry(file->directory, KeyOf(type), KeyOf(name), &index);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    // The HRSRC is the entry's own address inside the section, which is what EntryIndex checks
    // later.
    return reinterpret_cast<HRSRC>(file->directory.section + kResourceHeaderBytes +
                                   index * kResourceEntryBytes);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const DataFile* file = AsDataFile(module);
    uint32_t index = 0;
    if (!EntryIndex(file, resource, &index)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint32_t size = 0;
    // Only the data pointer is wanted here, so the size is ignored.
    return const_cast<BYTE*>(posix_platform::ResourceEntryData(file->directory, index, &size));
}

// Resource bytes already sit in memory, so locking hands back the same pointer.
LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const DataFile* file = AsDataFile(module);
    uint32_t index = 0;
    if (!EntryIndex(file, resource, &index)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    uint32_t size = 0;
    posix_platform::ResourceEntryData(file->directory, index, &size);
    return size;
}

int LoadStringW(HMODULE module, UINT id, LPWSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The buffer is emptied first, so every failure below leaves an empty string.
    buffer[0] = 0;
    // Strings sit in blocks of sixteen, each a count of units and the units.
    HRSRC block = FindResourceW(module, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
    // When the block is missing, FindResourceW returns null and LoadResource turns that into null,
    // so this one check covers both cases.
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, block)));
    if (data == nullptr) {
        return 0;
    }
    const DWORD bytes = SizeofResource(module, block);
    DWORD at = 0;
    for (UINT slot = 0;; ++slot) {
        // Each slot needs a two-byte little-endian count followed by that many UTF-16 units. A
        // table that ends before the wanted slot counts as a missing string.
        if (at + 2 > bytes) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        const DWORD length = DWORD(data[at] | (data[at + 1] << 8));
        at += 2;
        // The earlier check keeps at at most bytes, so bytes - at cannot wrap, and length * 2 is
        // at most 131070.
        if (length * 2 > bytes - at) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        if (slot == (id & 15)) {
            // The string is cut to size - 1 units: a 10-unit string in a buffer of 4 copies 3
            // units plus the NUL and returns 3.
            const int copied = int(length) < size - 1 ? int(length) : size - 1;
            std::memcpy(buffer, data + at, size_t(copied) * 2);
            buffer[copied] = 0;
            return copied;
        }
        // Skips the units of a slot that is not the one wanted.
        at += length * 2;
    }
}

namespace posix_platform {

FaultCounter& DataFileAllocationFaults() {
    return dataFileAllocationFaults;
}

bool IsDataFileModule(HMODULE module) {
    return AsDataFile(module) != nullptr;
}

BOOL FreeDataFileModule(HMODULE module) {
    DataFile* file = AsDataFile(module);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FreeResourceDirectory(&file->directory);
    // The tag is cleared before delete, so a stale copy of the handle is no longer recognised by
    // AsDataFile through this memory.
    file->magic = 0;
    delete file;
    return TRUE;
}

} // namespace posix_platform
