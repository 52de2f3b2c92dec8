// Every registry call of a registration failed in turn, once as a passing fault (only that call) and
// once as a lasting one (that call and every later one), for the component's own registration and
// for a generated script of a few hundred keys. After each run no key handle is open, a register
// that lost a write says so, and a plain fault-free retry repairs the store exactly.
#include "platform/posix/test_controls.h"
#include "registration/registration_entry_points.h"
#include "registration/script_runner.h"
#include "registration/script_tokenizer.h"
#include "server/module_entry.h"
#include "tests/class_registry_fixtures.h"
#include "tests/script_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using posix_platform::DumpRegistry;
using posix_platform::FaultCounter;
using posix_platform::RegistryFaults;
using posix_platform::RegistryOpenHandles;

enum class Fault { kPassing, kLasting };

const char* NameOf(Fault fault) {
    return fault == Fault::kPassing ? "passing" : "lasting";
}

void Arm(FaultCounter& counter, long nth, Fault fault) {
    counter.Reset();
    if (fault == Fault::kPassing) {
        counter.FailNth(nth);
    } else {
        counter.FailFrom(nth);
    }
}

void CreateKey(HKEY root, LPCOLESTR path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// What one loop needs to know about the operation under test.
struct Subject {
    std::function<HRESULT()> registerIt;
    std::function<HRESULT()> unregisterIt;
    bool unregisterAlwaysSucceeds; // the runner reports failures
    // What a register that failed after a passing fault may leave on the store without the
    // registration (the runner takes back the root entry it was in).
    std::function<bool(const std::string& after, const std::string& baseline, const std::string& registered)>
        leftByFailure;
};

// The three loops (register on a store without the registration, register over it, unregister) in
// one fault mode. Returns the number of fault points visited.
long RunLoops(const Subject& subject, const std::string& baseline, Fault fault) {
    SCOPED_TRACE(NameOf(fault));
    EXPECT_EQ(DumpRegistry(), baseline);
    EXPECT_EQ(subject.registerIt(), S_OK);
    const std::string registered = DumpRegistry();
    EXPECT_EQ(subject.unregisterIt(), S_OK);
    EXPECT_EQ(DumpRegistry(), baseline);
    FaultCounter& faults = RegistryFaults();
    long visited = 0;

    enum class Start { kEmpty, kRegistered };
    for (Start start : {Start::kEmpty, Start::kRegistered}) {
        if (start == Start::kRegistered) {
            EXPECT_EQ(subject.registerIt(), S_OK);
        }
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE(
                (start == Start::kEmpty ? "register on an empty store, fault " : "register again, fault ") +
                std::to_string(nth));
            Arm(faults, nth, fault);
            const HRESULT status = subject.registerIt();
            const bool reached = faults.Calls() >= nth;
            faults.Reset();
            EXPECT_EQ(RegistryOpenHandles(), 0);
            EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
            const std::string after = DumpRegistry();
            if (SUCCEEDED(status)) {
                // A fault that cost a needed write must not pass for success.
                EXPECT_EQ(status, S_OK);
                EXPECT_EQ(after, registered) << std::hex << status;
            } else {
                EXPECT_TRUE(reached);
                if (start == Start::kEmpty && fault == Fault::kPassing) {
                    EXPECT_TRUE(subject.leftByFailure(after, baseline, registered)) << after;
                }
            }
            // The plain retry repairs; from an empty store a fault-free unregister then leaves exactly
            // the baseline (from a registered one the next run starts where this one ends).
            EXPECT_EQ(subject.registerIt(), S_OK);
            EXPECT_EQ(DumpRegistry(), registered);
            if (start == Start::kEmpty) {
                EXPECT_EQ(subject.unregisterIt(), S_OK);
                EXPECT_EQ(DumpRegistry(), baseline);
            }
            if (!reached) {
                EXPECT_EQ(status, S_OK);
                break;
            }
            ++visited;
            if (::testing::Test::HasFailure()) {
                return visited; // one broken run is enough to read; the rest would repeat it
            }
        }
    }

    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("unregister, fault " + std::to_string(nth));
        EXPECT_EQ(subject.registerIt(), S_OK);
        Arm(faults, nth, fault);
        const HRESULT status = subject.unregisterIt();
        const bool reached = faults.Calls() >= nth;
        faults.Reset();
        if (subject.unregisterAlwaysSucceeds || !reached) {
            EXPECT_EQ(status, S_OK);
        }
        EXPECT_EQ(RegistryOpenHandles(), 0);
        EXPECT_EQ(posix_platform::TypeLibrariesAlive(), 0);
        EXPECT_EQ(subject.unregisterIt(), S_OK);
        EXPECT_EQ(DumpRegistry(), baseline);
        if (!reached) {
            break;
        }
        ++visited;
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    return visited;
}

