// The reader of a module file's resource section against damaged files: every damage is refused as
// a bad format, nothing is read outside the file, and a file without resources opens empty.
#include "platform/posix/resource_file.h"
#include "platform/posix/test_controls.h"
#include "rfc3164decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Strings of the platform's wide character units, as its wide calls take them.
typedef std::basic_string<WCHAR> Text;

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, which
// SetUp refuses.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites four existing bytes at at, lowest byte first as Get32 reads them: 0x10065 becomes 65
// 00 01 00. The write needs at + 4 within the string.
void Put32(std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*bytes)[at + i] = char(value >> (8 * i));
    }
}

// Little-endian read: the loop starts at the highest byte and shifts each lower one in beneath it,
// so bytes 34 12 00 00 give 0x1234.
uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | uint8_t(bytes[at + i]);
    }
    return value;
}

// Opens bytes written to a file; the last error when that fails, else 0 (and the module is closed).
DWORD OpenError(const std::string& bytes) {
    const char* path = "damaged_module.so";
    {
        // The block closes the stream before the load, so every byte is on disk when the loader
        // reads the file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    SetLastError(0);
    HMODULE module = LoadLibraryExW(OLESTR("damaged_module.so"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const DWORD error = module == nullptr ? GetLastError() : 0;
    if (module != nullptr) {
        EXPECT_TRUE(FreeLibrary(module));
    }
    std::remove(path);
    return error;
}

class DamagedModule : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ReadWhole(RFC_MODULE_FILE);
        ASSERT_FALSE(module_.empty());
        // The section follows the loaded ones; the code and the reader's own copy of the magic sit before it.
        table_ = module_.rfind(std::string("RFCRES\0\1", 8));
        ASSERT_NE(table_, std::string::npos);
        ASSERT_EQ(Get32(module_, table_ + 8), 3u); // the string block, the registry script, the type library
    }
    // Offset of 32-bit field field of entry index: the magic's eight bytes and the four-byte count
    // come first, then 24-byte entries of six fields, so Entry(1, 4) is table_ + 12 + 24 + 16 =
    // table_ + 52.
    size_t Entry(int index, int field) const { return table_ + 12 + 24 * index + 4 * field; }

    std::string module_;
    size_t table_ = 0;
};

TEST_F(DamagedModule, EveryDamageIsABadFormat) {
    // The undamaged file must open, so each refusal below comes from its one change.
    ASSERT_EQ(OpenError(module_), 0u);
    const uint32_t stringsOffset = Get32(module_, Entry(0, 4)); // begins with an empty slot: 0
    const uint32_t scriptOffset = Get32(module_, Entry(1, 4));
    // The name that never ends points into the script's data at scriptOffset rounded up to even
    // (13 would give 14), clear of the odd-offset refusal; the last three changes hit the ELF
    // class, data encoding and magic bytes.
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        int width; // bytes changed
    } changes[] = {
        {"entry count past the section", table_ + 8, 0xFFFFFFFF, 4},
        {"entry count one too many for the section", table_ + 8, 40, 4},
        {"data size past the section", Entry(0, 5), 0x7FFFFFFF, 4},
        {"data offset past the section", Entry(1, 4), 0xFFFFFFF0, 4},
        {"odd name offset", Entry(1, 0), 13, 4},
        {"name offset past the section", Entry(1, 0), 0x10000000, 4},
        {"name that never ends", Entry(1, 0), (scriptOffset + 1) & ~1u, 4},
        {"empty name", Entry(1, 0), stringsOffset, 4},
        {"integer id above 16 bits", Entry(1, 3), 0x10065, 4},
        {"ELF class", 4, 3, 1},
        {"big-endian data", 5, 2, 1},
        {"ELF magic", 1, 'e', 1},
    };
    // Each change starts from a fresh copy, so no damage carries into the next case.
    for (const auto& c : changes) {
        std::string damaged = module_;
        if (c.width == 1) {
            damaged[c.at] = char(c.value);
        } else {
            Put32(&damaged, c.at, c.value);
        }
        EXPECT_EQ(OpenError(damaged), DWORD(ERROR_BAD_EXE_FORMAT)) << c.what;
    }
    // An empty file is refused as invalid, not as a bad format.
    EXPECT_EQ(OpenError(""), DWORD(ERROR_FILE_INVALID));
    // Cuts inside the ELF header (40 bytes, and 63, one short of a 64-bit header), just before the
    // section's magic, and one byte short of the whole file.
    for (size_t length : {size_t(40), size_t(63), table_, module_.size() - 1}) {
        EXPECT_EQ(OpenError(module_.substr(0, length)), DWORD(ERROR_BAD_EXE_FORMAT)) << length;
    }
}

TEST(ModuleWithoutResources, OpensAndFindsNoType) {
    HMODULE module = LoadLibraryExW(OLESTR("/proc/self/exe"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    SetLastError(0);
    // A module with no resource section has no types, so the lookup reports the type missing.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(101), OLESTR("REGISTRY")), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    // A null resource gives size 0, and a handle that is not a found resource loads nothing.
    EXPECT_EQ(SizeofResource(module, nullptr), 0u);
    EXPECT_EQ(LoadResource(module, reinterpret_cast<HRSRC>(module)), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleDataFileOpen, FolderAndOutOfMemory) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(OLESTR("/"), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // Fails the first allocation of the data-file open; Reset afterward lets the opens below
    // allocate normally.
    posix_platform::DataFileAllocationFaults().FailNth(1);
    EXPECT_EQ(LoadLibraryExW(OLESTR("/proc/self/exe"), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    posix_platform::DataFileAllocationFaults().Reset();

    // Only the data-file mode exists here.
    EXPECT_EQ(LoadLibraryExW(OLESTR("/proc/self/exe"), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(ModuleFileNamePosix, LoadedByRelativePathNamedInFull) {
    char folder[4096];
    // The folder is restored right after the load and before its result is checked, so a failed
    // load cannot leave later tests in the module's folder.
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    const std::string module = RFC_MODULE_FILE;
    const size_t slash = module.find_last_of('/');
    ASSERT_EQ(chdir(module.substr(0, slash).c_str()), 0);
    HMODULE loaded = LoadLibraryW(OLESTR("./libRFC3164Decoder.so"));
    ASSERT_EQ(chdir(folder), 0);
    ASSERT_NE(loaded, nullptr);
    WCHAR name[4096];
    const DWORD length = GetModuleFileNameW(loaded, name, 4096);
    // The full name is the working folder joined to the relative path as given, with its './'
    // kept.
    EXPECT_EQ(std::string(name, name + length), module.substr(0, slash) + "/./libRFC3164Decoder.so");
    EXPECT_TRUE(FreeLibrary(loaded));

    HMODULE dataFile = LoadLibraryExW(OLESTR("/proc/self/exe"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dataFile, nullptr);
    SetLastError(0);
    // A module opened as a data file has no file name: 0 and ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetModuleFileNameW(dataFile, name, 4096), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(dataFile));
}

} // namespace
