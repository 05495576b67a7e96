// /S over a whole tree through the program's run flow: a backup, the loss of every user
// attribute, a restore that brings them all back, and a clean that removes every dump file.
// The attributes are compared as getfattr prints them, a tool that reads them independently.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/test_support.h"
#include "support/tree_builder.h"
#include "support/user_attributes.h"

namespace {

namespace fs = std::filesystem;

// getfattr's dump of every attribute in the tree, by path: "name=0x..." lines in sorted order.
std::map<std::string, std::vector<std::string>> attributesByGetfattr(const std::string& root) {
    std::string text =
        test::commandOutput("getfattr -R -d -m - -e hex --absolute-names '" + root + "' 2>&1");
    std::map<std::string, std::vector<std::string>> byPath;
    std::string current;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (line.rfind("# file: ", 0) == 0) {
            current = line.substr(8);
            byPath[current];
        } else if (!line.empty()) {
            byPath[current].push_back(line);
        }
    }
    for (auto& entry : byPath) std::sort(entry.second.begin(), entry.second.end());
    return byPath;
}

// Every directory of the tree (the root included) and whether each holds a dump file.
std::map<std::string, bool> dumpFilePresence(const std::string& root) {
    std::map<std::string, bool> present;
    present[root] = fs::exists(fs::path(root) / DUMP_FILE_NAME);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            present[entry.path().string()] = fs::exists(entry.path() / DUMP_FILE_NAME);
        }
    }
    return present;
}

void removeEveryUserAttribute(const std::string& root) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink()) test::removeUserAttributes(entry.path().string());
    }
}

TEST(TreeEndToEnd, BackupRestoreAndCleanOfAWholeTree) {
    if (test::commandOutput("command -v getfattr").empty()) GTEST_SKIP() << "getfattr missing";
    test::TempDir tree;
    const std::string r = tree.path();
    test::buildTree(r, {"top.txt", ".hidden", "10:30.txt", "plain", "docs/deep/x.bin",
                        "docs/deep/empty-value", "docs/notes", ".cfg/inner", "docs/deep/leaf/"});
    ASSERT_EQ(symlink("..", (r + "/docs/up").c_str()), 0);
    test::setUserAttribute(r + "/top.txt", "a", "alpha");
    test::setUserAttribute(r + "/top.txt", "b", std::string("\0\xff", 2));
    test::setUserAttribute(r + "/.hidden", "h", "hidden file");
    test::setUserAttribute(r + "/10:30.txt", "when", "half past");
    test::setUserAttribute(r + "/docs", "dir", "a directory's own");
    test::setUserAttribute(r + "/docs/deep/x.bin", "big", std::string(3000, '\x5a'));
    test::setUserAttribute(r + "/docs/deep/empty-value", "e", "");
    test::setUserAttribute(r + "/docs/deep/leaf", "leaf", "deepest directory");
    test::setUserAttribute(r + "/.cfg", "cfg", "hidden directory");
    test::setUserAttribute(r + "/.cfg/inner", "i", "inside");
    const auto original = attributesByGetfattr(r);
    ASSERT_EQ(original.size(), 9u) << "every file given an attribute is listed";

    // Directories and hidden entries are dumped in their parent's dump file.
    test::RunResult backup = test::runInProcess({"/S", "/B", "/D", "/H", r});
    EXPECT_EQ(backup.output.find("error"), std::string::npos) << backup.output;
    for (const auto& dir : dumpFilePresence(r)) EXPECT_TRUE(dir.second) << dir.first;

    removeEveryUserAttribute(r);
    ASSERT_TRUE(attributesByGetfattr(r).empty());

    test::RunResult restore = test::runInProcess({"/S", "/R", r});
    EXPECT_EQ(restore.output.find("error"), std::string::npos) << restore.output;
    EXPECT_EQ(attributesByGetfattr(r), original);

    test::RunResult clean = test::runInProcess({"/S", "/C", r});
    EXPECT_EQ(clean.output.find("error"), std::string::npos) << clean.output;
    for (const auto& dir : dumpFilePresence(r)) EXPECT_FALSE(dir.second) << dir.first;
    EXPECT_EQ(attributesByGetfattr(r), original);
}

}  // namespace
