/*
 * Reads, creates and removes the Application log's registry entry for an event source named after
 * the service, and writes events with one text each under it. Install calls FindEventSourceOwner
 * before RegisterServiceEventSource so it does not take over another application's source, and
 * uninstall removes the source only when its message file is this program. ReportServiceEvent
 * opens the source for each message and closes it again.
 */
#include "host/service/service_event_log_windows.h"

#include "host/cli/host_platform.h"
#include "host/text/utf8_conversion.h"

#include <vector>

namespace {

// The trailing backslash lets a source name be appended directly to form that source's key.
const std::wstring kApplicationLog = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// The event viewer shows at most 31,839 characters of one inserted text.
constexpr size_t kMaxEventText = 31000;

std::string ErrorText(LONG code) {
    // Registry calls return their error code instead of setting the last error; putting it there
    // lets LastModuleErrorText format it.
    SetLastError(DWORD(code));
    return LastModuleErrorText();
}

} // namespace

EventSourceOwner FindEventSourceOwner(const std::wstring& name, const std::wstring& programPath,
                                      std::wstring* messageFile) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kApplicationLog + name).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return EventSourceOwner::Nobody;
    }
    // A REG_EXPAND_SZ value comes expanded, as the event viewer reads it.
    std::vector<wchar_t> file(32768);
    DWORD size = DWORD(file.size() * sizeof(wchar_t));
    const LONG status =
        RegGetValueW(key, nullptr, L"EventMessageFile", RRF_RT_REG_SZ, nullptr, file.data(), &size);
    RegCloseKey(key);
    messageFile->clear();
    // A source key without a readable string EventMessageFile is still someone else's, so it
    // counts as Other with an empty message file.
    if (status != ERROR_SUCCESS) {
        return EventSourceOwner::Other;
    }
    *messageFile = file.data();
    // Paths are compared ordinally without regard to case, as Windows treats them.
    return CompareStringOrdinal(messageFile->c_str(), -1, programPath.c_str(), -1, TRUE) == CSTR_EQUAL
               ? EventSourceOwner::Program
               : EventSourceOwner::Other;
}

bool RegisterServiceEventSource(const std::wstring& name, const std::wstring& programPath,
                                std::string* error) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kApplicationLog + name).c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        *error = "cannot register the event source: " + ErrorText(status);
        return false;
    }
    // Declares the three types that ReportServiceEvent is documented to take: error, warning and
    // information.
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(programPath.c_str()),
                            DWORD((programPath.size() + 1) * sizeof(wchar_t)));
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                                sizeof types);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        *error = "cannot register the event source: " + ErrorText(status);
        // The half-made key goes; why the registration failed is the message that counts.
        std::string removalError;
        RemoveServiceEventSource(name, &removalError);
        return false;
    }
    return true;
}

bool RemoveServiceEventSource(const std::wstring& name, std::string* error) {
    const LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kApplicationLog + name).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        *error = "cannot remove the event source: " + ErrorText(status);
        return false;
    }
    return true;
}

bool ReportServiceEvent(const std::wstring& name, WORD type, ServiceEvent event, const std::string& text) {
    HANDLE source = RegisterEventSourceW(nullptr, name.c_str());
    if (source == nullptr) {
        return false;
    }
    Utf16String wide =
        Utf16FromUtf8(text.size() > kMaxEventText ? text.substr(text.size() - kMaxEventText) : text);
    // Each line ends with CR LF in the viewer.
    std::wstring lines;
    for (const wchar_t c : wide) {
        if (c == L'\n') {
            lines += L'\r';
        }
        lines += c;
    }
    const wchar_t* strings[] = {lines.c_str()};
    // Category 0, no user SID and no binary data; the event id picks the message, whose one insert
    // is this text.
    const BOOL written = ReportEventW(source, type, 0, event, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
    return written != FALSE;
}
