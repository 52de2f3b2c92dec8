// Linux only: how many files below a folder a process holds open for writing, as /proc shows its
// descriptors and their flags. Opening a file that holds records also reads its last byte through a
// descriptor of its own, closed at once: a read-only descriptor is no open output file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

// `process`: "self" or a process id.
inline size_t OpenFilesBelow(const std::string& process, const std::string& folder) {
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) == nullptr) {
        return 0;
    }
    const std::string prefix = std::string(real) + "/";
    const std::string proc = "/proc/" + process;
    DIR* descriptors = opendir((proc + "/fd").c_str());
    if (descriptors == nullptr) {
        return 0;
    }
    size_t count = 0;
    while (const dirent* entry = readdir(descriptors)) {
        char target[PATH_MAX];
        const ssize_t size = readlink((proc + "/fd/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (size <= 0 || std::string(target, size_t(size)).compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::ifstream info(proc + "/fdinfo/" + entry->d_name);
        std::string key;
        unsigned long flags = 0;
        while (info >> key) {
            if (key == "flags:" && info >> std::oct >> flags) {
                break;
            }
        }
        count += (flags & O_ACCMODE) != O_RDONLY ? 1 : 0;
    }
    closedir(descriptors);
    return count;
}
