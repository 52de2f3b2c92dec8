/*
 * Builds the helpers the registry script tests share. Widen copies each byte into one 16-bit unit.
 * Snapshot opens root\path and hands it to SnapshotKey, which walks the subtree recursively;
 * ValueText and AppendText render data and names as escaped ASCII. ScriptTest builds a module over
 * a zeroed one-entry class table and runs scripts with its own variables. It frees the variables'
 * array before ending the module. ScratchScriptTest adds a fresh HKCU\Software scratch key for
 * each test, deletes it afterwards, and snapshots it under the label "T".
 */
#include "tests/script_test_support.h"
#include "registration/script_runner.h"
#include "server/heap_pool.h"
#include "tests/local_module.h"

#include <algorithm>
#include <cctype>
#include <vector>

// Each byte becomes the unit with the same number, so byte 0xAD becomes U+00AD and multi-byte
// UTF-8 turns into several units rather than one character.
Text Widen(const std::string& text) {
    Text wide;
    for (unsigned char c : text) {
        wide.push_back(OLECHAR(c));
    }
    return wide;
}

namespace {

void AppendText(std::string* out, const OLECHAR* text, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        unsigned unit = unsigned(text[i]);
        if (unit == '\\') {
            out->append("\\\\");
        } else if (unit >= 0x20 && unit < 0x7F) {
            out->push_back(char(unit));
        } else {
            out->append("\\u");
            for (int shift = 12; shift >= 0; shift -= 4) {
                out->push_back(kHex[(unit >> shift) & 0xF]);
            }
        }
    }
}

// Serves only as a sort key: ASCII units go through std::toupper and every other unit becomes '?',
// so names that differ only outside ASCII compare equal and may land in either order.
std::string Upper(const Text& text) {
    std::string folded;
    for (OLECHAR c : text) {
        folded.push_back(c < 0x80 ? char(std::toupper(int(c))) : '?');
    }
    return folded;
}

std::string ValueText(DWORD type, const std::vector<BYTE>& data) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    if (type == REG_SZ) {
        Text text;
        // Data is read as little-endian unit pairs and stops at the first NUL or before a lone
        // trailing byte, so bytes 41 00 00 00 give "A".
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            OLECHAR unit = OLECHAR(data[i] | (data[i + 1] << 8));
            if (unit == 0) {
                break;
            }
            text.push_back(unit);
        }
        out = "REG_SZ \"";
        AppendText(&out, text.data(), text.size());
        return out + "\"";
    }
    // Every other type prints its raw bytes as spaced two-digit hex, e.g. DWORD 42 as "REG_DWORD
    // [2a 00 00 00]"; unnamed types show their number.
    out = type == REG_DWORD    ? "REG_DWORD"
          : type == REG_BINARY ? "REG_BINARY"
                               : "type " + std::to_string(type);
    out += " [";
    for (size_t i = 0; i < data.size(); ++i) {
        out += i == 0 ? "" : " ";
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 0xF]);
    }
    return out + "]";
}

