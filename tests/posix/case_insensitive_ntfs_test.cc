// Names that compare without case on a real volume: NTFS mounted through lowntfs-3g with
// ignore_case, where `Readme.txt` and `README.txt` open one file, a hard link is the same file
// under another name, and user attributes (the streams) keep their case apart. An ext4
// directory with the casefold flag would serve too, where the kernel has it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "platform/file_system.h"
#include "support/dump_text.h"
#include "support/ntfs_volume.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

using test::fileRecord;
using test::namedStream;

platform::NameCase nameCaseOf(const std::string& directory) {
    return platform::systemFileSystem().nameCase((directory + "/").c_str());
}

TEST(CaseInsensitiveNtfs, NamesCompareWithoutCaseOnlyWhereTheMountIgnoresCase) {
    test::NtfsVolume ignoring("ignore_case");
    REQUIRE_NTFS_VOLUME(ignoring);
    test::NtfsVolume plain;
    REQUIRE_NTFS_VOLUME(plain);
    test::TempDir ordinary;
    for (const std::string& root : {ignoring.root(), plain.root(), ordinary.path()}) {
        test::writeFile(root + "/Some File.txt", "data");
    }

    EXPECT_TRUE(nameCaseOf(ignoring.root()).entriesWithoutCase);
    EXPECT_FALSE(nameCaseOf(plain.root()).entriesWithoutCase);
    EXPECT_FALSE(nameCaseOf(ordinary.path()).entriesWithoutCase);
    // Attribute names keep their case apart even where file names do not.
    EXPECT_FALSE(nameCaseOf(ignoring.root()).streamsWithoutCase);
    // A directory without a name that has a letter holds no two names that differ in case.
    test::makeDirectory(ignoring / "digits");
    test::writeFile(ignoring / "digits/123", "data");
    EXPECT_FALSE(nameCaseOf(ignoring / "digits").entriesWithoutCase);
}

TEST(CaseInsensitiveNtfs, ALaterRecordOfTheSameFileInOtherCaseIsReportedAndAHardLinkIsNot) {
    test::NtfsVolume volume("ignore_case");
    REQUIRE_NTFS_VOLUME(volume);
    std::string dir = volume / "d";
    test::makeDirectory(dir);
    test::writeFile(dir + "/readme.txt", "data");
    ASSERT_EQ(link((dir + "/readme.txt").c_str(), (dir + "/other.txt").c_str()), 0);
    test::writeFile(
        dir + "/" + DUMP_FILE_NAME,
        test::dumpText(
            fileRecord("Readme.txt", namedStream("tag", "first")) +
            fileRecord("README.txt", namedStream("tag", "second") + namedStream("more", "x")) +
            fileRecord("other.txt", namedStream("Mark", "1") + namedStream("mark", "2"))));

    test::RunResult run = test::runInProcess({"/R", dir});

    EXPECT_EQ(test::operandLines(run.output),
              (std::vector<std::string>{dir, "    Readme.txt", "* restoring streams ...",
                                        "    README.txt", "error 3059 at : README.txt",
                                        "    other.txt", "* restoring streams ..."}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(test::userAttributes(dir + "/readme.txt"),
              (std::map<std::string, std::string>{{"tag", "first"}, {"Mark", "1"}, {"mark", "2"}}));
}

// /V finds the record "README.TXT" in the file "readme.txt" and says nothing is missing.
TEST(CaseInsensitiveNtfs, VerifyMatchesTheRecordWithItsFileWithoutCase) {
    test::NtfsVolume volume("ignore_case");
    REQUIRE_NTFS_VOLUME(volume);
    std::string dir = volume / "v";
    test::makeDirectory(dir);
    test::writeFile(dir + "/readme.txt", "data");
    test::setUserAttribute(dir + "/readme.txt", "tag", "value");
    test::writeFile(dir + "/" + DUMP_FILE_NAME,
                    test::dumpText(fileRecord("README.TXT", namedStream("tag", "value"))));

    test::RunResult run = test::runInProcess({"/V", dir});

    EXPECT_EQ(test::operandLines(run.output), (std::vector<std::string>{dir}));
    EXPECT_EQ(run.exitCode, 0);
}

// The kernel's casefold support shows in /sys/fs/ext4/features/casefold; without it no ext4
// directory can be made to compare without case here.
TEST(CaseInsensitiveExt4, CasefoldDirectoryComparesWithoutCase) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an ext4 image";
    std::ifstream feature("/sys/fs/ext4/features/casefold");
    if (!feature) GTEST_SKIP() << "this kernel's ext4 has no casefold support";
    test::TempDir base;
    std::string image = base / "ext4.img";
    std::string mountPoint = base / "mnt";
    test::makeDirectory(mountPoint);
    std::string made = test::commandOutput(
        "truncate -s 8M '" + image + "' && mkfs.ext4 -q -O casefold '" + image +
        "' 2>&1 && mount -o loop '" + image + "' '" + mountPoint + "' 2>&1 && echo mounted");
    if (made.find("mounted") == std::string::npos) GTEST_SKIP() << "no ext4 mount: " << made;
    std::string folded = mountPoint + "/folded";
    test::makeDirectory(folded);
    std::string flagged = test::commandOutput("chattr +F '" + folded + "' 2>&1 && echo flagged");
    bool withoutCase = nameCaseOf(folded).entriesWithoutCase;
    bool plainWithoutCase = nameCaseOf(mountPoint).entriesWithoutCase;
    test::commandOutput("umount '" + mountPoint + "'");
    ASSERT_NE(flagged.find("flagged"), std::string::npos) << flagged;
    EXPECT_TRUE(withoutCase);
    EXPECT_FALSE(plainWithoutCase);
}

}  // namespace
