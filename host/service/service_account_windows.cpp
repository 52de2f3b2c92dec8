/*
 * Turns account names into SIDs and SIDs into text or account names. The three built-in service
 * accounts are matched by fixed names, ignoring case, and built from their well-known types; any
 * other name goes to LookupAccountNameW. The string conversions get buffers from the system, copy
 * them into a std::string or SidBytes, and free them with LocalFree. SidName falls back to SidText
 * when the SID has no account name.
 */
#include "host/service/service_account_windows.h"

#include "host/cli/error_text.h"
#include "host/text/utf8_conversion.h"

#include <sddl.h>

namespace {

// Ordinal comparison that ignores case, with -1 lengths meaning null-terminated, so "localsystem"
// matches "LocalSystem".
bool EqualNames(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

SidBytes WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    // The buffer starts at the largest SID size and is cut to the size the call reports.
    SidBytes sid(SECURITY_MAX_SID_SIZE);
    DWORD size = DWORD(sid.size());
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        return SidBytes();
    }
    sid.resize(size);
    return sid;
}

bool AccountSid(const std::wstring& account, SidBytes* sid, std::string* error) {
    const struct {
        const wchar_t* name;
        WELL_KNOWN_SID_TYPE type;
    } wellKnown[] = {
        {L"LocalSystem", WinLocalSystemSid},
        {L"NT AUTHORITY\\LocalService", WinLocalServiceSid},
        {L"NT AUTHORITY\\NetworkService", WinNetworkServiceSid},
    };
    // Only these exact names skip the lookup; ServiceAccountName maps the other spellings onto
    // them.
    for (const auto& known : wellKnown) {
        if (EqualNames(account, known.name)) {
            *sid = WellKnownSid(known.type);
            if (sid->empty()) {
                *error = "cannot make the SID of " + Utf8FromUtf16(account) + ": " +
                         SystemErrorText(GetLastError());
                return false;
            }
            return true;
        }
    }
    // Same largest-size buffer, cut to the SID's real length after the lookup; the domain is
    // filled in by the call but not used.
    sid->assign(SECURITY_MAX_SID_SIZE, 0);
    DWORD size = DWORD(sid->size());
    WCHAR domain[256];
    DWORD domainSize = DWORD(sizeof domain / sizeof domain[0]);
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, account.c_str(), sid->data(), &size, domain, &domainSize, &use)) {
        *error = "cannot find the account " + Utf8FromUtf16(account) + ": " + SystemErrorText(GetLastError());
        return false;
    }
    sid->resize(GetLengthSid(sid->data()));
    return true;
}

std::string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) {
        return std::string();
    }
    // The text is copied before LocalFree releases the system's buffer.
    const std::string result = Utf8FromUtf16(text);
    LocalFree(text);
    return result;
}

bool SidFromText(const std::string& text, SidBytes* sid) {
    PSID converted = nullptr;
    if (!ConvertStringSidToSidW(Utf16FromUtf8(text).c_str(), &converted)) {
        return false;
    }
    const BYTE* bytes = static_cast<const BYTE*>(converted);
    // The SID is copied into bytes of its own, so the system's buffer can then be freed.
    sid->assign(bytes, bytes + GetLengthSid(converted));
    LocalFree(converted);
    return true;
}

std::string SidName(PSID sid) {
    WCHAR name[256];
    WCHAR domain[256];
    DWORD nameSize = DWORD(sizeof name / sizeof name[0]);
    DWORD domainSize = DWORD(sizeof domain / sizeof domain[0]);
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        return SidText(sid);
    }
    // An empty domain gives the bare name; otherwise the result is "DOMAIN\name".
    return domain[0] == L'\0' ? Utf8FromUtf16(name) : Utf8FromUtf16(domain) + "\\" + Utf8FromUtf16(name);
}
