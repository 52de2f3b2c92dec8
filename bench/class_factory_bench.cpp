// CreateInstance plus Release of a decoder, beside a floor that does only the unavoidable work of an
// object's life: one pool block of the object's size taken and given back, and the lockCount
// increment and decrement.
#include "decoder/decoder_object.h"
#include "platform/posix/test_controls.h"
#include "server/heap_pool.h"
#include "server/module_entry.h"

#include <benchmark/benchmark.h>

namespace {

// Loads the module record for one benchmark, in single-heap mode or with a pool of four heaps.
class Module {
public:
    explicit Module(bool pool) {
        if (pool) {
            posix_platform::SetPlatformVersion(1, 4);
            posix_platform::SetProcessorCount(2);
        }
        DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    }
    ~Module() {
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
        posix_platform::ResetSystemInformation();
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
};

void CreateInstanceRelease(benchmark::State& state) {
    Module module(state.range(0) != 0);
    IClassFactory* factory = nullptr;
    if (DllGetClassObject(CLSID_RFC3164Decoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
        S_OK) {
        state.SkipWithError("no class factory");
        return;
    }
    for (auto _ : state) {
        void* decoder = nullptr;
        factory->CreateInstance(nullptr, IID_IMessageDecoder, &decoder);
        benchmark::DoNotOptimize(decoder);
        static_cast<IUnknown*>(decoder)->Release();
    }
    factory->Release();
}

void ObjectLifeFloor(benchmark::State& state) {
    Module module(state.range(0) != 0);
    for (auto _ : state) {
        void* block = PoolAlloc(sizeof(DecoderObject));
        benchmark::DoNotOptimize(block);
        InterlockedIncrement(&moduleRecord.lockCount);
        InterlockedDecrement(&moduleRecord.lockCount);
        PoolFree(block);
    }
}

BENCHMARK(CreateInstanceRelease)->ArgName("pool")->Arg(0)->Arg(1);
BENCHMARK(ObjectLifeFloor)->ArgName("pool")->Arg(0)->Arg(1);

} // namespace
