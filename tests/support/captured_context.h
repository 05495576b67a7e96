// A RunContext for tests that call its operations directly, with its console going to a capture
// file so that a test can compare every line the operation printed. The context works through
// the file system it is given; the capture file is the system's own.
#pragma once

#include <memory>
#include <string>

#include "app/run_context.h"
#include "support/test_support.h"

namespace test {

class CapturedContext {
public:
    explicit CapturedContext(platform::FileSystem& files = platform::systemFileSystem());
    ~CapturedContext();
    CapturedContext(const CapturedContext&) = delete;
    CapturedContext& operator=(const CapturedContext&) = delete;

    RunContext& rc() { return *context_; }
    RunCounters& counters() { return context_->totals(); }
    // Every byte the console received so far (flushed first), CR LF as written.
    std::string console();

private:
    std::unique_ptr<RunContext> context_;
    TempDir captureDir_;
    std::string capturePath_;
    std::unique_ptr<platform::WritableFile> capture_;
};

}  // namespace test
