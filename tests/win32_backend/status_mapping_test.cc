// Each system error the backend tells apart, and what every other one comes to, through the
// seam: the error keeps its code for the messages.
#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using platform::Failure;

TEST_F(BackendTest, EachDistinguishedErrorHasItsFailureAndEveryOtherIsOther) {
    struct Case {
        DWORD error;
        Failure failure;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, Failure::FileNotFound},
        {ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
        {ERROR_ALREADY_EXISTS, Failure::AlreadyExists},
        {ERROR_FILE_EXISTS, Failure::AlreadyExists},
        {ERROR_NO_MORE_FILES, Failure::EndOfListing},
        {ERROR_SHARING_VIOLATION, Failure::SharingViolation},
        {ERROR_ACCESS_DENIED, Failure::Other},
        {ERROR_HANDLE_EOF, Failure::Other},
        {ERROR_DISK_FULL, Failure::Other},
        {ERROR_INVALID_NAME, Failure::Other},
    };
    win32fake::makeFile("C:\\dir\\f");
    for (const Case& c : cases) {
        win32fake::failCall("GetFileAttributesW", c.error);
        uint32_t attributes = 0;
        platform::Status status = files_.attributesOf("C:\\dir\\f", &attributes);
        EXPECT_EQ(status.failure, c.failure) << "error " << c.error;
        EXPECT_EQ(status.systemError, c.error);
    }
    uint32_t attributes = 0;
    platform::Status worked = files_.attributesOf("C:\\dir\\f", &attributes);
    EXPECT_TRUE(worked.ok());
    EXPECT_EQ(worked.systemError, 0u);
}

}  // namespace
}  // namespace win32test
