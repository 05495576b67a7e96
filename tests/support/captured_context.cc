#include "support/captured_context.h"

namespace test {

CapturedContext::CapturedContext(platform::FileSystem& files)
    : context_(new RunContext(files)), capturePath_(captureDir_ / "console.txt") {
    platform::systemFileSystem().createLog(capturePath_.c_str(), &capture_);
    context_->console().attachPrimary(capture_.get());
}

CapturedContext::~CapturedContext() { context_->console().detachPrimary(); }

std::string CapturedContext::console() {
    context_->console().flush();
    return readFile(capturePath_);
}

}  // namespace test
