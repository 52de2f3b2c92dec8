// The POSIX layer's type library: the description reader, LoadTypeLib of a module file and of a
// description file, and loading under allocation faults.
#include "platform/platform.h"
#include "platform/posix/test_controls.h"
#include "platform/posix/type_library_description.h"
#include "rfc3164decoder.h"
#include "tests/temporary_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using posix_platform::LibraryDescription;
using posix_platform::ReadLibraryDescription;

// Wide text in the unit type that the platform's OLE calls take.
typedef std::basic_string<OLECHAR> Text;

// Copies each byte into one OLECHAR without decoding, so it suits ASCII paths only.
Text Widen(const std::string& text) {
    return Text(text.begin(), text.end());
}

const char kMinimal[] = "library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid 0x409\n";

// Fields the library line leaves out fall back to their defaults: system SYS_WIN32, flags 0, no
// documentation and no types.
TEST(TypeLibraryDescription, MinimalLibraryTakesItsDefaults) {
    LibraryDescription library;
    // The length leaves out the terminating NUL, which the reader would otherwise take as text; a
    // NUL within a line is refused, as the last broken case shows.
    ASSERT_TRUE(ReadLibraryDescription(kMinimal, sizeof kMinimal - 1, &library, nullptr));
    EXPECT_EQ(library.name, u"L");
    EXPECT_TRUE(IsEqualGUID(library.guid, LIBID_RFC3164DECODERLib));
    EXPECT_EQ(library.majorVersion, 1);
    EXPECT_EQ(library.minorVersion, 0);
    EXPECT_EQ(library.lcid, 0x409u);
    EXPECT_EQ(library.system, SYS_WIN32);
    EXPECT_EQ(library.flags, 0);
    EXPECT_FALSE(library.hasDocumentation);
    EXPECT_TRUE(library.types.empty());
}

TEST(TypeLibraryDescription, RecordsNestUnderTheTypeAndFunctionBeforeThem) {
    // The text mixes CRLF and LF endings, has a comment and a blank line between records, and its
    // last record has no newline, so all of these must be accepted.
    const std::string text =
        std::string(kMinimal) +
        "# a comment\r\n"
        "\n"
        "type D kind dispatch guid {B3A496F7-30DF-44E4-BDA3-62F884A78D8A} flags 0x1040 doc "
        "\"say \\\"hi\\\" \\\\ \xC3\xA9\"\r\n"
        "function F memid 0xFFFFFFFF kind dispatch returns ptr.ptr.void\n"
        "param p type ptr.userdefined flags 2\n"
        "view kind interface vtable 28\n"
        "implements IDispatch guid {00020400-0000-0000-C000-000000000046}";
    // Each record attaches to the nearest record above it: the function to the type, the param to
    // the function, and the implements line to the interface view that the view record opened.
    LibraryDescription library;
    ASSERT_TRUE(ReadLibraryDescription(text.data(), text.size(), &library, nullptr));
    ASSERT_EQ(library.types.size(), 1u);
    const auto& type = library.types[0];
    // The doc string's escaped quotes and backslash become single characters, and its two UTF-8
    // bytes become one UTF-16 unit.
    EXPECT_EQ(type.documentation, u"say \"hi\" \\ \u00E9");
    EXPECT_EQ(type.view.kind, TKIND_DISPATCH);
    // The flags and kind on the type line go to the type's main view.
    EXPECT_EQ(type.view.flags, 0x1040);
    ASSERT_EQ(type.view.functions.size(), 1u);
    const auto& function = type.view.functions[0];
    // The memid is read as 32 bits, so 0xFFFFFFFF comes back as MEMBERID -1.
    EXPECT_EQ(function.memid, MEMBERID(-1));
    // A dotted type becomes a chain of VARTYPEs, outermost first: ptr.ptr.void gives VT_PTR,
    // VT_PTR, VT_VOID.
    EXPECT_EQ(function.returns, (std::vector<VARTYPE>{VT_PTR, VT_PTR, VT_VOID}));
    ASSERT_EQ(function.parameters.size(), 1u);
    EXPECT_EQ(function.parameters[0].type, (std::vector<VARTYPE>{VT_PTR, VT_USERDEFINED}));
    EXPECT_EQ(function.parameters[0].flags, 2);
    ASSERT_TRUE(type.hasInterfaceView);
    // The implements record followed the view record, so it goes to the interface view and the
    // main view keeps none.
    EXPECT_TRUE(type.view.implemented.empty());
    ASSERT_EQ(type.interfaceView.implemented.size(), 1u);
    EXPECT_EQ(type.interfaceView.vtableSize, 28);
}

