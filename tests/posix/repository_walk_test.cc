// /S over a git working tree: the walk leaves .git alone, so the repository stays whole (git reads
// every file below .git/refs as a reference, and a dump there is a broken one), while the working
// tree's own files are backed up and restored as anywhere else.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "dump/dump_format.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

namespace fs = std::filesystem;

bool gitInstalled() { return system("git --version >/dev/null 2>&1") == 0; }

// A git command in `directory`, with an identity of its own; its exit status.
int git(const std::string& directory, const std::string& arguments) {
    std::string command = "git -C '" + directory + "' -c user.name=qelvor -c user.email=q@example.org " +
                          arguments + " >/dev/null 2>&1";
    return system(command.c_str());
}

int dumpsBelow(const std::string& root) {
    int count = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == DUMP_FILE_NAME) ++count;
    }
    return count;
}

TEST(RepositoryWalk, BackupOfACloneLeavesItsRepositoryWhole) {
    if (!gitInstalled()) GTEST_SKIP() << "git is not installed";
    test::TempDir root;
    std::string origin = root / "origin";
    test::makeDirectory(origin);
    ASSERT_EQ(git(origin, "init -q"), 0);
    test::makeDirectory(origin + "/docs");
    test::writeFile(origin + "/docs/notes.txt", "notes\n");
    ASSERT_EQ(git(origin, "add docs"), 0);
    ASSERT_EQ(git(origin, "commit -q -m first"), 0);
    ASSERT_EQ(git(origin, "tag v1"), 0);
    std::string clone = root / "clone";
    ASSERT_EQ(git(root.path(), "clone -q origin clone"), 0);
    test::setUserAttribute(clone + "/docs/notes.txt", "author", "Ada");

    test::RunResult backup = test::runInProcess({"/B", "/S", "/D", "/H", clone});
    EXPECT_EQ(backup.exitCode, 0);
    EXPECT_EQ(dumpsBelow(clone + "/.git"), 0) << "nothing is written inside the repository";
    EXPECT_TRUE(test::fileExists(clone + "/docs/" + DUMP_FILE_NAME));
    EXPECT_NE(backup.output.find(test::consoleText(
                  "1 directories named .git are left out (a dump there breaks the repository).\n")),
              std::string::npos);
    // The dump of the working tree's root still records .git as an entry (with /D), as any
    // directory: only the walk leaves it out.
    EXPECT_NE(test::readFile(clone + "/" + DUMP_FILE_NAME).find("<.git>"), std::string::npos);
    EXPECT_EQ(git(clone, "fsck --strict"), 0);
    EXPECT_EQ(git(root.path(), "clone -q clone second"), 0) << "the clone can be cloned again";

    test::removeUserAttributes(clone + "/docs/notes.txt");
    test::RunResult restore = test::runInProcess({"/R", "/S", clone});
    EXPECT_EQ(restore.exitCode, 0) << restore.output;
    EXPECT_EQ(test::attributeOf(clone + "/docs/notes.txt", "user.author"), "Ada");

    // Given as an operand, .git is processed as any directory; its subdirectories too.
    EXPECT_EQ(test::runInProcess({"/B", clone + "/.git"}).exitCode, 0);
    EXPECT_TRUE(test::fileExists(clone + "/.git/" + DUMP_FILE_NAME));
    EXPECT_EQ(test::runInProcess({"/C", clone + "/.git"}).exitCode, 0);
    EXPECT_EQ(git(clone, "fsck --strict"), 0);
}

}  // namespace
