// The registry script engine: register plus unregister of the class's script and of generated
// scripts of 1,000 and 10,000 keys (the larger may cost at most 12 times the smaller), and the
// expansion and tokenizing of a script beside a plain scan of the same text.
#include "platform/posix/test_controls.h"
#include "registration/script_runner.h"
#include "registration/script_tokenizer.h"
#include "server/heap_pool.h"
#include "server/server_module.h"

#include "component_script.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

typedef std::basic_string<OLECHAR> Text;

Text Widen(const std::string& text) {
    return Text(text.begin(), text.end());
}

// A module for the pool, and the script's one variable.
struct Fixture {
    ServerModule module{};
    ClassEntry table[1] = {};
    ScriptVariables variables{};
    Fixture() {
        InitModule(&module, table, nullptr);
        variables.Add(OLESTR("Module"), OLESTR("C:\\Program Files\\O''Brien\\RFC3164Decoder.dll"));
    }
    ~Fixture() {
        variables.Clear();
        PoolFree(variables.items);
        TermModule(&module);
    }
};

Text ComponentScript() {
    return Widen(std::string(reinterpret_cast<const char*>(kComponentScript), sizeof(kComponentScript)));
}

// keys keys in blocks of 100 below one parent, each with a default and a named value.
Text GeneratedScript(int keys) {
    std::string script = "HKCU\r\n{\r\n\tNoRemove Software\r\n\t{\r\n\t\tForceRemove Bench\r\n\t\t{\r\n";
    for (int group = 0; group < keys / 100; ++group) {
        script += "\t\t\tGroup" + std::to_string(group) + "\r\n\t\t\t{\r\n";
        for (int key = 0; key < 100; ++key) {
            script += "\t\t\t\tKey" + std::to_string(key) + " = s 'value " + std::to_string(key) +
                      "' { val Count = d '" + std::to_string(key) + "' }\r\n";
        }
        script += "\t\t\t}\r\n";
    }
    return Widen(script + "\t\t}\r\n\t}\r\n}\r\n");
}

void RegisterAndUnregister(benchmark::State& state, const Text& script) {
    Fixture fixture;
    posix_platform::ResetRegistry();
    for (auto _ : state) {
        ScriptReader reader = {nullptr, &fixture.variables, nullptr};
        if (RunScript(&reader, script.c_str(), TRUE) != S_OK ||
            RunScript(&reader, script.c_str(), FALSE) != S_OK) {
            state.SkipWithError("the script failed");
            break;
        }
    }
    posix_platform::ResetRegistry();
}

void BM_ComponentScript(benchmark::State& state) {
    RegisterAndUnregister(state, ComponentScript());
}
BENCHMARK(BM_ComponentScript);

void BM_GeneratedScript(benchmark::State& state) {
    RegisterAndUnregister(state, GeneratedScript(int(state.range(0))));
    state.counters["keys"] = double(state.range(0));
}
BENCHMARK(BM_GeneratedScript)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The text of the throughput runs: the generated script with the path variable in every value.
Text ThroughputText() {
    Text text = GeneratedScript(1000);
    size_t at = 0;
    while ((at = text.find(OLESTR("value "), at)) != Text::npos) {
        text.replace(at, 6, OLESTR("%MODULE%"));
    }
    return text;
}

void BM_Expand(benchmark::State& state) {
    Fixture fixture;
    Text text = ThroughputText();
    for (auto _ : state) {
        ScriptReader reader = {nullptr, &fixture.variables, nullptr};
        LPOLESTR expanded = nullptr;
        ExpandVariables(&reader, text.c_str(), &expanded);
        benchmark::DoNotOptimize(expanded);
        CoTaskMemFree(expanded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * sizeof(OLECHAR)));
}
BENCHMARK(BM_Expand);

void BM_Tokenize(benchmark::State& state) {
    Text text = GeneratedScript(1000);
    OLECHAR token[kTokenBufferUnits];
    for (auto _ : state) {
        ScriptReader reader = {text.c_str(), nullptr, nullptr};
        size_t tokens = 0;
        while (ReadToken(&reader, token) == S_OK) {
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * sizeof(OLECHAR)));
}
BENCHMARK(BM_Tokenize);

// The floor: one pass over the same text that copies each unit and looks at it once.
void BM_PlainScan(benchmark::State& state) {
    Text text = GeneratedScript(1000);
    Text copy(text.size() + 1, OLECHAR(0));
    for (auto _ : state) {
        size_t blanks = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            copy[i] = text[i];
            blanks += text[i] == OLECHAR(' ');
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::DoNotOptimize(blanks);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * sizeof(OLECHAR)));
}
BENCHMARK(BM_PlainScan);

} // namespace
