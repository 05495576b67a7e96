// A whole restore through the Windows backend, where names compare without case: a Linux-made
// dump of `Readme.txt` and `README.txt` restored where only `readme.txt` exists writes the first
// record's streams and reports the second; a hard link under another name is no collision.
#include <algorithm>
#include <string>
#include <vector>

#include "support/dump_text.h"
#include "win32_backend/backend_fixture.h"
#include "win32_backend/core_run.h"

namespace win32test {
namespace {

TEST_F(BackendTest, ARecordOfAnEarlierRecordsFileInOtherCaseIsReportedAndNotWritten) {
    win32fake::makeFile("C:\\dir\\readme.txt", bytesOf("data"));
    std::string dump =
        test::dumpText(test::fileRecord("Readme.txt", test::namedStream("tag", "first")) +
                       test::fileRecord("README.txt", test::namedStream("tag", "second") +
                                                          test::namedStream("more", "more")));
    win32fake::makeFile("C:\\dir\\qelvor.shd", bytesOf(dump));

    int status = runProgram(files_, {"/R", "C:\\dir"});

    std::string output = standardOutputLines();
    EXPECT_NE(output.find("C:\\dir\n    Readme.txt\n* restoring streams ...\n    README.txt\n"
                          "error 3059 at : README.txt\n\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(win32fake::streamData("C:\\dir\\readme.txt", u"tag"), bytesOf("first"));
    EXPECT_FALSE(win32fake::streamData("C:\\dir\\readme.txt", u"more").has_value());
}

// The fake finds names without case even in a directory whose case-sensitive flag is set, so both
// records reach readme.txt here: what this shows is that the flag turns the check off.
TEST_F(BackendTest, ADirectoryThatComparesWithCaseHasNoCollision) {
    win32fake::makeFile("C:\\dir\\readme.txt", bytesOf("data"));
    win32fake::setCaseSensitive("C:\\dir", true);
    std::string dump =
        test::dumpText(test::fileRecord("Readme.txt", test::namedStream("tag", "first")) +
                       test::fileRecord("README.txt", test::namedStream("more", "more")));
    win32fake::makeFile("C:\\dir\\qelvor.shd", bytesOf(dump));

    EXPECT_EQ(runProgram(files_, {"/R", "C:\\dir"}), 0) << win32fake::standardOutputText();
    EXPECT_EQ(win32fake::standardOutputText().find("3059"), std::string::npos);
    EXPECT_EQ(win32fake::streamData("C:\\dir\\readme.txt", u"more"), bytesOf("more"));
}

}  // namespace
}  // namespace win32test
