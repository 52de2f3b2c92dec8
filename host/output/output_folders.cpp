#include "host/output/output_folders.h"

#include "host/output/output_platform.h"

bool CreateFoldersOf(const std::string& path, std::string* error) {
    // The prefixes that name no folder to make: a root ("", "C:") and, for \\server\share\..., the
    // server and the share.
    size_t skipped = path.compare(0, 2, "\\\\") == 0 ? 4 : 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!IsPathSeparator(path[i])) {
            continue;
        }
        if (skipped > 0) {
            --skipped;
            continue;
        }
        const std::string folder = path.substr(0, i);
        if (folder.empty() || folder.back() == ':' || IsPathSeparator(folder.back())) {
            continue;
        }
        std::string why;
        if (!CreateOutputFolder(folder, &why)) {
            *error = "cannot create the folder " + folder + ": " + why;
            return false;
        }
    }
    return true;
}
