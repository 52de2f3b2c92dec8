// The resources a shared object carries on this side, read from its file without running it.
//
// The build puts them in the ELF section ".rfc_resources" (cmake/PosixResources.cmake writes it),
// little-endian, every number 32 bits:
//   "RFCRES" 0 1, entry count, then per entry: type-name offset, type id, name offset, name id,
//   data offset, data size.
// An offset is counted from the start of the section. A name offset of 0 means the integer id
// beside it (at most 0xFFFF); any other points to an even position holding a non-empty
// NUL-terminated UTF-16 text (stored in capitals). Everything lies inside the section.
#pragma once

#include "platform/posix/types.h"

namespace posix_platform {

inline constexpr char kResourceSectionName[] = ".rfc_resources";
// A larger section is refused as malformed: the resources of a component are small.
inline constexpr uint64_t kMaxResourceSectionBytes = 1u << 20;
inline constexpr uint32_t kResourceEntryBytes = 24;
inline constexpr uint32_t kResourceHeaderBytes = 12;

// Random access to the bytes of a file: copies size bytes at offset into destination; false when
// they are not all there.
struct ByteSource {
    bool (*readAt)(void* context, uint64_t offset, void* destination, size_t size);
    void* context;
    uint64_t size;
};

// The checked resource section of one file. A file without the section has no entries.
struct ResourceDirectory {
    BYTE* section; // malloc'ed; null when there is no section
    uint32_t sectionSize;
    uint32_t entryCount;
};

// What a resource is looked up by: an integer id, or a text (compared without regard to case).
struct ResourceKey {
    LPCWSTR text; // null: the id
    WORD id;
};

// Reads and checks the section. ERROR_SUCCESS, ERROR_BAD_EXE_FORMAT for a file that is not a
// little-endian ELF file or whose section breaks the format, ERROR_NOT_ENOUGH_MEMORY.
DWORD ReadResourceDirectory(const ByteSource& source, ResourceDirectory* directory);
void FreeResourceDirectory(ResourceDirectory* directory);

// The index of the first entry of that type and name, or ERROR_RESOURCE_TYPE_NOT_FOUND when no
// entry has the type, ERROR_RESOURCE_NAME_NOT_FOUND when none of that type has the name.
DWORD FindResourceEntry(const ResourceDirectory& directory, const ResourceKey& type, const ResourceKey& name,
                        uint32_t* index);
// The bytes of an entry of a checked directory.
const BYTE* ResourceEntryData(const ResourceDirectory& directory, uint32_t index, uint32_t* size);

} // namespace posix_platform
