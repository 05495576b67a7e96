// A real file opened for writing through the platform's CreateFileA, the way the program opens
// its log and dump files, and read back by name while it stays open.
#pragma once

#include <string>

#include "platform/win32.h"
#include "support/test_support.h"

namespace test {

class FileTarget {
public:
    explicit FileTarget(const std::string& path)
        : path_(path),
          handle_(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, 0, nullptr)) {}
    ~FileTarget() {
        if (isOpen()) CloseHandle(handle_);
    }
    FileTarget(const FileTarget&) = delete;
    FileTarget& operator=(const FileTarget&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }
    std::string contents() const { return readFile(path_); }

private:
    std::string path_;
    HANDLE handle_;
};

}  // namespace test
