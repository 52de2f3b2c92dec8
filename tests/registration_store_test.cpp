// Registration of real module files against the POSIX key store: the component's own shared object
// and fixtures that lack a resource, placed in folders of the test's choosing (an apostrophe and a
// space in a name, a '.' in a folder name, paths at the length limit), with faults injected.
#include "platform/posix/test_controls.h"
#include "registration/module_registration.h"
#include "registration/registration_entry_points.h"
#include "registration/script_resource.h"
#include "registration/type_library_registration.h"
#include "server/class_factory.h"
#include "server/class_table.h"
#include "server/module_entry.h"
#include "tests/local_module.h"
#include "tests/class_registry_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
typedef std::basic_string<OLECHAR> Text;

Text Wide(const std::string& text) {
    return Text(text.begin(), text.end());
}

constexpr HRESULT kTypeNotFound = HRESULT(0x80070715);
constexpr HRESULT kModuleNotFound = HRESULT(0x8007007E);
constexpr HRESULT kPathCut = HRESULT(0x8007007A);
constexpr HRESULT kNameTooLong = HRESULT(0x800700CE);
constexpr HRESULT kNoTranslation = HRESULT(0x80070459);

// The lines of the store's picture that start with prefix.
std::string LinesStartingWith(const std::string& dump, const std::string& prefix) {
    std::istringstream in(dump);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            out += line + "\n";
        }
    }
    return out;
}

