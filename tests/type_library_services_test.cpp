// The type-library services as the component and its registration use them: loading the module's
// library, its attributes, registering it, finding it again by id, version and locale, and removing
// it. The same cases run on the POSIX layer and, under Wine, on the real automation library.
#include "platform/platform.h"
#include "rfc3164decoder.h"
#include "tests/script_test_support.h"
#include "tests/type_library_file.h"

#include <gtest/gtest.h>

namespace {

// The registry keys that registration writes under HKEY_CLASSES_ROOT for the library and its
// interface.
#define LIBRARY_KEY OLESTR("TypeLib\\{80BC4D49-E095-4766-A885-2735948D3F4B}")
#define INTERFACE_KEY OLESTR("Interface\\{B3A496F7-30DF-44E4-BDA3-62F884A78D8A}")

// Keeps the low byte of each unit, which suffices for the ASCII paths these tests use.
std::string Narrow(const TypeLibraryPath& text) {
    std::string out;
    for (OLECHAR c : text) {
        out.push_back(char(c));
    }
    return out;
}

// Registry text of a path as Snapshot writes it: backslashes doubled.
std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return out;
}

class TypeLibraryServices : public ::testing::Test {
protected:
    // Removes any registration left behind by an earlier run before loading; the result is ignored
    // because there may be nothing to remove.
    void SetUp() override {
        path_ = TypeLibraryFile();
        ASSERT_FALSE(path_.empty());
        UnRegisterTypeLib(LIBID_RFC3164DECODERLib, 1, 0, 0x0409, kTypeLibrarySystem);
        ASSERT_EQ(LoadTypeLib(path_.c_str(), &library_), S_OK);
    }
    void TearDown() override {
        // Undoes whatever the test registered, so no test sees another's keys.
        UnRegisterTypeLib(LIBID_RFC3164DECODERLib, 1, 0, 0x0409, kTypeLibrarySystem);
        if (library_ != nullptr) {
            library_->Release();
        }
    }

    // RegisterTypeLib takes a non-const path; the pointer stays valid while path_ is unchanged.
    OLECHAR* Path() { return &path_[0]; }

    TypeLibraryPath path_;
    ITypeLib* library_ = nullptr;
};

TEST_F(TypeLibraryServices, LibraryAttributesAreThoseOfTheComponent) {
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_RFC3164DECODERLib));
    EXPECT_EQ(attributes->lcid, LCID(0x0409));
    EXPECT_EQ(attributes->syskind, kTypeLibrarySystem);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    // No flags of its own; the loader adds that it was read from a file.
    EXPECT_EQ(attributes->wLibFlags, LIBFLAG_FHASDISKIMAGE);
    library_->ReleaseTLibAttr(attributes);

    BSTR name = nullptr;
    BSTR documentation = nullptr;
    // Preset to non-zero values, so the checks prove that GetDocumentation writes the context and
    // the help file.
    DWORD context = 7;
    BSTR helpFile = reinterpret_cast<BSTR>(1);
    // Index -1 asks for the library's own name and documentation, not a type's.
    ASSERT_EQ(library_->GetDocumentation(-1, &name, &documentation, &context, &helpFile), S_OK);
    EXPECT_EQ(TypeLibraryPath(name), OLESTR("RFC3164DECODERLib"));
    EXPECT_EQ(TypeLibraryPath(documentation), OLESTR("RFC3164Decoder 1.0 Type Library"));
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(helpFile, nullptr);
    SysFreeString(name);
    SysFreeString(documentation);
}

