// What the templated output does differently on each side (folders, listing, removal, calendar);
// output_platform_posix.cpp or output_platform_windows.cpp is built, chosen by CMake. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Creates one folder (rwxr-x--- on POSIX, before the umask; on Windows it inherits its parent's
// access). True when it was made or already is a folder; else false with the reason in words in *error.
bool CreateOutputFolder(const std::string& path, std::string* error);

struct FolderEntry {
    std::string name;
    bool folder;
};
// The names in a folder (not "." and ".."); symbolic links and other special entries are left out,
// so that a walk never leaves the folder it started in. False with the reason in *error.
bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries, std::string* error);

// Deletes a file. False with the reason in words in *error.
bool RemoveOutputFile(const std::string& path, std::string* error);
// Removes a folder when it is empty; false when it is not, or cannot be removed.
bool RemoveEmptyFolder(const std::string& path);

// The calendar date and hour of a moment (seconds since 1970-01-01 UTC), in UTC or in the machine's
// local time (its time zone and daylight saving time as the system knows them).
void CalendarFields(int64_t seconds, bool localTime, int* year, int* month, int* day, int* hour);

#ifdef _WIN32
#include "host/module/syslog_message.h"
// A UTF-8 path as the system's calls take it: as written, or, when it is near the system's classic
// length limit, absolute in the long form (\\?\C:\...) that has no such limit.
Utf16String SystemPath(const std::string& path);
#endif
