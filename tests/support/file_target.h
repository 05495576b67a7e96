// A real file opened for writing through the seam (the system's, or a wrapper of it), the way
// the program opens its log, and read back by name while it stays open.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "support/test_support.h"

namespace test {

class FileTarget {
public:
    explicit FileTarget(const std::string& path,
                        platform::FileSystem& files = platform::systemFileSystem())
        : path_(path) {
        files.createLog(path.c_str(), &file_);
    }
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    platform::WritableFile* file() const { return file_.get(); }
    std::string contents() const { return readFile(path_); }

private:
    std::string path_;
    std::unique_ptr<platform::WritableFile> file_;
};

}  // namespace test