// The lines of a store's picture about the class: its key below CLSID and its ProgIDs.
std::string ClassKeysOf(const std::string& dump) {
    std::istringstream lines(dump);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HKCR\\CLSID\\{CF0B2CE2", 0) == 0 || line.rfind("HKCR\\Orvex", 0) == 0) {
            out += line + "\n";
        }
    }
    return out;
}

// The component's own registration: the exported entry points of the shared object, loaded from a
// folder of its own, against a store that has the keys every machine has.
class ComponentRegistryFaults : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        posix_platform::ResetRegistry();
        ASSERT_TRUE(CreateClassRootKeys());
        // Someone else's class, which unregistration must leave alone.
        CreateKey(HKEY_CLASSES_ROOT, OLESTR("CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32"));
        std::string pattern = (fs::current_path() / "registry-faults.XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        const fs::path module = folder_ / "libRFC3164Decoder.so";
        fs::copy_file(RFC_MODULE_FILE, module);
        const std::string path = module.string();
        module_ = LoadLibraryW(Text(path.begin(), path.end()).c_str());
        ASSERT_NE(module_, nullptr);
        DllMain(module_, DLL_PROCESS_ATTACH, nullptr);
    }
    void TearDown() override {
        RegistryFaults().Reset();
        if (module_ != nullptr) {
            DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
            FreeLibrary(module_);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        posix_platform::ResetRegistry();
    }
    fs::path folder_;
    HMODULE module_ = nullptr;
};

TEST_P(ComponentRegistryFaults, EveryRegistryCallFails) {
    // Registration keeps what its earlier steps wrote when a later one fails: a failure in the class's
    // script leaves nothing, a failure in the type library's step leaves the class's keys whole.
    const auto leftByFailure = [](const std::string& after, const std::string& baseline,
                                  const std::string& registered) {
        return after == baseline || ClassKeysOf(after) == ClassKeysOf(registered);
    };
    // Unregistration reports a failure to tell whether the other view holds the class; it removes
    // nothing then.
    const Subject subject = {[] { return DllRegisterServer(); }, [] { return DllUnregisterServer(); }, false,
                             leftByFailure};
    const long visited = RunLoops(subject, DumpRegistry(), GetParam());
    EXPECT_GT(visited, 50); // the loop reached the whole registration, not only its start
    RecordProperty("fault_points", std::to_string(visited));
}

INSTANTIATE_TEST_SUITE_P(Modes, ComponentRegistryFaults, ::testing::Values(Fault::kPassing, Fault::kLasting),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(NameOf(info.param));
                         });

// The component beside the 32-bit DLL's registration in the other view, which its unregistration
// keeps: under every fault, a retry leaves exactly that registration.
class BesideOtherBitnessRegistryFaults : public ComponentRegistryFaults {
protected:
    void SetUp() override {
        ComponentRegistryFaults::SetUp();
        ASSERT_TRUE(WriteOtherBitnessRegistration());
    }
};

TEST_P(BesideOtherBitnessRegistryFaults, EveryRegistryCallFails) {
    const auto leftByFailure = [](const std::string& after, const std::string& baseline,
                                  const std::string& registered) {
        return after == baseline || ClassKeysOf(after) == ClassKeysOf(registered);
    };
    const Subject subject = {[] { return DllRegisterServer(); }, [] { return DllUnregisterServer(); }, false,
                             leftByFailure};
    const long visited = RunLoops(subject, DumpRegistry(), GetParam());
    EXPECT_GT(visited, 80);
    RecordProperty("fault_points", std::to_string(visited));
}

INSTANTIATE_TEST_SUITE_P(Modes, BesideOtherBitnessRegistryFaults,
                         ::testing::Values(Fault::kPassing, Fault::kLasting),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(NameOf(info.param));
                         });