// Writes the key's own values first, then each child's line followed by that child's subtree, so a
// key's line always precedes its contents.
void SnapshotKey(HKEY key, const std::string& label, std::string* out) {
    struct Entry {
        std::string sortKey;
        std::string line;
    };
    std::vector<Entry> values;
    // The loop ends at the first non-success status, which is the end of the list but also a name
    // or data too large for these buffers.
    for (DWORD index = 0;; ++index) {
        OLECHAR name[16384];
        // nameLength and size are in/out, so they are reset on every pass before the call.
        DWORD nameLength = 16384;
        DWORD type = 0;
        std::vector<BYTE> data(65536);
        DWORD size = DWORD(data.size());
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            break;
        }
        // size now counts the bytes actually written.
        data.resize(size);
        // An empty name is the key's default value and is shown as "@".
        std::string line = label + (nameLength == 0 ? " @" : " [");
        if (nameLength != 0) {
            AppendText(&line, name, nameLength);
            line += "]";
        }
        values.push_back({Upper(Text(name, nameLength)), line + " = " + ValueText(type, data) + "\n"});
    }
    // Sorting makes the text independent of the registry's enumeration order.
    std::sort(values.begin(), values.end(),
              [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });
    for (const Entry& entry : values) {
        out->append(entry.line);
    }
    std::vector<Text> children;
    for (DWORD index = 0;; ++index) {
        OLECHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        children.push_back(Text(name, length));
    }
    std::sort(children.begin(), children.end(),
              [](const Text& a, const Text& b) { return Upper(a) < Upper(b); });
    for (const Text& child : children) {
        std::string childLabel = label + "\\";
        AppendText(&childLabel, child.data(), child.size());
        // The child's line is written even when it cannot be opened; only its contents are then
        // left out.
        out->append(childLabel + "\n");
        HKEY childKey = nullptr;
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &childKey) == ERROR_SUCCESS) {
            SnapshotKey(childKey, childLabel, out);
            RegCloseKey(childKey);
        }
    }
}

} // namespace

// An empty string also results for an existing key with no values and no subkeys.
std::string Snapshot(HKEY root, LPCOLESTR path, const std::string& label) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::string();
    }
    std::string out;
    SnapshotKey(key, label, &out);
    RegCloseKey(key);
    return out;
}

void ScriptTest::SetUp() {
    // The module is built over a single zeroed class entry.
    ASSERT_EQ(InitModule(&module_, classTable_, nullptr), S_OK);
}

void ScriptTest::TearDown() {
    // Clear empties the table, then its pool array is freed and the struct zeroed, all before the
    // module ends.
    variables_.Clear();
    PoolFree(variables_.items);
    variables_ = ScriptVariables{};
    EndLocalModule(&module_);
}

HRESULT ScriptTest::Run(const Text& script, bool registering) {
    // The reader has no cursor yet, this test's variables, and keptRootEntries_, which is null
    // unless a test sets it.
    ScriptReader reader = {nullptr, &variables_, keptRootEntries_};
    return RunScript(&reader, script.c_str(), registering ? TRUE : FALSE);
}

HRESULT ScriptTest::Run(const std::string& script, bool registering) {
    return Run(Widen(script), registering);
}

void ScratchScriptTest::SetUp() {
    ScriptTest::SetUp();
    HKEY software = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SCRATCH_PARENT, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &software, nullptr),
              ERROR_SUCCESS);
    DeleteKeyTree(software, SCRATCH_NAME); // left over from an interrupted run
    // scratch_ stays open for the test and is what TearDown checks before deleting.
    ASSERT_EQ(
        RegCreateKeyExW(software, SCRATCH_NAME, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch_, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(software);
}

void ScratchScriptTest::TearDown() {
    // When SetUp stopped before creating the scratch key, nothing is deleted.
    if (scratch_ != nullptr) {
        RegCloseKey(scratch_);
        HKEY software = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, SCRATCH_PARENT, 0, KEY_ALL_ACCESS, &software) == ERROR_SUCCESS) {
            EXPECT_EQ(DeleteKeyTree(software, SCRATCH_NAME), ERROR_SUCCESS);
            RegCloseKey(software);
        }
    }
    ScriptTest::TearDown();
}

std::string ScratchScriptTest::Wrap(const std::string& body) {
    // Lines end in CRLF and nesting is tab-indented; body lands inside the innermost braces.
    return "HKCU\r\n{\r\n\tNoRemove Software\r\n\t{\r\n\t\tNoRemove RFC3164DecoderTests\r\n\t\t{\r\n" + body +
           "\r\n\t\t}\r\n\t}\r\n}\r\n";
}

std::string ScratchScriptTest::Scratch() {
    // Adjacent literals join into "Software\RFC3164DecoderTests".
    std::string full = Snapshot(HKEY_CURRENT_USER, SCRATCH_PARENT OLESTR("\\") SCRATCH_NAME, "T");
    return full;
}
