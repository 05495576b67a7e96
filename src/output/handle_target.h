// A byte target that writes to an open file of the seam (standard output, the log file, a dump
// file) with one write per call.
#pragma once

#include "output/byte_target.h"
#include "platform/file_system.h"

class HandleTarget final : public ByteTarget {
public:
    explicit HandleTarget(platform::WritableFile* file = nullptr) : file_(file) {}

    // Without a file every write fails.
    bool write(const char* bytes, uint32_t count) override {
        uint32_t written = 0;
        return file_ != nullptr &&
               file_->write(reinterpret_cast<const uint8_t*>(bytes), count, &written).ok();
    }

private:
    platform::WritableFile* file_;
};
