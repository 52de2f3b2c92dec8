#include "host/output/output_platform.h"

#include "host/cli/error_text.h"
#include "host/text/utf8_conversion.h"

#include <windows.h>

#include <ctime>

Utf16String SystemPath(const std::string& path) {
    const Utf16String wide = Utf16FromUtf8(path);
    // Below the classic limit the path goes as written, so that the system's usual reading holds
    // (a plain --output NUL is the null device).
    if (wide.size() < 240) {
        return wide;
    }
    // With no buffer, GetFullPathNameW returns the size needed, terminating zero included; the
    // second call returns the length without it. So any result of 0 or of at least that size means
    // the call did not complete as asked, and the path then goes as written.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return wide;
    }
    std::vector<WCHAR> full(size);
    const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) {
        return wide;
    }
    const Utf16String absolute(full.data(), written);
    // A path already in long form stays as it is; \\server\share\x becomes \\?\UNC\server\share\x,
    // and C:\x becomes \\?\C:\x.
    if (absolute.compare(0, 4, L"\\\\?\\") == 0) {
        return absolute;
    }
    if (absolute.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + absolute.substr(2);
    }
    return L"\\\\?\\" + absolute;
}

bool CreateOutputFolder(const std::string& path, std::string* error) {
    const Utf16String wide = SystemPath(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) {
        return true;
    }
    DWORD code = GetLastError();
    // The name already exists: that is a success only when it is a folder, and a file there is
    // reported as ERROR_DIRECTORY.
    if (code == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return true;
        }
        code = ERROR_DIRECTORY;
    }
    *error = SystemErrorText(code);
    return false;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries, std::string* error) {
    entries->clear();
    const std::string prefix = path.empty()                                ? std::string(".\\")
                               : path.back() == '/' || path.back() == '\\' ? path
                                                                           : path + "\\";
    WIN32_FIND_DATAW found;
    // The pattern is the folder followed by "*"; an empty path searches ".\*".
    const HANDLE search = FindFirstFileW(SystemPath(prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // No match at all is an empty listing, not an error.
        if (code == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        *error = SystemErrorText(code);
        return false;
    }
    do {
        const std::string name = Utf8FromUtf16(found.cFileName);
        if (name == "." || name == "..") {
            continue;
        }
        // A link or junction is neither a file nor a folder of ours.
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
            continue;
        }
        // Only the directory bit decides: every other entry kept counts as a file.
        entries->push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    // Read before FindClose sets it again. Any failure ends the listing: going on would read the
    // last entry again and again.
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        *error = SystemErrorText(code);
        return false;
    }
    return true;
}

bool RemoveOutputFile(const std::string& path, std::string* error) {
    if (DeleteFileW(SystemPath(path).c_str())) {
        return true;
    }
    *error = SystemErrorText(GetLastError());
    return false;
}

bool RemoveEmptyFolder(const std::string& path) {
    return RemoveDirectoryW(SystemPath(path).c_str()) != 0;
}

void CalendarFields(int64_t seconds, bool localTime, int* year, int* month, int* day, int* hour) {
    const __time64_t moment = seconds;
    struct tm fields = {};
    // The _s conversions return nonzero on failure; the fields then fall back to 1970-01-01, hour
    // 0, as on POSIX.
    if ((localTime ? _localtime64_s(&fields, &moment) : _gmtime64_s(&fields, &moment)) != 0) {
        fields = tm();
        fields.tm_year = 70;
        fields.tm_mday = 1;
    }
    *year = fields.tm_year + 1900;
    *month = fields.tm_mon + 1;
    *day = fields.tm_mday;
    *hour = fields.tm_hour;
}