// Each broken line is refused and named by its number (the minimal library is line 1).
TEST(TypeLibraryDescription, BrokenRecordsAreRefusedWithTheirLine) {
    // A coclass type record for the cases that test records placed under a type.
    const std::string type = "type T kind coclass guid {CF0B2CE2-11D2-4481-A73A-743D944176D4}\n";
    struct Case {
        std::string text;
        size_t line;
    };
    const Case cases[] = {
        {"", 0},
        {"# only a comment\n", 0},
        {type, 1},
        {std::string(kMinimal) + kMinimal, 2},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1 lcid 0x409\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} lcid 0x409\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid 0x409 lcid 0x409\n", 1},
        {"library L guid 80BC4D49-E095-4766-A885-2735948D3F4B version 1.0 lcid 0x409\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4G} version 1.0 lcid 0x409\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid 0x100000000\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid 0x409 doc \"open\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid 0x409 doc \"a\\n\"\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid 0x409 doc \"\xC3\"\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid 0x409 system os2\n", 1},
        {"library L guid {80BC4D49-E095-4766-A885-2735948D3F4B} version 1.0 lcid \"0x409\"\n", 1},
        {std::string(kMinimal) + "function F memid 1\n", 2},
        {std::string(kMinimal) + "view kind interface\n", 2},
        {std::string(kMinimal) + "type T kind enum guid {CF0B2CE2-11D2-4481-A73A-743D944176D4}\n", 2},
        {std::string(kMinimal) + type + "view kind interface\n", 3},
        {std::string(kMinimal) + type + "param p type i4\n", 3},
        {std::string(kMinimal) + type + "function F\n", 3},
        {std::string(kMinimal) + type + "function F memid 1 returns void.ptr\n", 3},
        {std::string(kMinimal) + type + "function F memid 1 returns ptr\n", 3},
        {std::string(kMinimal) + type + "function F memid 1 returns ptr.ptr.ptr.ptr.ptr.ptr.ptr.ptr.i4\n", 3},
        {std::string(kMinimal) + type + "function F memid 1 colour red\n", 3},
        {std::string(kMinimal) + type + "implements X\n", 3},
        {std::string(kMinimal) + type + "unknown X\n", 3},
        // A NUL inside a line.
        {std::string(kMinimal) + std::string("type T\0 kind coclass", 20) + "\n", 2},
    };
    // Every case must fail and report the expected line.
    for (const Case& c : cases) {
        LibraryDescription library;
        // Set to a value no case expects, so a reader that fails without writing the line number
        // also fails the check.
        size_t line = 99;
        EXPECT_FALSE(ReadLibraryDescription(c.text.data(), c.text.size(), &library, &line)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
}

// The limit is inclusive: exactly kMaxDescriptionBytes is read, one byte more is refused.
TEST(TypeLibraryDescription, TooLongTextIsRefused) {
    std::string text = kMinimal;
    // Padding with newlines keeps the text valid apart from its length, because blank lines are
    // accepted.
    text.resize(posix_platform::kMaxDescriptionBytes + 1, '\n');
    LibraryDescription library;
    EXPECT_FALSE(ReadLibraryDescription(text.data(), text.size(), &library, nullptr));
    text.resize(posix_platform::kMaxDescriptionBytes);
    // The same description object is reused after the refused read, so a refusal must leave it fit
    // for reading again.
    EXPECT_TRUE(ReadLibraryDescription(text.data(), text.size(), &library, nullptr));
}

// Binary mode keeps every byte, CR included, so the result can be compared exactly with the
// resource bytes.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The attributes that tell two loads of the component's library apart, as text.
std::string Summary(ITypeLib* library) {
    TLIBATTR* attributes = nullptr;
    if (library->GetLibAttr(&attributes) != S_OK) {
        return "no attributes";
    }
    std::ostringstream out;
    // std::hex stays set for every number after it: Data1, the lcid (0x409 prints as 409), both
    // version parts and the type count.
    out << std::hex << attributes->guid.Data1 << " " << attributes->lcid << " " << attributes->wMajorVerNum
        << "." << attributes->wMinorVerNum << " " << library->GetTypeInfoCount();
    library->ReleaseTLibAttr(attributes);
    return out.str();
}

// Loading the module file and loading the description file must give the same attributes and type
// count.
TEST(TypeLibraryFiles, ModuleAndDescriptionFileGiveTheSameLibrary) {
    ITypeLib* fromModule = nullptr;
    ITypeLib* fromFile = nullptr;
    ASSERT_EQ(LoadTypeLib(Widen(RFC_MODULE_FILE).c_str(), &fromModule), S_OK);
    ASSERT_EQ(LoadTypeLib(Widen(RFC_TYPE_LIBRARY_DESCRIPTION).c_str(), &fromFile), S_OK);
    EXPECT_EQ(Summary(fromModule), "80bc4d49 409 1.0 2");
    EXPECT_EQ(Summary(fromModule), Summary(fromFile));
    // The module carries exactly the description file.
    HMODULE module = LoadLibraryExW(Widen(RFC_MODULE_FILE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // Resource 1 of type TYPELIB holds the description; the size comes from SizeofResource because
    // the bytes have no terminator.
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), u"TYPELIB");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(module, resource))),
                          SizeofResource(module, resource)),
              ReadFile(RFC_TYPE_LIBRARY_DESCRIPTION));
    FreeLibrary(module);
    fromModule->Release();
    fromFile->Release();
    // Both libraries have been released, so the layer's count of live libraries must be back to
    // zero.
    EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
}

