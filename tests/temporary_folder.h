// A folder in the test's working folder, named after the running test, emptied and removed at the
// end of the test; with helpers to make files in it and to list what lies below it.
#pragma once

#include "host/output/output_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

class TemporaryFolder {
public:
    TemporaryFolder()
        : path_(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".files") {
        Remove(path_);
        std::string error;
        made_ = CreateOutputFolder(path_, &error);
    }
    ~TemporaryFolder() { Remove(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool Made() const { return made_; }
    // The folder's path, ending in '/'.
    std::string Path() const { return path_ + "/"; }

    // Writes a file at a path below the folder ("a/b.log"), making its folders.
    bool MakeFile(const std::string& relative, const std::string& bytes = "x\n") const {
        std::string folder = path_;
        for (size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            std::string error;
            if (!CreateOutputFolder(path_ + "/" + relative.substr(0, slash), &error)) {
                return false;
            }
        }
        FILE* file = std::fopen((Path() + relative).c_str(), "wb");
        if (file == nullptr) {
            return false;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written;
    }

    // Every file below the folder, as "a/b.log", sorted; folders end in '/' (empty ones included).
    std::vector<std::string> Contents() const {
        std::vector<std::string> names;
        Collect(path_, "", &names);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static void Collect(const std::string& path, const std::string& relative,
                        std::vector<std::string>* names) {
        std::vector<FolderEntry> entries;
        std::string error;
        if (!ListFolder(path, &entries, &error)) {
            return;
        }
        for (const FolderEntry& entry : entries) {
            if (entry.folder) {
                names->push_back(relative + entry.name + "/");
                Collect(path + "/" + entry.name, relative + entry.name + "/", names);
            } else {
                names->push_back(relative + entry.name);
            }
        }
    }

    static void Remove(const std::string& path) {
        std::vector<FolderEntry> entries;
        std::string error;
        if (!ListFolder(path, &entries, &error)) {
            return;
        }
        for (const FolderEntry& entry : entries) {
            if (entry.folder) {
                Remove(path + "/" + entry.name);
            } else {
                RemoveOutputFile(path + "/" + entry.name, &error);
            }
        }
        RemoveEmptyFolder(path);
    }

    std::string path_;
    bool made_ = false;
};
