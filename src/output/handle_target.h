// A byte target that writes to a handle (standard output, the log file, a dump file) with one
// WriteFile per write.
#pragma once

#include "output/byte_target.h"
#include "platform/win32.h"

class HandleTarget final : public ByteTarget {
public:
    explicit HandleTarget(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}

    bool write(const char* bytes, uint32_t count) override {
        DWORD written = 0;
        return WriteFile(handle_, bytes, count, &written, nullptr) != 0;
    }

private:
    HANDLE handle_;
};