size_t LineCount(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// The keys every machine has, which registration writes below and never removes.
const std::string kBaseline = "HKCR\\CLSID\nHKCR\\Interface\nHKCR\\TypeLib\n";

class RegistrationStore : public ::testing::Test {
protected:
    void SetUp() override {
        posix_platform::ResetRegistry();
        ASSERT_TRUE(CreateClassRootKeys());
        ASSERT_EQ(posix_platform::DumpRegistry(), kBaseline);
        std::string pattern = (fs::current_path() / "registration.XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        taskBlocks_ = posix_platform::TaskMemoryBlocksInUse();
    }
    void TearDown() override {
        if (attached_) {
            DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
        }
        for (HMODULE module : loaded_) {
            FreeLibrary(module);
        }
        posix_platform::InstallCategoryManager(nullptr);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        // Nothing a registration made outlives it.
        EXPECT_EQ(posix_platform::RegistryOpenHandles(), 0);
        EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
        EXPECT_EQ(posix_platform::TaskMemoryBlocksInUse(), taskBlocks_);
        posix_platform::ResetRegistry();
    }

    // Copies file to root/relative and loads it; the module's instance handle.
    HMODULE Place(const std::string& file, const std::string& relative) {
        const fs::path to = root_ / relative;
        fs::create_directories(to.parent_path());
        fs::copy_file(file, to, fs::copy_options::overwrite_existing);
        HMODULE module = LoadLibraryW(Wide(to.string()).c_str());
        EXPECT_NE(module, nullptr) << to;
        loaded_.push_back(module);
        return module;
    }
    void Write(const std::string& relative, const std::string& file) {
        fs::create_directories((root_ / relative).parent_path());
        fs::copy_file(file, root_ / relative, fs::copy_options::overwrite_existing);
    }
    // The library's entry function with this module's instance, as its loader would call it.
    void Attach(HMODULE module) {
        DllMain(module, DLL_PROCESS_ATTACH, nullptr);
        attached_ = true;
    }
    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
    std::vector<HMODULE> loaded_;
    bool attached_ = false;
    long taskBlocks_ = 0;
};

// What registering the component writes, with the module at path.
std::string ComponentKeys(const std::string& path) {
    const std::string clsid = "{CF0B2CE2-11D2-4481-A73A-743D944176D4}";
    const std::string libid = "{80BC4D49-E095-4766-A885-2735948D3F4B}";
    return "HKCR\\CLSID\\" + clsid +
           "\n"
           "HKCR\\CLSID\\" +
           clsid +
           " @ = REG_SZ \"RFC3164Decoder Class\"\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\InprocServer32\n"
           "HKCR\\CLSID\\" +
           clsid + "\\InprocServer32 @ = REG_SZ \"" + path +
           "\"\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\InprocServer32 [ThreadingModel] = REG_SZ \"Apartment\"\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\ProgID\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\ProgID @ = REG_SZ \"Orvex.RFC3164Decoder.1\"\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\Programmable\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\TypeLib\n"
           "HKCR\\CLSID\\" +
           clsid + "\\TypeLib @ = REG_SZ \"" + libid +
           "\"\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\VersionIndependentProgID\n"
           "HKCR\\CLSID\\" +
           clsid +
           "\\VersionIndependentProgID @ = REG_SZ \"Orvex.RFC3164Decoder\"\n"
           "HKCR\\Orvex.RFC3164Decoder\n"
           "HKCR\\Orvex.RFC3164Decoder @ = REG_SZ \"RFC3164Decoder Class\"\n"
           "HKCR\\Orvex.RFC3164Decoder\\CLSID\n"
           "HKCR\\Orvex.RFC3164Decoder\\CLSID @ = REG_SZ \"" +
           clsid +
           "\"\n"
           "HKCR\\Orvex.RFC3164Decoder\\CurVer\n"
           "HKCR\\Orvex.RFC3164Decoder\\CurVer @ = REG_SZ \"Orvex.RFC3164Decoder.1\"\n"
           "HKCR\\Orvex.RFC3164Decoder.1\n"
           "HKCR\\Orvex.RFC3164Decoder.1 @ = REG_SZ \"RFC3164Decoder Class\"\n"
           "HKCR\\Orvex.RFC3164Decoder.1\\CLSID\n"
           "HKCR\\Orvex.RFC3164Decoder.1\\CLSID @ = REG_SZ \"" +
           clsid + "\"\n";
}

// What registering the type library writes, loaded from path.
std::string TypeLibraryKeys(const std::string& path) {
    const std::string libid = "{80BC4D49-E095-4766-A885-2735948D3F4B}";
    const std::string iid = "{B3A496F7-30DF-44E4-BDA3-62F884A78D8A}";
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    return "HKCR\\Interface\\" + iid +
           "\n"
           "HKCR\\Interface\\" +
           iid +
           " @ = REG_SZ \"IRFC3164Decoder\"\n"
           "HKCR\\Interface\\" +
           iid +
           "\\ProxyStubClsid\n"
           "HKCR\\Interface\\" +
           iid +
           "\\ProxyStubClsid @ = REG_SZ \"{00020424-0000-0000-C000-000000000046}\"\n"
           "HKCR\\Interface\\" +
           iid +
           "\\ProxyStubClsid32\n"
           "HKCR\\Interface\\" +
           iid +
           "\\ProxyStubClsid32 @ = REG_SZ \"{00020424-0000-0000-C000-000000000046}\"\n"
           "HKCR\\Interface\\" +
           iid +
           "\\TypeLib\n"
           "HKCR\\Interface\\" +
           iid + "\\TypeLib @ = REG_SZ \"" + libid +
           "\"\n"
           "HKCR\\Interface\\" +
           iid +
           "\\TypeLib [Version] = REG_SZ \"1.0\"\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\\1.0\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\\1.0 @ = REG_SZ \"RFC3164Decoder 1.0 Type Library\"\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\\1.0\\409\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\\1.0\\409\\win32\n"
           "HKCR\\TypeLib\\" +
           libid + "\\1.0\\409\\win32 @ = REG_SZ \"" + path +
           "\"\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\\1.0\\FLAGS\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\\1.0\\FLAGS @ = REG_SZ \"8\"\n"
           "HKCR\\TypeLib\\" +
           libid +
           "\\1.0\\HELPDIR\n"
           "HKCR\\TypeLib\\" +
           libid + "\\1.0\\HELPDIR @ = REG_SZ \"" + folder + "\"\n";
}

std::string ClassKeysOf(const std::string& dump) {
    return LinesStartingWith(dump, "HKCR\\CLSID\\") + LinesStartingWith(dump, "HKCR\\Orvex");
}
std::string TypeLibraryKeysOf(const std::string& dump) {
    return LinesStartingWith(dump, "HKCR\\Interface\\") + LinesStartingWith(dump, "HKCR\\TypeLib\\");
}

TEST_F(RegistrationStore, ComponentRegistersAndUnregistersTwice) {
    const std::string module = "it's a folder/libRFC3164Decoder.so";
    Attach(Place(RFC_MODULE_FILE, module));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::string dump = posix_platform::DumpRegistry();
    EXPECT_EQ(ClassKeysOf(dump), ComponentKeys(Path(module)));
    EXPECT_EQ(TypeLibraryKeysOf(dump), TypeLibraryKeys(Path(module)));
    EXPECT_EQ(LineCount(kBaseline + ClassKeysOf(dump) + TypeLibraryKeysOf(dump)), LineCount(dump))
        << "nothing else is written";

    // Registering again over the keys gives the same store.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), dump);

    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(DllUnregisterServer(), S_OK);
        EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline) << "pass " << pass;
    }
}

