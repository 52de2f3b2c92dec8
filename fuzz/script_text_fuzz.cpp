// Expansion and tokenizing of any UTF-16 text (the input's bytes two at a time): no overrun, no
// leak, and the invariants of both passes.
#include "fuzz/script_fuzz_support.h"
#include "platform/posix/test_controls.h"
#include "registration/script_tokenizer.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartModuleOnce();
    FuzzText text(size / 2, OLECHAR(0));
    std::memcpy(&text[0], data, text.size() * sizeof(OLECHAR));
    text = text.c_str(); // up to the first NUL, as the loader hands it over
    const long blocks = posix_platform::TaskMemoryBlocksInUse();
    {
        FuzzVariables variables;
        ScriptReader reader = {nullptr, &variables.table, nullptr};
        LPOLESTR expanded = nullptr;
        HRESULT status = ExpandVariables(&reader, text.c_str(), &expanded);
        Require((status == S_OK) == (expanded != nullptr));
        Require(status == S_OK || status == DISP_E_EXCEPTION || status == E_FAIL);
        if (text.find(OLECHAR('%')) == FuzzText::npos) {
            Require(status == S_OK && text == expanded);
        }
        // Tokenize whatever is there: the expansion, or the raw text when it failed.
        const OLECHAR* tokens = expanded != nullptr ? expanded : text.c_str();
        const OLECHAR* end = tokens + lstrlenW(tokens);
        reader.cursor = tokens;
        // Guards on both sides of the token buffer show an overrun even without a sanitizer.
        OLECHAR guarded[kTokenBufferUnits + 2];
        guarded[0] = guarded[kTokenBufferUnits + 1] = OLECHAR(0xA5A5);
        for (;;) {
            const OLECHAR* before = reader.cursor;
            HRESULT read = ReadToken(&reader, guarded + 1);
            Require(guarded[0] == OLECHAR(0xA5A5) && guarded[kTokenBufferUnits + 1] == OLECHAR(0xA5A5));
            Require(reader.cursor >= before && reader.cursor <= end);
            if (FAILED(read)) {
                Require(read == DISP_E_EXCEPTION);
                break;
            }
            Require(reader.cursor > before);
            Require(lstrlenW(guarded + 1) <= kMaxTokenUnits);
        }
        CoTaskMemFree(expanded);
    }
    Require(posix_platform::TaskMemoryBlocksInUse() == blocks);
    return 0;
}
