// GetIDsOfNames on a decoder once its type information is loaded: a name in the cache (the last
// entry, found first, and the first entry, found after scanning all seven), beside a floor that
// does only the unavoidable work of one lookup (measuring the name and comparing it once), and a
// name that misses the cache (letter case) and goes to the type information.
#include "decoder/decoder_object.h"
#include "platform/posix/test_controls.h"
#include "server/module_entry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// The module record with the component's type library registered from the module file.
class Automation {
public:
    Automation() {
        DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
        const std::string narrow = RFC_MODULE_PATH;
        std::u16string path(narrow.begin(), narrow.end());
        ITypeLib* library = nullptr;
        if (LoadTypeLib(path.c_str(), &library) == S_OK) {
            ready_ = RegisterTypeLib(library, &path[0], nullptr) == S_OK;
            library->Release();
        }
        ready_ = ready_ && CreateDecoder(IID_IDispatch, reinterpret_cast<void**>(&decoder_)) == S_OK;
    }
    ~Automation() {
        if (decoder_ != nullptr) {
            decoder_->Release();
        }
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
        posix_platform::ResetRegistry();
    }
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    bool Ready() const { return ready_; }
    IDispatch* Decoder() const { return decoder_; }

private:
    bool ready_ = false;
    IDispatch* decoder_ = nullptr;
};

void Lookup(benchmark::State& state, const char16_t* text) {
    Automation automation;
    if (!automation.Ready()) {
        state.SkipWithError("type library not registered");
        return;
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(text)};
    for (auto _ : state) {
        DISPID id = 0;
        benchmark::DoNotOptimize(automation.Decoder()->GetIDsOfNames(IID_IDispatch, names, 1, 0x0409, &id));
        benchmark::DoNotOptimize(id);
    }
}

void CachedLastEntry(benchmark::State& state) {
    Lookup(state, u"Invoke");
}
void CachedFirstEntry(benchmark::State& state) {
    Lookup(state, u"QueryInterface");
}
void MissToTypeInformation(benchmark::State& state) {
    Lookup(state, u"invoke");
}

void LookupFloor(benchmark::State& state) {
    static const char16_t stored[] = u"Invoke";
    const char16_t* name = u"Invoke";
    benchmark::DoNotOptimize(name);
    for (auto _ : state) {
        const int length = lstrlenW(name);
        const bool same = length == 6 && std::memcmp(stored, name, sizeof(char16_t) * size_t(length)) == 0;
        benchmark::DoNotOptimize(same);
    }
}

BENCHMARK(CachedLastEntry);
BENCHMARK(CachedFirstEntry);
BENCHMARK(MissToTypeInformation);
BENCHMARK(LookupFloor);

} // namespace