// "Module" is added first, so a caller's pair of the same name never replaces the path; only the
// low 16 bits of the resource id count.
TEST_F(RegistrationStore, CallerPairsAndResourceId) {
    const std::string module = "m/libRFC3164Decoder.so";
    Attach(Place(RFC_MODULE_FILE, module));
    const ScriptVariable pairs[] = {{OLESTR("module"), OLESTR("/elsewhere/x.so")}, {nullptr, nullptr}};
    EXPECT_EQ(ApplyScriptResource(&moduleRecord, 0x10000 + 101, TRUE, pairs), S_OK);
    EXPECT_EQ(ClassKeysOf(posix_platform::DumpRegistry()), ComponentKeys(Path(module)));
    EXPECT_EQ(ApplyScriptResource(&moduleRecord, 102, TRUE, pairs), HRESULT(0x80070716)); // no such name
    EXPECT_EQ(ApplyScriptResource(&moduleRecord, 101, FALSE, nullptr), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
}

TEST_F(RegistrationStore, UnregistrationKeepsWhatItDidNotWrite) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{00000000-0000-0000-0000-000000000001}"), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string before = posix_platform::DumpRegistry();
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), before); // NoRemove CLSID
}

// With the 32-bit DLL registered in the other view, unregistering this one takes only its own keys:
// the ProgID keys that both views share (values of others in them included) and the other view's
// class and interface keys stay exactly as they were.
TEST_F(RegistrationStore, UnregistrationKeepsTheOtherBitnessRegistration) {
    ASSERT_TRUE(WriteOtherBitnessRegistration());
    const std::string other = posix_platform::DumpRegistry();
    ASSERT_NE(LinesStartingWith(other, "HKCR\\Wow6432Node\\CLSID\\{CF0B2CE2"), "");
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(DllRegisterServer(), S_OK);
        const std::string both = posix_platform::DumpRegistry();
        EXPECT_EQ(LinesStartingWith(both, "HKCR\\CLSID\\"),
                  LinesStartingWith(ComponentKeys(Path("m/libRFC3164Decoder.so")), "HKCR\\CLSID\\"));
        EXPECT_EQ(DllUnregisterServer(), S_OK);
        EXPECT_EQ(posix_platform::DumpRegistry(), other) << "pass " << pass;
    }
    // Once the other class key is gone, the ProgIDs go with this DLL's unregistration again.
    HKEY classes = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("CLSID"), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &classes),
        ERROR_SUCCESS);
    for (LPCOLESTR name : {OLESTR("{CF0B2CE2-11D2-4481-A73A-743D944176D4}\\InprocServer32"),
                           OLESTR("{CF0B2CE2-11D2-4481-A73A-743D944176D4}\\ProgID")}) {
        EXPECT_EQ(RegDeleteKeyW(classes, name), ERROR_SUCCESS);
    }
    RegCloseKey(classes);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(LinesStartingWith(posix_platform::DumpRegistry(), "HKCR\\Orvex.RFC3164Decoder.1"), "");
}

