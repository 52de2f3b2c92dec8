/*
 * Stores and reads back the folder access entry that install added, as two string values,
 * GrantedFolder and GrantedSid, under the service's Parameters key. WriteInstallRecord runs at
 * install right after a grant. ReadInstallRecord runs at uninstall, before the service and with it
 * this key are deleted.
 */
#include "host/service/service_install_record_windows.h"

#include "host/cli/error_text.h"
#include "host/text/utf8_conversion.h"

#include <windows.h>

#include <vector>

namespace {

std::wstring ParametersKey(const std::wstring& serviceName) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + serviceName + L"\\Parameters";
}

// The byte count includes the terminating null; the status is handed back so the caller can report
// the first failure.
bool SetText(HKEY key, const wchar_t* name, const std::wstring& text, LONG* status) {
    *status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(wchar_t)));
    return *status == ERROR_SUCCESS;
}

std::wstring GetText(HKEY key, const wchar_t* name) {
    std::vector<wchar_t> text(32768);
    DWORD size = DWORD(text.size() * sizeof(wchar_t));
    // A missing value, one that is not a string, or one longer than 32767 characters reads as
    // empty.
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::wstring();
    }
    return text.data();
}

} // namespace

bool WriteInstallRecord(const std::wstring& serviceName, const InstallRecord& record, std::string* error) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, ParametersKey(serviceName).c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        // GrantedSid is written only after GrantedFolder succeeded, and status keeps the first
        // failure, a failed key creation included.
        if (SetText(key, L"GrantedFolder", record.grantedFolder, &status)) {
            SetText(key, L"GrantedSid", Utf16FromUtf8(record.grantedSid), &status);
        }
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        *error = "cannot write what install did under the service's key: " + SystemErrorText(DWORD(status));
        return false;
    }
    return true;
}

InstallRecord ReadInstallRecord(const std::wstring& serviceName) {
    InstallRecord record;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ParametersKey(serviceName).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return record;
    }
    record.grantedFolder = GetText(key, L"GrantedFolder");
    record.grantedSid = Utf8FromUtf16(GetText(key, L"GrantedSid"));
    RegCloseKey(key);
    // A record with only one of its two values counts as none, so uninstall never revokes an entry
    // it only half knows.
    if (record.grantedFolder.empty() || record.grantedSid.empty()) {
        return InstallRecord();
    }
    return record;
}
