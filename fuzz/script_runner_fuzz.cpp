// The runner over the POSIX key store on any script (the input's bytes taken one per character, so
// that keywords and root names come easily): no crash, no leak, no handle left open. A script that
// uses no "NoRemove", "Delete" or "ForceRemove" and no protected key name, and that registers on an
// empty store, leaves the store empty when it is unregistered.
#include "fuzz/script_fuzz_support.h"
#include "platform/posix/test_controls.h"
#include "registration/script_runner.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool MayKeepKeys(const std::string& script) {
    std::string upper(script);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    for (const char* word : {"NOREMOVE", "DELETE", "FORCEREMOVE", "CLSID", "TYPELIB"}) {
        if (upper.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartModuleOnce();
    std::string script(reinterpret_cast<const char*>(data), size);
    script = script.c_str();
    FuzzText text;
    for (unsigned char c : script) {
        text.push_back(OLECHAR(c));
    }
    posix_platform::ResetRegistry();
    const long blocks = posix_platform::TaskMemoryBlocksInUse();
    {
        FuzzVariables variables;
        ScriptReader reader = {nullptr, &variables.table, nullptr};
        HRESULT registered = RunScript(&reader, text.c_str(), TRUE);
        Require(posix_platform::RegistryOpenHandles() == 0);
        Require(reader.cursor == nullptr);
        HRESULT unregistered = RunScript(&reader, text.c_str(), FALSE);
        Require(posix_platform::RegistryOpenHandles() == 0);
        if (registered == S_OK && !MayKeepKeys(script)) {
            Require(unregistered == S_OK);
            Require(posix_platform::DumpRegistry().empty());
        }
    }
    Require(posix_platform::TaskMemoryBlocksInUse() == blocks);
    return 0;
}
