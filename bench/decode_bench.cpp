// Decode beside a floor that does only the unavoidable work of a decoded message: GetRawText, three
// exact-size copies, three SetField calls and the frees, with none of the checks.
#include "decoder/header_decoder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

typedef std::basic_string<OLECHAR> Text;

// A message object whose SetField only looks at the value, so that the measurement is the
// decoder's work and the string traffic it causes.
class CountingMessage final : public ISyslogMessage {
public:
    explicit CountingMessage(Text raw) : raw_(std::move(raw)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetRawText(BSTR* text) override {
        *text = SysAllocStringLen(raw_.data(), UINT(raw_.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetField(LONG index, BSTR value) override {
        checksum_ += UINT(index) + SysStringLen(value);
        return S_OK;
    }
    UINT checksum_ = 0;

private:
    Text raw_;
};

// 80 characters, as a typical line.
const Text kTypical =
    OLESTR("Oct 11 22:14:15 gate1.example.net sshd[4721]: Accepted publickey for ops port 22");
const Text kNotDecoded =
    OLESTR("<34>1 2003-10-11T22:14:15.003Z mymachine.example.com su - ID47 - BOM'su root' failed");

void BM_Decode(benchmark::State& state, const Text* line) {
    CountingMessage message(*line);
    VARIANT_BOOL handled;
    for (auto _ : state) {
        Decode(&message, &handled);
    }
    benchmark::DoNotOptimize(message.checksum_);
    state.SetItemsProcessed(state.iterations());
}

// The unavoidable work for kTypical: the split points are known in advance.
void BM_Floor(benchmark::State& state) {
    CountingMessage counting(kTypical);
    // Called through the interface, as Decode must: the compiler may not see the object's type.
    ISyslogMessage* message = &counting;
    benchmark::DoNotOptimize(message);
    const UINT hostName = 16;
    const UINT hostNameLength = UINT(kTypical.find(' ', hostName) - hostName);
    const UINT rest = hostName + hostNameLength + 1;
    for (auto _ : state) {
        BSTR text;
        message->GetRawText(&text);
        BSTR f1 = SysAllocStringLen(text, 15);
        message->SetField(1, f1);
        SysFreeString(f1);
        BSTR f2 = SysAllocStringLen(text + hostName, hostNameLength);
        message->SetField(2, f2);
        SysFreeString(f2);
        BSTR f3 = SysAllocStringLen(text + rest, SysStringLen(text) - rest);
        message->SetField(3, f3);
        SysFreeString(f3);
        SysFreeString(text);
    }
    benchmark::DoNotOptimize(counting.checksum_);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Floor);
BENCHMARK_CAPTURE(BM_Decode, typical_80, &kTypical);
BENCHMARK_CAPTURE(BM_Decode, not_decoded, &kNotDecoded);

} // namespace