TEST_F(TypeLibraryServices, RegistrationWritesTheLibraryAndItsInterface) {
    // With an explicit help directory, registration writes the library's name under its version,
    // the path under locale and system, the FLAGS value and that directory.
    ASSERT_EQ(RegisterTypeLib(library_, Path(), const_cast<OLECHAR*>(OLESTR("C:\\dir\\"))), S_OK);
    EXPECT_EQ(Snapshot(HKEY_CLASSES_ROOT, LIBRARY_KEY, "L"),
              "L\\1.0\n"
              "L\\1.0 @ = REG_SZ \"RFC3164Decoder 1.0 Type Library\"\n"
              "L\\1.0\\409\n"
              "L\\1.0\\409\\" RFC_TYPE_LIBRARY_SYSTEM_KEY "\n"
              "L\\1.0\\409\\" RFC_TYPE_LIBRARY_SYSTEM_KEY " @ = REG_SZ \"" +
                  Quoted(Narrow(path_)) +
                  "\"\n"
                  "L\\1.0\\FLAGS\n"
                  "L\\1.0\\FLAGS @ = REG_SZ \"8\"\n"
                  "L\\1.0\\HELPDIR\n"
                  "L\\1.0\\HELPDIR @ = REG_SZ \"C:\\\\dir\\\\\"\n");
    // Registration also writes the library's interface: its name, both proxy stub keys and the
    // owning library with its version.
    EXPECT_EQ(Snapshot(HKEY_CLASSES_ROOT, INTERFACE_KEY, "I"),
              "I @ = REG_SZ \"IRFC3164Decoder\"\n"
              "I\\ProxyStubClsid\n"
              "I\\ProxyStubClsid @ = REG_SZ \"{00020424-0000-0000-C000-000000000046}\"\n"
              "I\\ProxyStubClsid32\n"
              "I\\ProxyStubClsid32 @ = REG_SZ \"{00020424-0000-0000-C000-000000000046}\"\n"
              "I\\TypeLib\n"
              "I\\TypeLib @ = REG_SZ \"{80BC4D49-E095-4766-A885-2735948D3F4B}\"\n"
              "I\\TypeLib [Version] = REG_SZ \"1.0\"\n");
}

// Without a help directory, registration writes the directory that holds the library file.
TEST_F(TypeLibraryServices, WithoutHelpDirectoryTheFilesDirectoryIsRegistered) {
    ASSERT_EQ(RegisterTypeLib(library_, Path(), nullptr), S_OK);
    std::string directory = Narrow(path_);
    // Either separator may end the directory, so this works for both Windows and POSIX paths; the
    // cut drops the last separator and the file name, so /a/b/x.tlb gives /a/b.
    directory.resize(directory.find_last_of("\\/"));
    EXPECT_NE(Snapshot(HKEY_CLASSES_ROOT, LIBRARY_KEY, "L")
                  .find("L\\1.0\\HELPDIR @ = REG_SZ \"" + Quoted(directory) + "\"\n"),
              std::string::npos);
}