// A script over every root key name, with every keyword in more than one letter case, the three value
// types, brace-named keys and a few hundred keys, below keys that exist before it and hold data of
// others.
std::string GeneratedScript(int itemsPerRoot) {
    std::string script;
    int root = 0;
    for (const RootKeyRow& row : RootKeyTable) {
        std::string name;
        for (const OLECHAR* p = row.name; *p != 0; ++p) {
            name.push_back(char(*p));
        }
        const std::string shared = "Shared" + std::to_string(root);
        script += name + "\r\n{\r\n\t" + (root % 2 == 0 ? "NoRemove " : "noremove ") + shared + "\r\n\t{\r\n";
        for (int item = 0; item < itemsPerRoot; ++item) {
            const std::string id = std::to_string(root) + "_" + std::to_string(item);
            script += std::string("\t\t") + (item % 2 == 0 ? "ForceRemove" : "FORCEREMOVE") + " Item" + id +
                      " = s 'value " + id + "'\r\n\t\t{\r\n";
            script += "\t\t\tval Number = d " + std::to_string(item * 1000 + root) + "\r\n";
            script += "\t\t\tVal Hex = D &H1F\r\n";
            script += "\t\t\tVAL Bytes = b 00ff1" + std::to_string(item % 10) + "\r\n";
            script += "\t\t\tval Empty = B ''\r\n";
            script += "\t\t\tSub = s 'x' { val N = d 7 }\r\n";
            script += "\t\t\tNested { Deep = s 'deep' { Deeper } }\r\n";
            script += "\t\t\t{0B6F1C2D-0000-4000-8000-00000000000" + std::to_string(item % 10) + "}\r\n";
            script +=
                "\t\t\t{0B6F1C2D-0000-4000-8000-00000000010" + std::to_string(item % 10) + "} = s 'b'\r\n";
            script += "\t\t}\r\n";
        }
        script += std::string("\t\t") + (root % 2 == 0 ? "Delete" : "delete") + " Gone" +
                  std::to_string(root) + "\r\n\t}\r\n";
        script += "\tval RootValue" + std::to_string(root) + " = s 'on the root key'\r\n}\r\n";
        ++root;
    }
    return script;
}

// The lines of a store's picture that root entry n of the generated script writes or finds.
std::string LinesOfRootEntry(const std::string& dump, int n) {
    const std::string shared = "\\Shared" + std::to_string(n);
    const std::string value = "[RootValue" + std::to_string(n) + "]";
    std::istringstream lines(dump);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(shared);
        const char next =
            at == std::string::npos || at + shared.size() >= line.size() ? 0 : line[at + shared.size()];
        if ((at != std::string::npos && (next == 0 || next == '\\' || next == ' ')) ||
            line.find(value) != std::string::npos) {
            out += line + "\n";
        }
    }
    return out;
}

class ScriptRegistryFaults : public ScriptTest, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        posix_platform::ResetRegistry();
        int root = 0;
        for (const RootKeyRow& row : RootKeyTable) {
            const HKEY key = reinterpret_cast<HKEY>(ULONG_PTR(LONG(row.handleValue)));
            const Text shared = Widen("Shared" + std::to_string(root++));
            CreateKey(key, (shared + OLESTR("\\Foreign")).c_str());
            HKEY opened = nullptr;
            ASSERT_EQ(RegOpenKeyExW(key, shared.c_str(), 0, KEY_ALL_ACCESS, &opened), ERROR_SUCCESS);
            const BYTE data[4] = {1, 2, 3, 4};
            ASSERT_EQ(RegSetValueExW(opened, OLESTR("foreign"), 0, REG_DWORD, data, 4), ERROR_SUCCESS);
            RegCloseKey(opened);
        }
    }
    void TearDown() override {
        RegistryFaults().Reset();
        posix_platform::ResetRegistry();
        ScriptTest::TearDown();
    }
};

TEST_P(ScriptRegistryFaults, EveryRegistryCallFails) {
    const std::string script = GeneratedScript(2);
    const std::string baseline = DumpRegistry();
    ASSERT_EQ(Run(script, true), S_OK);
    const std::string registered = DumpRegistry();
    std::istringstream lines(registered);
    size_t keys = 0;
    for (std::string line; std::getline(lines, line);) {
        keys += line.find(" = ") == std::string::npos; // a key's line; its values' lines hold " = "
    }
    ASSERT_GE(keys, 200u);
    ASSERT_EQ(Run(script, false), S_OK);
    // The runner takes back the root entry that failed; those before it stay applied and those after
    // it are not read. So the store holds the first few root entries whole and nothing of the others.
    const auto leftByFailure = [](const std::string& after, const std::string& baseline,
                                  const std::string& registered) {
        bool applied = true;
        for (int entry = 0; entry < int(sizeof(RootKeyTable) / sizeof(RootKeyTable[0])); ++entry) {
            const std::string now = LinesOfRootEntry(after, entry);
            applied = applied && now == LinesOfRootEntry(registered, entry);
            if (!applied && now != LinesOfRootEntry(baseline, entry)) {
                return false;
            }
        }
        return true;
    };
    const Subject subject = {[&] { return Run(script, true); }, [&] { return Run(script, false); }, false,
                             leftByFailure};
    const long visited = RunLoops(subject, baseline, GetParam());
    EXPECT_GT(visited, 1000);
    RecordProperty("fault_points", std::to_string(visited));
}

INSTANTIATE_TEST_SUITE_P(Modes, ScriptRegistryFaults, ::testing::Values(Fault::kPassing, Fault::kLasting),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(NameOf(info.param));
                         });

} // namespace
