/*
 * Finds the resource section in a shared object's ELF file through a ByteSource and checks it
 * without running the file. ReadElfLayout locates the section header table, and each header is
 * read on demand. The section whose name matches kResourceSectionName is copied into a malloc'ed
 * buffer, and every entry is checked once. After that, FindResourceEntry and ResourceEntryData
 * read the buffer without further bounds checks. The caller runs ReadResourceDirectory first, then
 * the lookups, and ends with FreeResourceDirectory.
 */
#include "platform/posix/resource_file.h"
#include "platform/posix/last_error.h"
#include "platform/posix/text.h"

#include <cstdlib>

// Matches hands the stored UTF-16 names to lstrcmpiW as they lie in the buffer, so the host must
// share the section's byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the section is read in place as little-endian");

namespace posix_platform {
namespace {

// Compared against the first 8 bytes of the section; the entry count follows at offset 8.
constexpr BYTE kMagic[8] = {'R', 'F', 'C', 'R', 'E', 'S', 0, 1};
// Section header fields this reader needs, at their offsets in the 32-bit and the 64-bit layout.
constexpr uint32_t kSectionTypeNoBits = 8;

// The file header values the reader needs, with extended section numbering already resolved into
// sectionCount and namesIndex.
struct ElfLayout {
    bool wide; // ELFCLASS64
    uint64_t sectionHeaders;
    uint32_t sectionHeaderSize;
    uint64_t sectionCount;
    uint32_t namesIndex;
};

struct SectionHeader {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

uint16_t Read16(const BYTE* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Read32(const BYTE* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Read64(const BYTE* p) {
    return uint64_t(Read32(p)) | (uint64_t(Read32(p + 4)) << 32);
}

// The bound is written as size > source.size - offset so that offset + size cannot wrap around.
bool ReadBytes(const ByteSource& source, uint64_t offset, void* destination, size_t size) {
    if (offset > source.size || size > source.size - offset) {
        return false;
    }
    return source.readAt(source.context, offset, destination, size);
}

bool ReadSectionHeader(const ByteSource& source, const ElfLayout& elf, uint64_t index,
                       SectionHeader* header) {
    BYTE raw[64];
    const uint32_t size = elf.wide ? 64 : 40;
    // Refuses an index whose header position would pass UINT64_MAX. The divisor is at least 40, as
    // ReadElfLayout checks before any call. For example, headers at 0x1000 with 64-byte entries
    // put index 3 at 0x10C0.
    if (index > (UINT64_MAX - elf.sectionHeaders) / elf.sectionHeaderSize ||
        !ReadBytes(source, elf.sectionHeaders + index * elf.sectionHeaderSize, raw, size)) {
        return false;
    }
    header->name = Read32(raw);
    header->type = Read32(raw + 4);
    // The 64-bit header widens sh_flags and sh_addr, so sh_offset, sh_size and sh_link move from
    // 16, 20, 24 to 24, 32, 40.
    header->offset = elf.wide ? Read64(raw + 24) : Read32(raw + 16);
    header->size = elf.wide ? Read64(raw + 32) : Read32(raw + 20);
    header->link = elf.wide ? Read32(raw + 40) : Read32(raw + 24);
    return true;
}

bool ReadElfLayout(const ByteSource& source, ElfLayout* elf) {
    BYTE raw[64];
    // 52 bytes is the 32-bit header. Class 1 or 2 selects the 32-bit or 64-bit layout, and data
    // encoding 1 is little-endian.
    if (!ReadBytes(source, 0, raw, 52) || raw[0] != 0x7F || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F' ||
        (raw[4] != 1 && raw[4] != 2) || raw[5] != 1) {
        return false;
    }
    elf->wide = raw[4] == 2;
    if (elf->wide && !ReadBytes(source, 52, raw + 52, 12)) {
        return false;
    }
    // e_shentsize, e_shnum and e_shstrndx lie consecutively from 0x2E in the 32-bit header and
    // from 0x3A in the 64-bit one.
    const BYTE* fields = elf->wide ? raw + 0x3A : raw + 0x2E;
    elf->sectionHeaders = elf->wide ? Read64(raw + 0x28) : Read32(raw + 0x20);
    elf->sectionHeaderSize = Read16(fields);
    elf->sectionCount = Read16(fields + 2);
    elf->namesIndex = Read16(fields + 4);
    // A file without a section header table is read as having no sections, and so no resources.
    if (elf->sectionHeaders == 0) {
        elf->sectionCount = 0;
        return true;
    }
    if (elf->sectionHeaderSize < (elf->wide ? 64u : 40u)) {
        return false;
    }
    // Extended numbering: the real count and names index sit in the first section header.
    if (elf->sectionCount == 0 || elf->namesIndex == 0xFFFF) {
        SectionHeader first;
        if (!ReadSectionHeader(source, *elf, 0, &first)) {
            return false;
        }
        if (elf->sectionCount == 0) {
            elf->sectionCount = first.size;
        }
        if (elf->namesIndex == 0xFFFF) {
            elf->namesIndex = first.link;
        }
    }
    return true;
}

// Whether the section's name, at nameOffset in the names section, is the resource section's.
bool IsResourceSection(const ByteSource& source, const SectionHeader& names, uint32_t nameOffset) {
    // Comparing the NUL as well rejects longer names that only begin with the resource section's
    // name.
    constexpr size_t length = sizeof kResourceSectionName; // with the NUL
    char text[length];
    if (nameOffset > names.size || length > names.size - nameOffset ||
        names.offset > UINT64_MAX - nameOffset ||
        !ReadBytes(source, names.offset + nameOffset, text, length)) {
        return false;
    }
    return std::memcmp(text, kResourceSectionName, length) == 0;
}

// A name field: 0, or an even offset of a non-empty text that ends inside the section.
bool IsValidName(const BYTE* section, uint32_t size, uint32_t offset, uint32_t id) {
    if (offset == 0) {
        // An integer id must fit in the WORD that ResourceKey holds.
        return id <= 0xFFFF;
    }
    if (offset % 2 != 0 || offset >= size || size - offset < 2 || Read16(section + offset) == 0) {
        return false;
    }
    // Scans up to the end of the section for a NUL unit; a name with no terminator inside the
    // section is refused.
    for (uint32_t at = offset; at + 2 <= size; at += 2) {
        if (Read16(section + at) == 0) {
            return true;
        }
    }
    return false;
}

bool IsValidTable(const BYTE* section, uint32_t size) {
    if (size < kResourceHeaderBytes || std::memcmp(section, kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const uint32_t count = Read32(section + 8);
    // The entries must fit after the 12-byte header. For example, a 60-byte section allows at most
    // (60 - 12) / 24 = 2 entries.
    if (count > (size - kResourceHeaderBytes) / kResourceEntryBytes) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const BYTE* entry = section + kResourceHeaderBytes + i * kResourceEntryBytes;
        const uint32_t dataOffset = Read32(entry + 16);
        const uint32_t dataSize = Read32(entry + 20);
        if (!IsValidName(section, size, Read32(entry), Read32(entry + 4)) ||
            !IsValidName(section, size, Read32(entry + 8), Read32(entry + 12)) || dataOffset > size ||
            dataSize > size - dataOffset) {
            return false;
        }
    }
    return true;
}

bool Matches(const BYTE* section, uint32_t offset, uint32_t id, const ResourceKey& key) {
    // A text key never matches an id entry, and an id key never matches a text entry. When both
    // sides are ids, the ids are compared; when both are texts, the stored id is ignored.
    if (key.text == nullptr || offset == 0) {
        return key.text == nullptr && offset == 0 && id == key.id;
    }
    const WCHAR* stored = reinterpret_cast<const WCHAR*>(section + offset);
    return lstrcmpiW(stored, key.text) == 0;
}

} // namespace

DWORD ReadResourceDirectory(const ByteSource& source, ResourceDirectory* directory) {
    *directory = ResourceDirectory{};
    ElfLayout elf;
    if (!ReadElfLayout(source, &elf)) {
        return ERROR_BAD_EXE_FORMAT;
    }
    if (elf.sectionCount == 0) {
        return ERROR_SUCCESS;
    }
    SectionHeader names;
    if (elf.namesIndex >= elf.sectionCount || !ReadSectionHeader(source, elf, elf.namesIndex, &names)) {
        return ERROR_BAD_EXE_FORMAT;
    }
    for (uint64_t i = 0; i < elf.sectionCount; ++i) {
        SectionHeader header;
        if (!ReadSectionHeader(source, elf, i, &header)) {
            return ERROR_BAD_EXE_FORMAT;
        }
        if (!IsResourceSection(source, names, header.name)) {
            continue;
        }
        // A section of type SHT_NOBITS has no bytes in the file, so its offset would point at
        // unrelated data.
        if (header.type == kSectionTypeNoBits || header.size > kMaxResourceSectionBytes) {
            return ERROR_BAD_EXE_FORMAT;
        }
        // The size fits in 32 bits because it is at most kMaxResourceSectionBytes.
        const uint32_t size = uint32_t(header.size);
        // Allocates 1 byte for an empty section, so that a null result from malloc always means
        // out of memory. IsValidTable then refuses the empty section.
        BYTE* section = static_cast<BYTE*>(std::malloc(size == 0 ? 1 : size));
        if (section == nullptr) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (!ReadBytes(source, header.offset, section, size) || !IsValidTable(section, size)) {
            std::free(section);
            return ERROR_BAD_EXE_FORMAT;
        }
        // Only the first section with the resource name is used; any later one is ignored.
        directory->section = section;
        directory->sectionSize = size;
        directory->entryCount = Read32(section + 8);
        return ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

void FreeResourceDirectory(ResourceDirectory* directory) {
    // Resets the directory, so a second call frees null and does nothing.
    std::free(directory->section);
    *directory = ResourceDirectory{};
}

DWORD FindResourceEntry(const ResourceDirectory& directory, const ResourceKey& type, const ResourceKey& name,
                        uint32_t* index) {
    bool typeSeen = false;
    for (uint32_t i = 0; i < directory.entryCount; ++i) {
        const BYTE* entry = directory.section + kResourceHeaderBytes + i * kResourceEntryBytes;
        if (!Matches(directory.section, Read32(entry), Read32(entry + 4), type)) {
            continue;
        }
        // Noting that the type occurred is what separates the two not-found errors.
        typeSeen = true;
        if (Matches(directory.section, Read32(entry + 8), Read32(entry + 12), name)) {
            *index = i;
            return ERROR_SUCCESS;
        }
    }
    return typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
}

const BYTE* ResourceEntryData(const ResourceDirectory& directory, uint32_t index, uint32_t* size) {
    // There is no range check here. index must come from FindResourceEntry or be below entryCount.
    // The data range was checked by IsValidTable, and the pointer stays valid until
    // FreeResourceDirectory.
    const BYTE* entry = directory.section + kResourceHeaderBytes + index * kResourceEntryBytes;
    *size = Read32(entry + 20);
    return directory.section + Read32(entry + 16);
}

} // namespace posix_platform
