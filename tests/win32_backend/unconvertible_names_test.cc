// A whole backup through the Windows backend of a tree where NTFS holds names that are no
// UTF-16 text (a lone surrogate): each such entry is reported with 2011 and left out, a
// directory of that name is never entered under another name, and the walk goes on with its
// siblings.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/path_scan.h"
#include "win32_backend/backend_fixture.h"
#include "win32_backend/core_run.h"

namespace win32test {
namespace {

// "a", a lone U+D800, "z": the name the listing gives as "a?z".
const char LONE_SURROGATE_NAME[] = "a\xED\xA0\x80z";

TEST_F(BackendTest, EntriesWhoseNamesDoNotConvertAreReportedAndTheWalkGoesOn) {
    std::string bad = std::string("C:\\dir\\") + LONE_SURROGATE_NAME;
    win32fake::makeDirectory(bad);
    win32fake::makeFile(bad + "\\inside.txt", bytesOf("data"));
    win32fake::putStream(bad + "\\inside.txt", u"tag", bytesOf("inside"));
    win32fake::makeFile(bad + ".txt", bytesOf("data"));
    win32fake::putStream(bad + ".txt", u"tag", bytesOf("bad"));
    // Where U+FFFD in the place of the lone surrogate would lead.
    win32fake::makeDirectory("C:\\dir\\a\xEF\xBF\xBDz");
    win32fake::makeFile("C:\\dir\\zz-after.txt", bytesOf("data"));
    win32fake::putStream("C:\\dir\\zz-after.txt", u"tag", bytesOf("later"));
    win32fake::makeDirectory("C:\\dir\\zz");
    win32fake::makeFile("C:\\dir\\zz\\later.txt", bytesOf("data"));
    win32fake::putStream("C:\\dir\\zz\\later.txt", u"tag", bytesOf("later"));

    int status = runProgram(files_, {"/B", "/S", "C:\\dir"});

    std::string output = standardOutputLines();
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("error 2011 at : a?z.txt\n"), std::string::npos) << output;
    EXPECT_NE(output.find("  * zz-after.txt\n"), std::string::npos) << output;
    EXPECT_NE(output.find("- error 2011 is encountered in directory traversing at : C:\\dir" +
                          std::string(1, platform::APPENDED_SEPARATOR) + "a?z\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("zz\n  * later.txt\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("inside.txt"), std::string::npos) << output;
    EXPECT_EQ(output.find("access denied"), std::string::npos) << output;
    EXPECT_TRUE(win32fake::exists("C:\\dir\\zz\\qelvor.shd"));
    EXPECT_FALSE(win32fake::exists(bad + "\\qelvor.shd"));
    // The directory U+FFFD names is an entry of its own: walked once, as itself.
    std::string replaced = "a\xEF\xBF\xBDz\n";
    size_t first = output.find(replaced);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(replaced, first + 1), std::string::npos) << output;
}

}  // namespace
}  // namespace win32test
