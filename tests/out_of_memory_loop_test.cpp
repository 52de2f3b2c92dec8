// Every allocation of the component's work failed in turn, in each allocator it uses (its heap pool,
// the task allocator, automation strings), once as a passing fault and once as a lasting one: each
// run ends in its documented status, and a fault-free run after it gives the full result and leaves
// the allocators, libraries and key handles exactly as a fault-free run alone does.
#include "decoder/decoder_object.h"
#include "decoder/type_info_holder.h"
#include "host/module/syslog_message.h"
#include "platform/posix/test_controls.h"
#include "registration/registration_entry_points.h"
#include "rfc3164decoder.h"
#include "server/class_table.h"
#include "server/module_entry.h"
#include "tests/class_registry_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using posix_platform::FaultCounter;

struct Counts {
    long heapBlocks;
    long taskBlocks;
    long strings;
    long libraries;
    long keyHandles;
    bool operator==(const Counts& other) const {
        return std::tie(heapBlocks, taskBlocks, strings, libraries, keyHandles) ==
               std::tie(other.heapBlocks, other.taskBlocks, other.strings, other.libraries, other.keyHandles);
    }
};

// Nothing held beyond what a fault-free run holds. (A first load that lost its name cache to a fault
// stays loaded without it, and holds less.)
bool NoMoreThan(const Counts& held, const Counts& clean) {
    return held.heapBlocks <= clean.heapBlocks && held.taskBlocks <= clean.taskBlocks &&
           held.strings <= clean.strings && held.libraries <= clean.libraries &&
           held.keyHandles <= clean.keyHandles;
}

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "heap " << c.heapBlocks << ", task " << c.taskBlocks << ", strings " << c.strings
               << ", libraries " << c.libraries << ", key handles " << c.keyHandles;
}

Counts Now() {
    return {posix_platform::HeapBlocksInUse(), posix_platform::TaskMemoryBlocksInUse(),
            posix_platform::StringsInUse(), posix_platform::TypeLibrariesAlive(),
            posix_platform::RegistryOpenHandles()};
}

// One operation under test: prepare brings the state to where the operation starts, run does it and
// describes its result in text, cleanUp gives back what run handed out.
struct Operation {
    const char* name;
    std::function<void()> prepare;
    std::function<HRESULT(std::string* result)> run;
    std::function<void()> cleanUp;
    std::set<HRESULT> statuses; // what a run under faults may return
    // A run under faults that reports S_OK gives the fault-free result. (Unregistration and decoding
    // swallow the failures of their own steps.)
    bool successIsWhole = false;
};

struct Allocator {
    const char* name;
    FaultCounter& (*faults)();
};

const Allocator kAllocators[] = {{"heap pool", posix_platform::HeapAllocationFaults},
                                 {"task allocator", posix_platform::TaskMemoryFaults},
                                 {"automation strings", posix_platform::StringAllocationFaults}};

class OutOfMemoryLoop : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        posix_platform::ResetRegistry();
        ASSERT_TRUE(CreateClassRootKeys());
        baseline_ = posix_platform::DumpRegistry();
        std::string pattern = (fs::current_path() / "out-of-memory.XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        const std::string path = (folder_ / "libRFC3164Decoder.so").string();
        fs::copy_file(RFC_MODULE_FILE, path);
        module_ = LoadLibraryW(std::basic_string<OLECHAR>(path.begin(), path.end()).c_str());
        ASSERT_NE(module_, nullptr);
        DllMain(module_, DLL_PROCESS_ATTACH, nullptr);
    }
    void TearDown() override {
        for (const Allocator& allocator : kAllocators) {
            allocator.faults().Reset();
        }
        ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&decoderTypeInfo));
        if (module_ != nullptr) {
            DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
            FreeLibrary(module_);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        posix_platform::ResetRegistry();
    }

    void Arm(FaultCounter& counter, long nth) {
        counter.Reset();
        if (GetParam()) {
            counter.FailFrom(nth);
        } else {
            counter.FailNth(nth);
        }
    }

    // The loop over one operation and one allocator; the number of fault points it visited.
    long Loop(const Operation& operation, const Allocator& allocator) {
        SCOPED_TRACE(std::string(operation.name) + ", " + allocator.name);
        operation.prepare();
        std::string expected;
        EXPECT_EQ(operation.run(&expected), S_OK);
        operation.cleanUp();
        const Counts clean = Now();
        FaultCounter& faults = allocator.faults();
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            operation.prepare();
            Arm(faults, nth);
            std::string result;
            const HRESULT status = operation.run(&result);
            const bool reached = faults.Calls() >= nth;
            faults.Reset();
            operation.cleanUp();
            EXPECT_EQ(operation.statuses.count(status), 1u) << std::hex << status;
            if (status == S_OK && operation.successIsWhole) {
                EXPECT_EQ(result, expected) << "a fault cost part of the result, and success was reported";
            }
            if (!reached) {
                EXPECT_EQ(status, S_OK);
                EXPECT_EQ(result, expected);
                EXPECT_TRUE(NoMoreThan(Now(), clean)) << Now() << " against " << clean;
                return nth - 1;
            }
            std::string again;
            EXPECT_EQ(operation.run(&again), S_OK);
            EXPECT_EQ(again, expected);
            operation.cleanUp();
            EXPECT_TRUE(NoMoreThan(Now(), clean)) << Now() << " against " << clean;
            if (::testing::Test::HasFailure()) {
                return nth; // one broken run is enough to read
            }
        }
    }

    void Restart() {
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
        DllMain(module_, DLL_PROCESS_ATTACH, nullptr);
    }

    std::string Registry() const { return posix_platform::DumpRegistry(); }

    std::string baseline_;
    fs::path folder_;
    HMODULE module_ = nullptr;
};

