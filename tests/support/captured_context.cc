/*
 * Attaches a capture file as the console's primary output and flushes before each read, while the
 * handle stays open.
 */
#include "support/captured_context.h"

namespace test {

CapturedContext::CapturedContext()
    : context_(new RunContext), capturePath_(captureDir_ / "console.txt") {
    capture_ = CreateFileA(capturePath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    context_->console().attachPrimary(capture_);
}

CapturedContext::~CapturedContext() {
    // Detached before the close, so the console is not left with a closed handle.
    context_->console().detachPrimary();
    CloseHandle(capture_);
}

std::string CapturedContext::console() {
    context_->console().flush();
    return readFile(capturePath_);
}

}  // namespace test