// When the other view cannot be asked, or its interface key cannot be copied, nothing is removed (a
// retry unregisters) and the failure is reported: an installer must not take the file away from a
// registration that still names it. The ProgID keys are never copied: one that cannot be read is no
// obstacle.
TEST_F(RegistrationStore, UnregistrationThatCannotKeepTheSharedKeysRemovesNothingAndFails) {
    ASSERT_TRUE(WriteOtherBitnessRegistration());
    const std::string other = posix_platform::DumpRegistry();
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::string both = posix_platform::DumpRegistry();
    const OLECHAR* probe =
        OLESTR("Wow6432Node\\CLSID\\{CF0B2CE2-11D2-4481-A73A-743D944176D4}\\InprocServer32");
    const OLECHAR* interfaceKey =
        OLESTR("Wow6432Node\\Interface\\{B3A496F7-30DF-44E4-BDA3-62F884A78D8A}\\TypeLib");
    struct Case {
        const char* what;
        const OLECHAR* key; // denied KEY_READ, or null
        bool poolFails;
        HRESULT status;
    };
    for (const Case& c : {Case{"the other view cannot be asked", probe, false, HRESULT(0x80070005)},
                          Case{"the interface key cannot be read", interfaceKey, false, HRESULT(0x80070005)},
                          Case{"no memory for the copy", nullptr, true, E_OUTOFMEMORY}}) {
        SCOPED_TRACE(c.what);
        if (c.key != nullptr) {
            ASSERT_TRUE(posix_platform::DenyRegistryAccess(HKEY_CLASSES_ROOT, c.key, KEY_READ));
        }
        if (c.poolFails) {
            posix_platform::HeapAllocationFaults().FailFrom(1);
        }
        EXPECT_EQ(DllUnregisterServer(), c.status);
        posix_platform::HeapAllocationFaults().Reset();
        if (c.key != nullptr) {
            ASSERT_TRUE(posix_platform::DenyRegistryAccess(HKEY_CLASSES_ROOT, c.key, 0));
        }
        EXPECT_EQ(posix_platform::DumpRegistry(), both);
        EXPECT_EQ(posix_platform::RegistryOpenHandles(), 0);
    }
    ASSERT_TRUE(posix_platform::DenyRegistryAccess(HKEY_CLASSES_ROOT, OLESTR("Orvex.RFC3164Decoder\\CurVer"),
                                                   KEY_READ));
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), other);
}

// The interface key is written back after the removal, a second time when a write is lost; when the
// second pass loses a write too, the failure is reported.
TEST_F(RegistrationStore, InterfaceKeyThatCannotBeWrittenBackIsReported) {
    ASSERT_TRUE(WriteOtherBitnessRegistration());
    const std::string other = posix_platform::DumpRegistry();
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    for (long failing : {1L, 0L}) {
        SCOPED_TRACE(failing == 1 ? "first pass fails" : "every pass fails");
        ASSERT_EQ(DllRegisterServer(), S_OK);
        if (failing == 1) {
            posix_platform::RegistryCreateFaults().FailNth(1);
        } else {
            posix_platform::RegistryCreateFaults().FailAll(true);
        }
        const HRESULT status = DllUnregisterServer();
        const long creates = posix_platform::RegistryCreateFaults().Calls();
        posix_platform::RegistryCreateFaults().Reset();
        EXPECT_GT(creates, 1);
        EXPECT_EQ(status, failing == 1 ? S_OK : HRESULT(0x80070005));
        EXPECT_EQ(posix_platform::RegistryOpenHandles(), 0);
    }
    EXPECT_EQ(posix_platform::DumpRegistry(), other);
}

// An interface key whose tree is deeper than the copy goes (the key and 31 levels below it) is not
// copied: nothing is removed and the failure is reported. One level less is copied, and the
// unregistration goes ahead.
TEST_F(RegistrationStore, SharedKeyTooDeepToCopyRemovesNothingAndFails) {
    ASSERT_TRUE(WriteOtherBitnessRegistration());
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    std::basic_string<OLECHAR> deep = OLESTR("Interface\\{B3A496F7-30DF-44E4-BDA3-62F884A78D8A}");
    for (int level = 0; level < 32; ++level) {
        deep += OLESTR("\\d");
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, deep.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string before = posix_platform::DumpRegistry();
    EXPECT_EQ(DllUnregisterServer(), HRESULT(0x800700CE));
    EXPECT_EQ(posix_platform::DumpRegistry(), before);

    HKEY interfaces = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("Interface"), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                            &interfaces),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(interfaces, deep.substr(lstrlenW(OLESTR("Interface\\"))).c_str()), ERROR_SUCCESS);
    RegCloseKey(interfaces);
    const std::string shallower = posix_platform::DumpRegistry();
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    const std::string after = posix_platform::DumpRegistry();
    EXPECT_EQ(LinesStartingWith(after, "HKCR\\CLSID\\"), "");
    EXPECT_EQ(LinesStartingWith(after, "HKCR\\Wow6432Node\\Interface"),
              LinesStartingWith(shallower, "HKCR\\Wow6432Node\\Interface"));
}

