// The folders of an output path, made when missing (a new sender's, a new day's, the template's own).
#pragma once

#include <string>

// A separator of folders in a path: '/', and on Windows '\\' too.
inline bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Creates the folders of `path` that are missing, from the top down (each rwxr-x--- on POSIX), up to
// its last separator. False with a message naming the folder and why in *error.
bool CreateFoldersOf(const std::string& path, std::string* error);
