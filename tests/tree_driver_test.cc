// The tree driver where drives exist: a bare drive names that drive's current directory, and the
// walk below it keeps that meaning. Elsewhere a final ':' is an ordinary character (covered with
// the POSIX tests of the driver).
#include <gtest/gtest.h>

#include <string>

#include "app/run_context.h"
#include "dump/dump_format.h"
#include "support/captured_context.h"
#include "support/current_directory.h"
#include "support/test_support.h"

namespace {

TEST(TreeDriverDrive, BareDriveIsItsCurrentDirectory) {
    if (!platform::DRIVE_COLON_RULES) GTEST_SKIP() << "no drive letters on this platform";
    test::TempDir dir;
    test::makeDirectory(dir / "sub");
    const std::string dump = std::string(DUMP_SIGNATURE) + "\r\n";
    test::writeFile(dir / DUMP_FILE_NAME, dump);
    test::writeFile((dir / "sub") + "\\" + DUMP_FILE_NAME, dump);
    ASSERT_EQ(dir.path()[1], ':') << dir.path();
    const std::string drive = dir.path().substr(0, 2);

    test::ScopedCurrentDirectory inside(dir.path());
    test::CapturedContext context;
    // Cleaned as "C:." (not the drive's root "C:\"), and walked below it as "C:.\".
    EXPECT_EQ(context.rc().trees().processTree(drive.c_str(), MODE_CLEAN), 0);
    EXPECT_EQ(context.console(), drive + ".\r\n" + drive + ".\\sub\r\n");
    EXPECT_FALSE(test::fileExists(dir / DUMP_FILE_NAME));
    EXPECT_FALSE(test::fileExists((dir / "sub") + "\\" + DUMP_FILE_NAME));
}

}  // namespace
