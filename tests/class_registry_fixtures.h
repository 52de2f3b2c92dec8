// Registry contents that registration tests start from, on the POSIX key store.
//
// The keys every machine has below HKEY_CLASSES_ROOT, which registration writes below and never
// removes; and the 32-bit DLL of the decoder class registered beside the 64-bit test process, as its
// regsvr32 leaves the store: the class key and the interface key in the 32-bit view, and the ProgID
// keys that both views share, one of them holding values of others as well (every value type, an
// empty value, zero bytes inside data, a long name).
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

// Creates CLSID, Interface and TypeLib below HKEY_CLASSES_ROOT; false when one cannot be created.
inline bool CreateClassRootKeys() {
    for (LPCWSTR name : {OLESTR("CLSID"), OLESTR("Interface"), OLESTR("TypeLib")}) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
    }
    return true;
}

struct OtherBitnessValue {
    REGSAM view;
    std::string key;
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

inline std::vector<BYTE> StringData(const char* text) {
    std::vector<BYTE> data;
    for (const char* p = text;; ++p) {
        data.push_back(BYTE(*p));
        data.push_back(0);
        if (*p == 0) {
            return data;
        }
    }
}

inline std::vector<OtherBitnessValue> OtherBitnessValues() {
    const REGSAM v32 = KEY_WOW64_32KEY;
    const char* clsid = "{CF0B2CE2-11D2-4481-A73A-743D944176D4}";
    const char* iid = "{B3A496F7-30DF-44E4-BDA3-62F884A78D8A}";
    const char* libid = "{80BC4D49-E095-4766-A885-2735948D3F4B}";
    const char* stub = "{00020424-0000-0000-C000-000000000046}";
    const std::string cls = std::string("CLSID\\") + clsid;
    const std::string itf = std::string("Interface\\") + iid;
    const std::string keys[] = {cls,
                                cls + "\\ProgID",
                                cls + "\\VersionIndependentProgID",
                                cls + "\\Programmable",
                                cls + "\\InprocServer32",
                                cls + "\\TypeLib",
                                "Orvex.RFC3164Decoder.1",
                                "Orvex.RFC3164Decoder.1\\CLSID",
                                "Orvex.RFC3164Decoder",
                                "Orvex.RFC3164Decoder\\CLSID",
                                "Orvex.RFC3164Decoder\\CurVer",
                                itf,
                                itf + "\\ProxyStubClsid",
                                itf + "\\ProxyStubClsid32",
                                itf + "\\TypeLib"};
    const std::u16string none;
    return {
        {v32, keys[0], none, REG_SZ, StringData("RFC3164Decoder Class")},
        {v32, keys[1], none, REG_SZ, StringData("Orvex.RFC3164Decoder.1")},
        {v32, keys[2], none, REG_SZ, StringData("Orvex.RFC3164Decoder")},
        {v32, keys[3], none, REG_NONE, {}},
        {v32, keys[4], none, REG_SZ, StringData("C:\\x86\\RFC3164Decoder.dll")},
        {v32, keys[4], u"ThreadingModel", REG_SZ, StringData("Apartment")},
        {v32, keys[5], none, REG_SZ, StringData(libid)},
        {0, keys[6], none, REG_SZ, StringData("RFC3164Decoder Class")},
        {0, keys[7], none, REG_SZ, StringData(clsid)},
        {0, keys[8], none, REG_SZ, StringData("RFC3164Decoder Class")},
        {0, keys[8], u"Installed", REG_DWORD, {1, 0, 0, 0}},
        {0, keys[8], u"Blob", REG_BINARY, {0, 1, 0, 2, 0}},
        {0, keys[8], u"Empty", REG_BINARY, {}},
        {0, keys[8], std::u16string(300, u'n'), REG_SZ, StringData("a long name")},
        {0, keys[9], none, REG_SZ, StringData(clsid)},
        {0, keys[10], none, REG_SZ, StringData("Orvex.RFC3164Decoder.1")},
        {v32, keys[11], none, REG_SZ, StringData("IRFC3164Decoder")},
        {v32, keys[12], none, REG_SZ, StringData(stub)},
        {v32, keys[13], none, REG_SZ, StringData(stub)},
        {v32, keys[14], none, REG_SZ, StringData(libid)},
        {v32, keys[14], u"Version", REG_SZ, StringData("1.0")},
    };
}

// Writes the other bitness's registration (again); false when a write fails.
inline bool WriteOtherBitnessRegistration() {
    for (const OtherBitnessValue& row : OtherBitnessValues()) {
        const std::u16string path(row.key.begin(), row.key.end());
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(path.c_str()), 0, nullptr, 0,
                            KEY_WRITE | row.view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const bool written = row.type == REG_NONE ||
                             RegSetValueExW(key, reinterpret_cast<LPCWSTR>(row.name.c_str()), 0, row.type,
                                            row.data.data(), DWORD(row.data.size())) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (!written) {
            return false;
        }
    }
    return true;
}
