// Makes a directory the current one for as long as the object lives, for tests of runs that
// write files (the log file) into the current directory.
#pragma once

#include <filesystem>
#include <string>

namespace test {

class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& path)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedCurrentDirectory() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace test