// The member ids that a first load makes known, as text.
std::string NamesOfTheDecoder() {
    std::string text;
    for (const OLECHAR* name :
         {OLESTR("QueryInterface"), OLESTR("Decode"), OLESTR("Notify"), OLESTR("nothing")}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        const HRESULT status = decoderTypeInfo.GetIDsOfNames(names, 1, 0x0409, &id);
        text += std::to_string(status) + ":" + std::to_string(id) + " ";
    }
    return text;
}

TEST_P(OutOfMemoryLoop, EveryAllocationOfEachOperation) {
    const Operation registration = {"register",
                                    [] { DllUnregisterServer(); },
                                    [this](std::string* result) {
                                        const HRESULT status = DllRegisterServer();
                                        *result = Registry();
                                        return status;
                                    },
                                    [] {},
                                    {S_OK, E_OUTOFMEMORY},
                                    true};
    const Operation unregistration = {"unregister",
                                      [] { DllRegisterServer(); },
                                      [this](std::string* result) {
                                          const HRESULT status = DllUnregisterServer();
                                          // What a fault kept is removed by the next unregistration: the
                                          // loop's fault-free run after it leaves the store empty.
                                          *result = Registry();
                                          return status;
                                      },
                                      [] {},
                                      {S_OK}};
    const Operation typeInformation = {"first load of the type information",
                                       [this] {
                                           DllRegisterServer();
                                           // A module whose type information was never loaded: its term
                                           // callbacks give it up.
                                           Restart();
                                       },
                                       [](std::string* result) {
                                           const HRESULT status = decoderTypeInfo.LoadTypeInfo(0x0409);
                                           *result = NamesOfTheDecoder();
                                           return status;
                                       },
                                       [] {},
                                       {S_OK, E_OUTOFMEMORY}};
    IMessageDecoder* created = nullptr;
    const Operation creation = {
        "decoder creation",
        [this] { Restart(); }, // a module without a cached class object, as a host's first call finds it
        [&created](std::string* result) {
            IClassFactory* factory = nullptr;
            HRESULT status = DllGetClassObject(CLSID_RFC3164Decoder, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory));
            if (SUCCEEDED(status)) {
                status =
                    factory->CreateInstance(nullptr, IID_IMessageDecoder, reinterpret_cast<void**>(&created));
                factory->Release();
            }
            *result = created != nullptr ? "decoder" : "none";
            return status;
        },
        [&created] {
            if (created != nullptr) {
                created->Release();
                created = nullptr;
            }
        },
        {S_OK, E_OUTOFMEMORY}};
    // Made after the loops that restart the module, whose heaps it lives in.
    IMessageDecoder* decoder = nullptr;
    const Operation decoding = {
        "Decode",
        [&decoder] {
            if (decoder == nullptr) {
                ASSERT_EQ(CreateDecoder(IID_IMessageDecoder, reinterpret_cast<void**>(&decoder)), S_OK);
            }
        },
        [&decoder](std::string* result) {
            SyslogMessage message(OLESTR("Oct 11 22:14:15 gate01 su: 'su root' failed"));
            VARIANT_BOOL handled = VARIANT_FALSE;
            const HRESULT status = decoder->Decode(&message, &handled);
            *result = handled == VARIANT_TRUE ? "handled:" : "not handled:";
            for (const auto& field : message.Fields()) {
                *result += " " + std::to_string(field.index) + "=" +
                           std::string(field.value.begin(), field.value.end());
            }
            return status;
        },
        [] {},
        {S_OK}};
    // Beside the other bitness's registration, whose interface key unregistration copies first: a
    // fault there removes nothing and is reported; the result is the whole store.
    const Operation registrationBeside = {"register beside the other bitness",
                                          [] {
                                              DllUnregisterServer();
                                              ASSERT_TRUE(WriteOtherBitnessRegistration());
                                          },
                                          [this](std::string* result) {
                                              const HRESULT status = DllRegisterServer();
                                              *result = Registry();
                                              return status;
                                          },
                                          [] {},
                                          {S_OK, E_OUTOFMEMORY},
                                          true};
    const Operation unregistrationBeside = {"unregister beside the other bitness",
                                            [] {
                                                ASSERT_TRUE(WriteOtherBitnessRegistration());
                                                DllRegisterServer();
                                            },
                                            [this](std::string* result) {
                                                const HRESULT status = DllUnregisterServer();
                                                *result = Registry();
                                                return status;
                                            },
                                            [] {},
                                            {S_OK, E_OUTOFMEMORY}};
    long visited = 0;
    for (const Operation* operation : {&registration, &unregistration, &typeInformation, &creation, &decoding,
                                       &registrationBeside, &unregistrationBeside}) {
        for (const Allocator& allocator : kAllocators) {
            const long points = Loop(*operation, allocator);
            RecordProperty(std::string(operation->name) + ", " + allocator.name, std::to_string(points));
            visited += points;
        }
    }
    if (decoder != nullptr) {
        decoder->Release();
    }
    EXPECT_GT(visited, 20);
    RecordProperty("fault_points", std::to_string(visited));
}

INSTANTIATE_TEST_SUITE_P(Modes, OutOfMemoryLoop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "lasting" : "passing");
                         });

} // namespace