// The library is registered under its own locale, 0x0409, only.
TEST_F(TypeLibraryServices, RegisteredLibraryIsFoundByVersionAndLocale) {
    // An empty help directory is passed, which this test does not check.
    ASSERT_EQ(RegisterTypeLib(library_, Path(), const_cast<OLECHAR*>(OLESTR(""))), S_OK);
    struct Case {
        WORD major;
        WORD minor;
        LCID locale;
        HRESULT expected;
    };
    // Only the exact version 1.0 under 0x0409 finds the library; every other version or locale is
    // refused.
    const Case cases[] = {
        {1, 0, 0x0409, S_OK},
        {1, 0, 0x0000, TYPE_E_LIBNOTREGISTERED},
        {1, 0, 0x0400, TYPE_E_LIBNOTREGISTERED},
        {1, 0, 0x0407, TYPE_E_LIBNOTREGISTERED},
        {1, 1, 0x0409, TYPE_E_LIBNOTREGISTERED},
        {2, 0, 0x0409, TYPE_E_LIBNOTREGISTERED},
        {0, 0, 0x0409, TYPE_E_LIBNOTREGISTERED},
    };
    for (const Case& c : cases) {
        // Set to non-null, so the refused cases prove the out pointer is cleared.
        ITypeLib* found = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(LoadRegTypeLib(LIBID_RFC3164DECODERLib, c.major, c.minor, c.locale, &found), c.expected)
            << c.major << "." << c.minor << " locale " << std::hex << c.locale;
        if (c.expected == S_OK) {
            ASSERT_NE(found, nullptr);
            ITypeInfo* info = nullptr;
            // The library found through the registry must give the interface's type info.
            EXPECT_EQ(found->GetTypeInfoOfGuid(IID_IRFC3164Decoder, &info), S_OK);
            if (info != nullptr) {
                info->Release();
            }
            found->Release();
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

TEST_F(TypeLibraryServices, UnregistrationRemovesWhatRegistrationWrote) {
    ASSERT_EQ(RegisterTypeLib(library_, Path(), const_cast<OLECHAR*>(OLESTR(""))), S_OK);
    // After unregistering, both key trees are gone and the registry lookup fails.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_RFC3164DECODERLib, 1, 0, 0x0409, kTypeLibrarySystem), S_OK);
    EXPECT_EQ(Snapshot(HKEY_CLASSES_ROOT, LIBRARY_KEY, "L"), "");
    EXPECT_EQ(Snapshot(HKEY_CLASSES_ROOT, INTERFACE_KEY, "I"), "");
    ITypeLib* found = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_RFC3164DECODERLib, 1, 0, 0x0409, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(found, nullptr);
    // Nothing left to remove.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_RFC3164DECODERLib, 1, 0, 0x0409, kTypeLibrarySystem), E_INVALIDARG);
}

TEST_F(TypeLibraryServices, InterfaceIsFoundByIdWithItsDispatchView) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_IRFC3164Decoder, &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    // The interface is found by its id as the dual interface's dispatch view.
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attributes->cFuncs, 7);
    EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
    info->ReleaseTypeAttr(attributes);
    // IMessageDecoder is the host's interface, not described in the library.
    ITypeInfo* unknown = nullptr;
    // A guid the library does not describe is reported as not found.
    EXPECT_EQ(library_->GetTypeInfoOfGuid(IID_IMessageDecoder, &unknown), TYPE_E_ELEMENTNOTFOUND);
    info->Release();
}

// Names are found without regard to case; the first name is the member, the others its parameters.
TEST_F(TypeLibraryServices, NamesAreLookedUpWithoutRegardToCase) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_IRFC3164Decoder, &info), S_OK);
    struct Case {
        const OLECHAR* names[2];
        UINT count;
        HRESULT expected;
        MEMBERID ids[2];
    };
    // A parameter's id is its position, so PPVOBJ, the first parameter, gets 1; an unknown
    // parameter name gives MEMBERID_NIL for itself while the member's id is still written.
    const Case cases[] = {
        {{OLESTR("Invoke"), nullptr}, 1, S_OK, {0x60010003, 0}},
        {{OLESTR("gEtIdSoFnAmEs"), nullptr}, 1, S_OK, {0x60010002, 0}},
        {{OLESTR("QueryInterface"), OLESTR("PPVOBJ")}, 2, S_OK, {0x60000000, 1}},
        {{OLESTR("QueryInterface"), OLESTR("nothing")}, 2, DISP_E_UNKNOWNNAME, {0x60000000, MEMBERID_NIL}},
        {{OLESTR("Decode"), nullptr}, 1, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, 0}},
        {{OLESTR(""), nullptr}, 1, DISP_E_UNKNOWNNAME, {MEMBERID_NIL, 0}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, and only the first count entries are compared.
        MEMBERID ids[2] = {0, 0};
        EXPECT_EQ(info->GetIDsOfNames(const_cast<LPOLESTR*>(c.names), c.count, ids), c.expected);
        for (UINT i = 0; i < c.count; ++i) {
            EXPECT_EQ(ids[i], c.ids[i]) << i;
        }
    }
    info->Release();
}

} // namespace
