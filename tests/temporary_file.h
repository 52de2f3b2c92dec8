// A file in the test's working folder holding given bytes, removed at the end of the test. Its
// name carries the running test's name, so that tests run in parallel (ctest -j) do not share it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

class TemporaryFile {
public:
    TemporaryFile(const std::string& name, const std::string& bytes)
        : path_(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." + name) {
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (file != nullptr) {
            written_ = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            written_ = std::fclose(file) == 0 && written_;
        }
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Written() const { return written_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool written_ = false;
};
