// How names compare in a directory, as the backend asks Windows, and the identity examine gives
// a file under each of its names.
#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

// A directory whose case-sensitive flag is set compares with case; one without it, and any
// where the query is not supported (before Windows 10 1803, FAT) or the directory cannot be
// opened, without.
TEST_F(BackendTest, NamesCompareWithoutCaseUnlessTheDirectorysFlagSaysOtherwise) {
    win32fake::makeDirectory("C:\\sensitive");
    win32fake::setCaseSensitive("C:\\sensitive", true);
    struct Case {
        const char* directory;
        DWORD queryError;  // GetFileInformationByHandleEx fails with it, when not 0
        bool withoutCase;
    } cases[] = {
        {"C:\\dir\\", 0, true},
        {"C:\\sensitive\\", 0, false},
        {"C:\\SENSITIVE", 0, false},
        {"C:\\sensitive\\", ERROR_INVALID_PARAMETER, true},
        {"C:\\sensitive\\", ERROR_NOT_SUPPORTED, true},
        {"C:\\none\\", 0, true},
    };
    for (const Case& c : cases) {
        if (c.queryError != 0) win32fake::failCall("GetFileInformationByHandleEx", c.queryError);
        platform::NameCase answer = files_.nameCase(c.directory);
        EXPECT_EQ(answer.entriesWithoutCase, c.withoutCase) << c.directory << " " << c.queryError;
        EXPECT_EQ(answer.streamsWithoutCase, c.withoutCase) << c.directory << " " << c.queryError;
    }
}

TEST_F(BackendTest, ExamineGivesOneFileOneIdentityUnderEverySpelling) {
    win32fake::makeFile("C:\\dir\\readme.txt");
    win32fake::makeFile("C:\\dir\\other.txt");
    platform::EntryFacts lower, upper, other;
    ASSERT_TRUE(files_.examine("C:\\dir\\readme.txt", &lower).ok());
    ASSERT_TRUE(files_.examine("C:\\dir\\README.TXT", &upper).ok());
    ASSERT_TRUE(files_.examine("C:\\dir\\other.txt", &other).ok());
    EXPECT_NE(lower.inode, 0u);
    EXPECT_EQ(lower.inode, upper.inode);
    EXPECT_EQ(lower.device, upper.device);
    EXPECT_NE(lower.inode, other.inode);
}

}  // namespace
}  // namespace win32test