TEST(TypeLibraryFiles, FilesWithoutALibraryAreRefused) {
    // A file that exists but whose text is not a description.
    TemporaryFile text("text", "not a description\n");
    ASSERT_TRUE(text.Written());
    const std::string cases[] = {
        "/nonexistent/RFC3164Decoder.tlb", text.Path(),
        RFC_MODULE_WITHOUT_TYPE_LIBRARY, // a module file without the resource
    };
    for (const std::string& path : cases) {
        // Set to a non-null value, so the test proves that a failed load writes nullptr.
        ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(LoadTypeLib(Widen(path).c_str(), &library), TYPE_E_CANTLOADLIBRARY) << path;
        EXPECT_EQ(library, nullptr);
    }
    ITypeLib* library = nullptr;
    // A null path or a null out pointer is refused before any file is read.
    EXPECT_EQ(LoadTypeLib(nullptr, &library), E_INVALIDARG);
    EXPECT_EQ(LoadTypeLib(Widen(RFC_TYPE_LIBRARY_DESCRIPTION).c_str(), nullptr), E_INVALIDARG);
}

// Every allocation of a load, failed in turn: the load reports it and leaves nothing behind.
TEST(TypeLibraryFiles, EachFailedAllocationFailsTheLoadCleanly) {
    // Each pass fails the nth allocation made during the load and counts the calls.
    auto& faults = posix_platform::TypeLibraryAllocationFaults();
    for (long n = 1;; ++n) {
        // Clears the previous pass's count and planted fault before the next one is planted.
        faults.Reset();
        faults.FailNth(n);
        ITypeLib* library = nullptr;
        const HRESULT status = LoadTypeLib(Widen(RFC_TYPE_LIBRARY_DESCRIPTION).c_str(), &library);
        // The load reached the planted allocation only if it made at least n calls; with fewer,
        // nothing failed and the load must succeed, which ends the loop after the last allocation
        // has been tried.
        const bool failed = faults.Calls() >= n;
        // Cleared before the checks, so Release and the later tests run without a planted fault.
        faults.Reset();
        if (!failed) {
            ASSERT_EQ(status, S_OK);
            library->Release();
            break;
        }
        EXPECT_EQ(status, E_OUTOFMEMORY) << n;
        EXPECT_EQ(library, nullptr);
        // A failed load must leave no library alive.
        EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
    }
}

} // namespace
