// The reader of a module file's resource section on any bytes: it reads only inside the file, a
// directory it accepts keeps every entry inside the section, and each entry is found again by its
// own type and name (the first entry of equal keys wins).
#include "platform/posix/last_error.h"
#include "platform/posix/resource_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Aborts with a message on stderr, so the fuzzer records any broken invariant as a crash.
void Require(bool condition) {
    if (!condition) {
        std::fprintf(stderr, "resource_file_fuzz: invariant broken\n");
        std::abort();
    }
}

struct Input {
    const uint8_t* data;
    size_t size;
};

// The byte source's read callback: it fails the run if the reader asks for any byte outside the
// input. Writing the check as size <= input->size - offset, after offset <= size, avoids the
// overflow that offset + size could have.
bool ReadFromInput(void* context, uint64_t offset, void* destination, size_t size) {
    const auto* input = static_cast<const Input*>(context);
    Require(offset <= input->size && size <= input->size - offset);
    std::memcpy(destination, input->data + offset, size);
    return true;
}

// The index-th 32-bit word of a directory entry, copied out because the entry need not be aligned.
uint32_t Field(const BYTE* entry, int index) {
    uint32_t value;
    std::memcpy(&value, entry + 4 * index, 4);
    return value;
}

// A word pair as a lookup key: offset 0 means a numeric id, kept to its low 16 bits; any other
// offset points at a name inside the section.
posix_platform::ResourceKey Key(const BYTE* section, uint32_t offset, uint32_t id) {
    if (offset == 0) {
        return {nullptr, WORD(id)};
    }
    return {reinterpret_cast<LPCWSTR>(section + offset), 0};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, size};
    const posix_platform::ByteSource source{ReadFromInput, &input, size};
    posix_platform::ResourceDirectory directory;
    const DWORD error = posix_platform::ReadResourceDirectory(source, &directory);
    // On failure the directory must be left empty, with no section and no entries.
    Require(error == ERROR_SUCCESS || error == ERROR_BAD_EXE_FORMAT || error == ERROR_NOT_ENOUGH_MEMORY);
    if (error != ERROR_SUCCESS) {
        Require(directory.section == nullptr && directory.entryCount == 0);
        return 0;
    }
    Require(directory.sectionSize <= posix_platform::kMaxResourceSectionBytes);
    // The header and entry table fit in the section; with no section the bound is the header
    // alone, so entryCount must be 0. The 64-bit product cannot overflow.
    Require(uint64_t(directory.entryCount) * posix_platform::kResourceEntryBytes +
                posix_platform::kResourceHeaderBytes <=
            (directory.section == nullptr ? posix_platform::kResourceHeaderBytes : directory.sectionSize));
    for (uint32_t i = 0; i < directory.entryCount; ++i) {
        const BYTE* entry = directory.section + posix_platform::kResourceHeaderBytes +
                            i * posix_platform::kResourceEntryBytes;
        uint32_t bytes = 0;
        const BYTE* at = posix_platform::ResourceEntryData(directory, i, &bytes);
        Require(at >= directory.section && bytes <= directory.sectionSize &&
                size_t(at - directory.section) <= directory.sectionSize - bytes);
        // UINT32_MAX makes a lookup that never sets found fail the found <= i check.
        uint32_t found = UINT32_MAX;
        Require(posix_platform::FindResourceEntry(
                    directory, Key(directory.section, Field(entry, 0), Field(entry, 1)),
                    Key(directory.section, Field(entry, 2), Field(entry, 3)), &found) == ERROR_SUCCESS);
        // An earlier entry with equal keys may be returned, never a later one.
        Require(found <= i);
    }
    uint32_t none = 0;
    const char16_t missing[] = u"NO SUCH TYPE";
    Require(posix_platform::FindResourceEntry(directory, {missing, 0}, {nullptr, 1}, &none) ==
            ERROR_RESOURCE_TYPE_NOT_FOUND);
    posix_platform::FreeResourceDirectory(&directory);
    return 0;
}
