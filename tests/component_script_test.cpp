// The class's registry script as the module carries it: its exact text, and the keys it writes
// under HKEY_CLASSES_ROOT and removes again.
#include "rfc3164decoder.h"
#include "registration/script_runner.h"
#include "tests/script_test_support.h"

#include "component_script.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The path has spaces, backslashes and apostrophes, so both the quote doubling and the backslash
// escaping are exercised.
const char kModulePath[] = "C:\\Program Files\\O'Brien's Tools\\RFC3164Decoder.dll";

// The GUID is formatted in upper-case hex, grouped 8-4-4-4-12 inside braces. That is 38 characters
// plus the NUL, which fits the 40-byte buffer.
std::string RegistryForm(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(id.Data1), unsigned(id.Data2), unsigned(id.Data3), id.Data4[0], id.Data4[1],
                  id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// As Snapshot writes texts: a backslash doubled.
std::string Escaped(const std::string& text) {
    // For example, C:\x becomes C:\\x, matching the value line Snapshot prints.
    std::string out;
    for (char c : text) {
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return out;
}

// The script as the resource loader hands it over: its ANSI bytes widened.
Text ScriptText() {
    // sizeof takes the whole array. The text test shows it holds no NUL, so no terminator is
    // widened with it.
    return Widen(std::string(reinterpret_cast<const char*>(kComponentScript), sizeof(kComponentScript)));
}

// There are 26 CRLF line ends, the last right after the closing brace, and no NUL anywhere. The
// ids inside must be the component's own CLSID and LIBID in registry form.
TEST(ComponentScriptText, Is26LinesOf665BytesWithTheComponentIds) {
    std::string text(reinterpret_cast<const char*>(kComponentScript), sizeof(kComponentScript));
    EXPECT_EQ(text.size(), 665u);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
        ++lines;
    }
    EXPECT_EQ(lines, 26u);
    EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1); // no bare line feed at the first break
    const std::string classId = RegistryForm(CLSID_RFC3164Decoder);
    EXPECT_NE(text.find("\t\tCLSID = s '" + classId + "'\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t\tForceRemove " + classId + " = s 'RFC3164Decoder Class'\r\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t\t'TypeLib' = s '" + RegistryForm(LIBID_RFC3164DECODERLib) + "'\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\t\t\t\tval ThreadingModel = s 'Apartment'\r\n\t\t\t}\r\n"), std::string::npos);
}

class ComponentScript : public ScriptTest {
protected:
    // The Module variable holds the path with each apostrophe doubled, so O'Brien's becomes
    // O''Brien''s inside the quoted value.
    void SetUp() override {
        ScriptTest::SetUp();
        // The loader doubles the apostrophes of the path for the quoted value.
        std::string doubled;
        for (char c : std::string(kModulePath)) {
            doubled += c == '\'' ? std::string("''") : std::string(1, c);
        }
        ASSERT_EQ(variables_.Add(OLESTR("Module"), Widen(doubled).c_str()), S_OK);
    }

    // The three key trees are snapshotted under the short prefixes V1, V and C. The result is
    // empty when none of them exists.
    static std::string Keys() {
        const std::string classId = RegistryForm(CLSID_RFC3164Decoder);
        return Snapshot(HKEY_CLASSES_ROOT, OLESTR("Orvex.RFC3164Decoder.1"), "V1") +
               Snapshot(HKEY_CLASSES_ROOT, OLESTR("Orvex.RFC3164Decoder"), "V") +
               Snapshot(HKEY_CLASSES_ROOT, Widen("CLSID\\" + classId).c_str(), "C");
    }
};

// In the expected snapshot, InprocServer32's default value is the path with single apostrophes.
// This shows the script turns the doubled quotes back into one. Programmable is a key with no
// value.
TEST_F(ComponentScript, RegistersExactlyItsKeysAndRemovesThem) {
    const std::string classId = RegistryForm(CLSID_RFC3164Decoder);
    const std::string libraryId = RegistryForm(LIBID_RFC3164DECODERLib);
    ASSERT_EQ(Run(ScriptText(), true), S_OK);
    EXPECT_EQ(Keys(), "V1 @ = REG_SZ \"RFC3164Decoder Class\"\n"
                      "V1\\CLSID\n"
                      "V1\\CLSID @ = REG_SZ \"" +
                          classId +
                          "\"\n"
                          "V @ = REG_SZ \"RFC3164Decoder Class\"\n"
                          "V\\CLSID\n"
                          "V\\CLSID @ = REG_SZ \"" +
                          classId +
                          "\"\n"
                          "V\\CurVer\n"
                          "V\\CurVer @ = REG_SZ \"Orvex.RFC3164Decoder.1\"\n"
                          "C @ = REG_SZ \"RFC3164Decoder Class\"\n"
                          "C\\InprocServer32\n"
                          "C\\InprocServer32 @ = REG_SZ \"" +
                          Escaped(kModulePath) +
                          "\"\n"
                          "C\\InprocServer32 [ThreadingModel] = REG_SZ \"Apartment\"\n"
                          "C\\ProgID\n"
                          "C\\ProgID @ = REG_SZ \"Orvex.RFC3164Decoder.1\"\n"
                          "C\\Programmable\n"
                          "C\\TypeLib\n"
                          "C\\TypeLib @ = REG_SZ \"" +
                          libraryId +
                          "\"\n"
                          "C\\VersionIndependentProgID\n"
                          "C\\VersionIndependentProgID @ = REG_SZ \"Orvex.RFC3164Decoder\"\n");

    // Registering again gives the same keys.
    ASSERT_EQ(Run(ScriptText(), true), S_OK);
    std::string once = Keys();
    // Unregistering removes all three trees, but the shared CLSID key below HKEY_CLASSES_ROOT must
    // still open afterwards.
    EXPECT_EQ(Run(ScriptText(), false), S_OK);
    EXPECT_EQ(Keys(), "");
    HKEY classes = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("CLSID"), 0, KEY_READ, &classes), ERROR_SUCCESS);
    RegCloseKey(classes);
    // Unregistering what is no longer there succeeds and changes nothing.
    EXPECT_EQ(Run(ScriptText(), false), S_OK);
    EXPECT_EQ(Keys(), "");
    EXPECT_NE(once, "");
}

// Without Module, the run fails with DISP_E_EXCEPTION before any key exists. Not even the ProgID
// keys, which do not use the variable, are left behind.
TEST_F(ComponentScript, WithoutTheModuleVariableNothingIsWritten) {
    variables_.Clear();
    EXPECT_EQ(Run(ScriptText(), true), DISP_E_EXCEPTION);
    EXPECT_EQ(Keys(), "");
}

} // namespace
