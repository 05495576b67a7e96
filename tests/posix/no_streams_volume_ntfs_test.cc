// A volume that keeps no named streams, real: ntfs-3g mounted with streams_interface=none refuses
// every user attribute. A restore or a verify says so once per directory, before any file is
// opened, and tries nothing more there; a backup records what there is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/ntfs_volume.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "support/user_attributes.h"

namespace {

const char NO_STREAMS_LINE[] =
    "- the volume of this directory keeps no named streams (FAT, exFAT, or no user extended "
    "attributes): nothing is written or compared here";

std::vector<std::string> linesOf(const test::RunResult& run) {
    return test::consoleLines(run.output);
}

long countOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

TEST(NoStreamsNtfsVolume, RestoreAndVerifySayItOncePerDirectory) {
    // Dumps with streams, made where streams are kept, copied onto the volume.
    test::TempDir source;
    std::string tree = source / "t";
    for (const std::string& dir : {tree, tree + "/sub"}) {
        test::makeDirectory(dir);
        for (const char* file : {"/one", "/two"}) {
            test::writeFile(dir + file, "data\n");
            test::setUserAttribute(dir + file, "a", "1");
            test::setUserAttribute(dir + file, "b", "2");
        }
    }
    ASSERT_EQ(test::runInProcess({"/B", "/S", tree}).exitCode, 0);

    test::NtfsVolume volume("streams_interface=none");
    REQUIRE_NTFS_VOLUME(volume);
    std::string copy = volume / "t";
    ASSERT_EQ(system(("cp -r '" + tree + "' '" + copy + "'").c_str()), 0);
    std::string before = test::snapshotTree(copy);

    test::RunResult restore = test::runInProcess({"/R", "/S", copy});
    std::vector<std::string> lines = linesOf(restore);
    EXPECT_EQ(countOf(lines, NO_STREAMS_LINE), 2) << restore.output;
    EXPECT_EQ(countOf(lines, "- error 3070"), 2);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("error 30"), line.find("error 3070")) << "no error of a stream: " << line;
    }
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_EQ(test::snapshotTree(copy), before) << "nothing was tried";

    // With /C the dumps are kept: their streams exist nowhere else.
    EXPECT_EQ(test::runInProcess({"/R", "/C", "/S", copy}).exitCode, 1);
    EXPECT_TRUE(test::fileExists(copy + "/" + DUMP_FILE_NAME));
    EXPECT_TRUE(test::fileExists(copy + "/sub/" + DUMP_FILE_NAME));

    test::RunResult verify = test::runInProcess({"/V", "/S", copy});
    lines = linesOf(verify);
    EXPECT_EQ(countOf(lines, NO_STREAMS_LINE), 2) << verify.output;
    EXPECT_EQ(countOf(lines, "- error 3070"), 2);
    EXPECT_EQ(verify.exitCode, 2) << "a comparison that could not be made";
    EXPECT_NE(verify.output.find("Verified 0 files or dirs."), std::string::npos) << verify.output;

    // A backup there records what exists, without an error.
    test::RunResult backup = test::runInProcess({"/B", "/S", copy});
    EXPECT_EQ(backup.exitCode, 0) << backup.output;
    EXPECT_NE(test::readFile(copy + "/" + DUMP_FILE_NAME).find("<one>"), std::string::npos);
}

// The same dump where the volume keeps streams: the probe stops nothing.
TEST(NoStreamsNtfsVolume, AVolumeThatKeepsStreamsIsRestoredAsAlways) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::string dir = volume / "d";
    test::makeDirectory(dir);
    test::writeFile(dir + "/f", "data\n");
    test::setUserAttribute(dir + "/f", "a", "1");
    ASSERT_EQ(test::runInProcess({"/B", dir}).exitCode, 0);
    test::removeUserAttributes(dir + "/f");
    test::RunResult restore = test::runInProcess({"/R", dir});
    EXPECT_EQ(restore.exitCode, 0) << restore.output;
    EXPECT_EQ(test::attributeOf(dir + "/f", "user.a"), "1");
}

}  // namespace