// Registration asks the other view whether it holds the class, for a failure's rollback to know
// which keys are shared: when it cannot be asked, nothing is registered and the failure is reported.
TEST_F(RegistrationStore, RegistrationThatCannotAskTheOtherViewRegistersNothing) {
    ASSERT_TRUE(WriteOtherBitnessRegistration());
    const std::string other = posix_platform::DumpRegistry();
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    const OLECHAR* probe =
        OLESTR("Wow6432Node\\CLSID\\{CF0B2CE2-11D2-4481-A73A-743D944176D4}\\InprocServer32");
    ASSERT_TRUE(posix_platform::DenyRegistryAccess(HKEY_CLASSES_ROOT, probe, KEY_QUERY_VALUE));
    EXPECT_EQ(DllRegisterServer(), HRESULT(0x80070005));
    EXPECT_EQ(posix_platform::DumpRegistry(), other);
    ASSERT_TRUE(posix_platform::DenyRegistryAccess(HKEY_CLASSES_ROOT, probe, 0));
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_NE(posix_platform::DumpRegistry(), other);
}

TEST_F(RegistrationStore, MissingResources) {
    const std::string description = std::string(RFC_SOURCE_DIR) + "/resources/RFC3164Decoder.typelib";
    struct Case {
        const char* what;
        const char* fixture;
        bool typeLibraryBeside;
        bool registers; // DllRegisterServer succeeds
        bool classKeys; // the class's keys are written
    };
    const Case cases[] = {
        {"no REGISTRY resource", RFC_FIXTURE_NO_SCRIPT, false, false, false},
        {"no TYPELIB resource, no .tlb", RFC_FIXTURE_NO_TYPELIB, false, false, true},
        {"no TYPELIB resource, a .tlb beside", RFC_FIXTURE_NO_TYPELIB, true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case" + std::to_string(n++) + "/";
        const std::string module = folder + "libfixture.so";
        if (c.typeLibraryBeside) {
            Write(folder + "libfixture.tlb", description);
        }
        Attach(Place(c.fixture, module));
        const HRESULT status = DllRegisterServer();
        if (c.registers) {
            EXPECT_EQ(status, S_OK);
        } else {
            EXPECT_TRUE(FAILED(status));
        }
        if (std::string(c.fixture) == RFC_FIXTURE_NO_SCRIPT) {
            EXPECT_EQ(status, kTypeNotFound);
        }
        const std::string dump = posix_platform::DumpRegistry();
        EXPECT_EQ(ClassKeysOf(dump), c.classKeys ? ComponentKeys(Path(module)) : "");
        EXPECT_EQ(TypeLibraryKeysOf(dump),
                  c.registers ? TypeLibraryKeys(Path(folder + "libfixture.tlb")) : "");
        EXPECT_EQ(DllUnregisterServer(), S_OK);
        EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
        attached_ = false;
    }
}

// Only the file name's extension becomes ".tlb": a '.' in a folder name is left alone.
TEST_F(RegistrationStore, TypeLibraryBesideTheFileNotTheFolder) {
    const std::string description = std::string(RFC_SOURCE_DIR) + "/resources/RFC3164Decoder.typelib";
    Write("dir.tlb", description); // what cutting at the folder's '.' would find
    Attach(Place(RFC_FIXTURE_NO_TYPELIB, "dir.old/fixture"));
    EXPECT_TRUE(FAILED(DllRegisterServer()));
    EXPECT_EQ(TypeLibraryKeysOf(posix_platform::DumpRegistry()), "");

    Write("dir.old/fixture.tlb", description);
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(TypeLibraryKeysOf(posix_platform::DumpRegistry()),
              TypeLibraryKeys(Path("dir.old/fixture.tlb")));
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

// A path of 259 units fits the 260-unit buffer; one of 260 fills it and is cut, so nothing is
// registered; a suffix that would run past the 270-unit buffer is refused.
TEST_F(RegistrationStore, PathsAtTheLimit) {
    const std::string name = "/libRFC3164Decoder.so";
    const size_t base = root_.string().size() + 1; // root and its '/'
    ASSERT_LT(base + name.size() + 10, 259u);
    for (size_t length : {size_t(259), size_t(260), size_t(300)}) {
        SCOPED_TRACE(length);
        const std::string folder = std::to_string(length) + std::string(length - base - name.size() - 3, 'd');
        const std::string module = folder + name;
        ASSERT_EQ(Path(module).size(), length);
        Attach(Place(RFC_MODULE_FILE, module));
        if (length < kMaxModulePathUnits) {
            EXPECT_EQ(DllRegisterServer(), S_OK);
            EXPECT_EQ(ClassKeysOf(posix_platform::DumpRegistry()), ComponentKeys(Path(module)));
            // 259 + 11 units do not fit 270 with the NUL; 259 + 10 do.
            BSTR path = reinterpret_cast<BSTR>(1);
            ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
            EXPECT_EQ(LoadModuleTypeLibrary(&moduleRecord, OLESTR("\\123456789\\"), &path, &library),
                      kNameTooLong);
            EXPECT_EQ(path, nullptr);
            EXPECT_EQ(library, nullptr);
            EXPECT_TRUE(
                FAILED(LoadModuleTypeLibrary(&moduleRecord, OLESTR("\\12345678\\"), &path, &library)));
            EXPECT_EQ(DllUnregisterServer(), S_OK);
        } else {
            EXPECT_EQ(DllRegisterServer(), kPathCut);
            EXPECT_EQ(UnregisterModuleTypeLibrary(&moduleRecord, nullptr), kPathCut);
        }
        EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
        attached_ = false;
    }
}

// The ".tlb" fallback at the end of the 270-unit buffer: a path of 265 units takes ".tlb" and its
// NUL in the last five units and loads; one unit more is refused although its ".tlb" exists.
TEST_F(RegistrationStore, TypeLibraryFallbackAtTheEndOfTheBuffer) {
    const std::string description = std::string(RFC_SOURCE_DIR) + "/resources/RFC3164Decoder.typelib";
    const std::string module = "tlb/fixture";
    Attach(Place(RFC_FIXTURE_NO_TYPELIB, module));
    const size_t length = Path(module).size();
    ASSERT_LT(length + 2, 265u);
    for (size_t total : {size_t(265), size_t(266)}) {
        SCOPED_TRACE(total);
        // The suffix starts a name of its own, without a '.': ".tlb" goes at its end.
        const std::string suffix = "\\" + std::string(total - length - 1, 'n');
        Write(module + suffix + ".tlb", description);
        BSTR path = reinterpret_cast<BSTR>(1);
        ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
        const HRESULT status = LoadModuleTypeLibrary(&moduleRecord, Wide(suffix).c_str(), &path, &library);
        if (total == 265) {
            ASSERT_EQ(status, S_OK);
            EXPECT_EQ(Text(path), Wide(Path(module) + suffix + ".tlb"));
            library->Release();
            SysFreeString(path);
        } else {
            EXPECT_TRUE(FAILED(status));
            EXPECT_EQ(path, nullptr);
            EXPECT_EQ(library, nullptr);
        }
    }
}

// A module whose file name cannot be read registers nothing, and no ".tlb" is looked for in the
// working folder.
TEST_F(RegistrationStore, UnreadableModuleName) {
    std::ofstream(".tlb")
        << std::ifstream(std::string(RFC_SOURCE_DIR) + "/resources/RFC3164Decoder.typelib").rdbuf();
    HMODULE dataFile = LoadLibraryExW(Wide(RFC_MODULE_FILE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dataFile, nullptr);
    ServerModule record{};
    ASSERT_EQ(InitModule(&record, ClassTable, dataFile), S_OK); // not a loaded module: no file name
    EXPECT_EQ(ApplyScriptResource(&record, 101, TRUE, nullptr), kModuleNotFound);
    BSTR path = nullptr;
    ITypeLib* library = nullptr;
    EXPECT_EQ(LoadModuleTypeLibrary(&record, nullptr, &path, &library), kModuleNotFound);
    EXPECT_EQ(RegisterModule(&record, TRUE, nullptr), kModuleNotFound);
    EXPECT_EQ(UnregisterModule(&record, TRUE, nullptr), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
    EndLocalModule(&record);
    FreeLibrary(dataFile);
    std::remove(".tlb");
}

// A file name that is not UTF-8 has no UTF-16 form that names the same file: nothing is registered
// under a changed name.
TEST_F(RegistrationStore, ModuleNameThatIsNotUtf8) {
    const fs::path file = root_ / "lib\xff\xfe.so";
    fs::copy_file(RFC_MODULE_FILE, file);
    HMODULE module = reinterpret_cast<HMODULE>(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(module, nullptr);
    WCHAR name[300];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(module, name, 300), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
    Attach(module);
    EXPECT_EQ(DllRegisterServer(), HRESULT(0x8007007B));
    EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    attached_ = false;
    dlclose(module);
}

// The script is the resource's bytes up to its first zero byte.
TEST_F(RegistrationStore, ScriptEndsAtItsFirstZeroByte) {
    Attach(Place(RFC_FIXTURE_SHORT_SCRIPT, "short/libfixture.so"));
    EXPECT_EQ(UpdateClassKeys(TRUE), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), "HKCR\\A\n" + kBaseline);
    EXPECT_EQ(UpdateClassKeys(FALSE), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
}

TEST_F(RegistrationStore, FailedConversionIsAFailure) {
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    posix_platform::TextConversionFaults().FailNth(1);
    EXPECT_EQ(DllRegisterServer(), kNoTranslation);
    posix_platform::TextConversionFaults().Reset();
    EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
}

TEST_F(RegistrationStore, OutOfMemoryForTheModuleVariableAndThePathCopy) {
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    posix_platform::TaskMemoryFaults().FailNth(1); // the copy of the name "Module"
    EXPECT_EQ(UpdateClassKeys(TRUE), E_OUTOFMEMORY);
    posix_platform::TaskMemoryFaults().Reset();
    EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);

    BSTR path = reinterpret_cast<BSTR>(1);
    ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
    posix_platform::StringAllocationFaults().FailNth(1); // the copy of the loaded path
    EXPECT_EQ(LoadModuleTypeLibrary(&moduleRecord, nullptr, &path, &library), E_OUTOFMEMORY);
    posix_platform::StringAllocationFaults().Reset();
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
}

// Each allocation of a registration failed in turn: the registration fails, or succeeds with the
// store of a run without faults; nothing leaks and unregistration empties the store either way.
TEST_F(RegistrationStore, EveryAllocationFailure) {
    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::string clean = posix_platform::DumpRegistry();
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    posix_platform::FaultCounter* counters[] = {
        &posix_platform::TaskMemoryFaults(), &posix_platform::HeapAllocationFaults(),
        &posix_platform::StringAllocationFaults(), &posix_platform::TypeLibraryAllocationFaults(),
        &posix_platform::DataFileAllocationFaults()};
    for (posix_platform::FaultCounter* counter : counters) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(n);
            counter->Reset();
            counter->FailNth(n);
            const HRESULT status = DllRegisterServer();
            const bool reached = counter->Calls() >= n;
            counter->Reset();
            if (reached) {
                EXPECT_TRUE(FAILED(status) || posix_platform::DumpRegistry() == clean) << std::hex << status;
            } else {
                EXPECT_EQ(status, S_OK);
                EXPECT_EQ(posix_platform::DumpRegistry(), clean);
            }
            EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
            EXPECT_EQ(posix_platform::RegistryOpenHandles(), 0);
            EXPECT_EQ(DllUnregisterServer(), S_OK);
            EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
            if (!reached) {
                break;
            }
        }
    }
}

TEST_F(RegistrationStore, TypeLibraryUnregisteredThroughTheAutomationLibrary) {
    HMODULE automation = LoadLibraryW(OLESTR("OLEAUT32.DLL"));
    ASSERT_NE(automation, nullptr);
    EXPECT_NE(GetProcAddress(automation, "UnRegisterTypeLib"), nullptr);
    EXPECT_EQ(GetProcAddress(automation, "NoSuchFunction"), nullptr);
    EXPECT_TRUE(FreeLibrary(automation));

    Attach(Place(RFC_MODULE_FILE, "m/libRFC3164Decoder.so"));
    ASSERT_EQ(RegisterModuleTypeLibrary(&moduleRecord, nullptr), S_OK);
    EXPECT_NE(TypeLibraryKeysOf(posix_platform::DumpRegistry()), "");
    EXPECT_EQ(UnregisterModuleTypeLibrary(&moduleRecord, nullptr), S_OK);
    EXPECT_EQ(posix_platform::DumpRegistry(), kBaseline);
}

// A category manager that records its calls; the test decides which call fails.
std::string categoryCalls;
HRESULT failingCall = S_OK;
int failingIndex = -1;
int callIndex = 0;

struct RecordingCategoryManager : ICatRegister {
    long references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override {
        categoryCalls += "release ";
        const long left = --references;
        if (left == 0) {
            delete this;
        }
        return ULONG(left);
    }
    HRESULT Record(const char* what, ULONG count, CATID* ids) {
        categoryCalls +=
            std::string(what) + ":" + std::to_string(count) + ":" + std::to_string(ids[0].Data1) + " ";
        return callIndex++ == failingIndex ? failingCall : S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterCategories(ULONG, CATEGORYINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnRegisterCategories(ULONG, CATID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterClassImplCategories(REFCLSID, ULONG n, CATID* ids) override {
        return Record("impl", n, ids);
    }
    HRESULT STDMETHODCALLTYPE UnRegisterClassImplCategories(REFCLSID, ULONG n, CATID* ids) override {
        return Record("-impl", n, ids);
    }
    HRESULT STDMETHODCALLTYPE RegisterClassReqCategories(REFCLSID, ULONG n, CATID* ids) override {
        return Record("req", n, ids);
    }
    HRESULT STDMETHODCALLTYPE UnRegisterClassReqCategories(REFCLSID, ULONG n, CATID* ids) override {
        return Record("-req", n, ids);
    }
};

HRESULT CreateRecordingManager(REFIID iid, void** object) {
    categoryCalls += "create ";
    if (iid != IID_ICatRegister) {
        return E_NOINTERFACE;
    }
    *object = static_cast<ICatRegister*>(new RecordingCategoryManager);
    return S_OK;
}

constexpr GUID kCategory7 = {7, 0, 0, {0}};
constexpr GUID kCategory8 = {8, 0, 0, {0}};
constexpr GUID kCategory9 = {9, 0, 0, {0}};
constexpr CategoryEntry kCategories[] = {{1, &kCategory7}, {2, &kCategory8}, {-1, &kCategory9}, {0, nullptr}};

TEST(ClassCategories, ThroughTheCategoryManager) {
    struct Case {
        const char* what;
        bool installed;
        const CategoryEntry* list;
        BOOL registering;
        int failing;
        HRESULT status;
        const char* calls;
    };
    const HRESULT denied = HRESULT(0x80070005);
    const Case cases[] = {
        {"no manager", false, kCategories, TRUE, -1, S_OK, ""},
        {"null list", true, nullptr, TRUE, -1, S_OK, ""},
        {"empty list", true, kCategories + 3, TRUE, -1, S_OK, "create release "},
        {"register", true, kCategories, TRUE, -1, S_OK, "create impl:1:7 req:1:8 req:1:9 release "},
        {"register, second fails", true, kCategories, TRUE, 1, denied, "create impl:1:7 req:1:8 release "},
        {"unregister", true, kCategories, FALSE, -1, S_OK, "create -impl:1:7 -req:1:8 -req:1:9 release "},
        {"unregister, first fails", true, kCategories, FALSE, 0, S_OK,
         "create -impl:1:7 -req:1:8 -req:1:9 release "},
    };
    const CLSID classId = {0x42, 0, 0, {0}};
    for (const Case& c : cases) {
        posix_platform::InstallCategoryManager(c.installed ? CreateRecordingManager : nullptr);
        categoryCalls.clear();
        failingCall = denied;
        failingIndex = c.failing;
        callIndex = 0;
        EXPECT_EQ(UpdateClassCategories(&classId, c.list, c.registering), c.status) << c.what;
        EXPECT_EQ(categoryCalls, c.calls) << c.what;
    }
    posix_platform::InstallCategoryManager(nullptr);
}

} // namespace
