/*
 * Carries out the POSIX side of the output's file-system and calendar calls with mkdir, opendir
 * and readdir with lstat, unlink, rmdir and the reentrant time conversions. Errors become words
 * through ErrnoText, and no state is kept between calls.
 */
#include "host/output/output_platform.h"

#include "host/cli/error_text.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

bool CreateOutputFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0750) == 0) {
        return true;
    }
    const int code = errno;
    struct stat status;
    // An existing path counts only when stat, which follows links, shows a folder; anything else
    // there is reported as ENOTDIR, not EEXIST.
    if (code == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return true;
    }
    *error = ErrnoText(code == EEXIST ? ENOTDIR : code);
    return false;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries, std::string* error) {
    entries->clear();
    DIR* folder = opendir(path.empty() ? "." : path.c_str());
    if (folder == nullptr) {
        *error = ErrnoText(errno);
        return false;
    }
    // Names are joined to this prefix for lstat; with an empty path it is empty, so "a" is
    // examined in the current folder.
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // lstat: a link is neither a file nor a folder of ours.
        struct stat status;
        if (lstat((prefix + name).c_str(), &status) != 0) {
            // An entry that lstat cannot examine is left out, and the listing goes on.
            continue;
        }
        if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) {
            entries->push_back({name, S_ISDIR(status.st_mode)});
        }
    }
    // Saved before closedir, which may set errno itself.
    const int code = errno;
    closedir(folder);
    if (code != 0) {
        *error = ErrnoText(code);
        return false;
    }
    return true;
}

bool RemoveOutputFile(const std::string& path, std::string* error) {
    if (unlink(path.c_str()) == 0) {
        return true;
    }
    *error = ErrnoText(errno);
    return false;
}

bool RemoveEmptyFolder(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}

void CalendarFields(int64_t seconds, bool localTime, int* year, int* month, int* day, int* hour) {
    const time_t moment = time_t(seconds);
    struct tm fields = {};
    // When the conversion fails, the fields fall back to 1970-01-01, hour 0.
    if ((localTime ? localtime_r(&moment, &fields) : gmtime_r(&moment, &fields)) == nullptr) {
        fields = tm();
        fields.tm_year = 70;
        fields.tm_mday = 1;
    }
    *year = fields.tm_year + 1900;
    *month = fields.tm_mon + 1;
    *day = fields.tm_mday;
    *hour = fields.tm_hour;
}
