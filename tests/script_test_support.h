// Shared by the registry script tests: a module with an empty class table (the variables come from
// its pool), 16-bit texts, a run of a script, and a text picture of a registry subtree.
#pragma once

#include "platform/platform.h"
#include "registration/script_variables.h"
#include "server/server_module.h"

#include <gtest/gtest.h>

#include <string>

typedef std::basic_string<OLECHAR> Text;

// ASCII (or UTF-8 of plain ASCII) to UTF-16.
Text Widen(const std::string& text);

// The scratch key of the tests that use the real registry, below HKEY_CURRENT_USER.
#define SCRATCH_PARENT OLESTR("Software")
#define SCRATCH_NAME OLESTR("RFC3164DecoderTests")

// Every key and value below root\path, sorted without regard to case: a line "label\\sub\\key"
// per key and "label\\sub\\key @ = REG_SZ \"text\"" or "... [name] = REG_DWORD [2a 00 00 00]" per
// value (the values of the start key itself under "label"). Empty when the key does not exist.
std::string Snapshot(HKEY root, LPCOLESTR path, const std::string& label);

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs script with the variables of this test.
    HRESULT Run(const std::string& script, bool registering);
    HRESULT Run(const Text& script, bool registering);

    ServerModule module_{};
    ClassEntry classTable_[1] = {};
    ScriptVariables variables_{};
    const LPCOLESTR* keptRootEntries_ = nullptr; // for the runs of Run
};

// A ScriptTest that owns HKCU\Software\RFC3164DecoderTests for its duration; scripts wrap their
// body with Wrap() to land there.
class ScratchScriptTest : public ScriptTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // "HKCU { NoRemove Software { NoRemove RFC3164DecoderTests { body } } }"
    static std::string Wrap(const std::string& body);
    // Snapshot of the scratch key, labelled "T".
    static std::string Scratch();
    HKEY scratch_ = nullptr; // open with full access
};
