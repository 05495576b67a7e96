// The tree walker on real directory trees. Listing order is the file system's, so walks are
// compared after test::inNameOrder; a fault-injecting file system stands in only for a directory
// that cannot be listed, for a failing read and for a junction's attributes, which root cannot
// meet on a real file system here.
#include "walk/tree_walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/deep_tree.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "support/tree_builder.h"
#include "support/walk_steps.h"

namespace {

using test::FaultRule;
using test::Operation;
using test::WalkStep;

class TreeWalkerTest : public ::testing::Test {
protected:
    // An expected step; `relative` is appended to the temporary root, "." is the root itself
    // and "" stays empty.
    WalkStep step(bool more, uint32_t flags, const std::string& relative, const std::string& name,
                  int32_t depth) const {
        std::string full = relative.empty() ? "" : relative == "." ? root.path() : root.path() + relative;
        return {more, flags, full, name, depth};
    }

    std::vector<WalkStep> walk(const std::string& pattern) {
        EXPECT_TRUE(walker->start(pattern.c_str()));
        return test::walkToEnd(*walker);
    }

    // The reports of the sample tree's entries, in name order, when its top level is at `depth`.
    std::vector<WalkStep> sampleTreeSteps(int32_t depth) const {
        return {
            step(true, STEP_FILE | STEP_FIRST, "/a.txt", "a.txt", depth),
            step(true, STEP_DIRECTORY, "/docs", "docs", depth),
            step(true, STEP_FILE | STEP_FIRST, "/docs/b.txt", "b.txt", depth + 1),
            step(true, STEP_DIRECTORY, "/docs/empty", "empty", depth + 1),
            step(true, 0, "/docs/empty/*", "empty", depth + 2),
            step(true, STEP_DIR_DONE, "/docs", "docs", depth + 1),
            step(true, STEP_DIRECTORY, "/locked", "locked", depth),
            step(true, STEP_UNLISTABLE, "/locked/*", "locked", depth + 1),
            step(true, STEP_FILE, "/z.dat", "z.dat", depth),
        };
    }

    // A tree that gives every kind of report: a.txt, docs/{b.txt, empty/}, locked/
    // (unlistable), z.dat.
    void buildSampleTree() {
        test::buildTree(root.path(), {"a.txt", "docs/b.txt", "docs/empty/", "locked/", "z.dat"});
        files.addRule(
            FaultRule(Operation::Search).forPath("/locked/").failingWith(ERROR_ACCESS_DENIED));
    }

    test::TempDir root;
    test::FaultyFileSystem files{platform::systemFileSystem()};
    std::unique_ptr<TreeWalker> walker = std::make_unique<TreeWalker>(files);
};

std::vector<WalkStep> operator+(std::vector<WalkStep> a, const std::vector<WalkStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TreeWalkerTest, EveryKindOfReportBelowADirectory) {
    buildSampleTree();
    std::vector<WalkStep> expected = sampleTreeSteps(0) + std::vector<WalkStep>{
        step(true, STEP_DIR_DONE, "", "", 0),
        step(false, STEP_END, "", "", 0),
    };
    EXPECT_EQ(test::inNameOrder(walk(root.path() + "/")), expected);
    EXPECT_FALSE(walker->failed());
}

// Asked for directories only, the walk reports the same directories in the same order and no
// file: the listings skip them (a hint on Windows, taken here).
TEST_F(TreeWalkerTest, DirectoriesOnlyReportsTheSameDirectoriesAndNoFile) {
    buildSampleTree();
    std::vector<std::string> everyDirectory, onlyDirectories;
    for (const WalkStep& s : walk(root.path() + "/")) {
        if (s.flags & STEP_DIRECTORY) everyDirectory.push_back(s.path);
    }
    ASSERT_FALSE(everyDirectory.empty());
    ASSERT_TRUE(walker->start((root.path() + "/").c_str(), true));
    for (const WalkStep& s : test::walkToEnd(*walker)) {
        EXPECT_EQ(s.flags & STEP_FILE, 0u) << s.path;
        if (s.flags & STEP_DIRECTORY) onlyDirectories.push_back(s.path);
    }
    walker->close();
    EXPECT_EQ(onlyDirectories, everyDirectory);
}

TEST_F(TreeWalkerTest, EveryKindOfReportFromTheDirectoryItself) {
    buildSampleTree();
    std::string base = root.path().substr(root.path().rfind('/') + 1);
    std::vector<WalkStep> expected =
        std::vector<WalkStep>{step(true, STEP_DIRECTORY | STEP_FIRST, ".", base, 0)} +
        sampleTreeSteps(1) +
        std::vector<WalkStep>{
            step(true, STEP_DIR_DONE, ".", base, 1),
            step(true, STEP_DIR_DONE, "", "", 0),
            step(false, STEP_END, "", "", 0),
        };
    EXPECT_EQ(test::inNameOrder(walk(root.path())), expected);
}

TEST_F(TreeWalkerTest, EveryEntryButDotEntriesIsReportedAndEveryDirectoryEntered) {
    test::buildTree(root.path(), {"...", "..x", ".a", ".hidden/inner", "x.", "y/z"});
    // A directory carrying the system and reparse-point bits, as a Windows junction does.
    files.addAttributes("y", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT);
    std::vector<WalkStep> expected = {
        step(true, STEP_FILE | STEP_FIRST, "/...", "...", 0),
        step(true, STEP_FILE, "/..x", "..x", 0),
        step(true, STEP_FILE, "/.a", ".a", 0),
        step(true, STEP_DIRECTORY, "/.hidden", ".hidden", 0),
        step(true, STEP_FILE | STEP_FIRST, "/.hidden/inner", "inner", 1),
        step(true, STEP_DIR_DONE, "/.hidden", ".hidden", 1),
        step(true, STEP_FILE, "/x.", "x.", 0),
        step(true, STEP_DIRECTORY, "/y", "y", 0),
        step(true, STEP_FILE | STEP_FIRST, "/y/z", "z", 1),
        step(true, STEP_DIR_DONE, "/y", "y", 1),
        step(true, STEP_DIR_DONE, "", "", 0),
        step(false, STEP_END, "", "", 0),
    };
    EXPECT_EQ(test::inNameOrder(walk(root.path() + "/")), expected);
}

// A directory passed over at its report is not entered; the listing goes on after it, and a
// listing whose last entry was passed over still ends with its own report.
TEST_F(TreeWalkerTest, DirectoryPassedOverIsNotEntered) {
    test::buildTree(root.path(), {"a/inner", "b/skip/deep", "b/x"});
    ASSERT_TRUE(walker->start((root.path() + "/").c_str()));
    std::vector<WalkStep> steps;
    for (;;) {
        WalkStep taken = test::takeStep(*walker);
        steps.push_back(taken);
        if (!taken.more) break;
        bool skipped = taken.name == "a" || taken.name == "skip";
        if ((taken.flags & STEP_DIRECTORY) && skipped) walker->passOver();
    }
    std::vector<WalkStep> expected = {
        step(true, STEP_DIRECTORY | STEP_FIRST, "/a", "a", 0),
        step(true, STEP_DIRECTORY, "/b", "b", 0),
        step(true, STEP_DIRECTORY | STEP_FIRST, "/b/skip", "skip", 1),
        step(true, STEP_FILE, "/b/x", "x", 1),
        step(true, STEP_DIR_DONE, "/b", "b", 1),
        step(true, STEP_DIR_DONE, "", "", 0),
        step(false, STEP_END, "", "", 0),
    };
    EXPECT_EQ(test::inNameOrder(steps), expected);
}

TEST_F(TreeWalkerTest, EmptyStartDirectoryIsOneStepWithoutBits) {
    std::vector<WalkStep> steps = walk(root.path() + "/");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_TRUE(steps[0].more);
    EXPECT_EQ(steps[0].flags, 0u);
    EXPECT_EQ(steps[0].path, root.path() + "/*");
    EXPECT_EQ(steps[0].depth, 0);
    EXPECT_EQ(steps[1], step(false, STEP_END, "", steps[0].name, 0));
}

TEST_F(TreeWalkerTest, SymbolicLinksAreReportedAsFilesAndNeverEntered) {
    test::buildTree(root.path(), {"sub/"});
    ASSERT_EQ(symlink("/", (root / "to-root").c_str()), 0);
    ASSERT_EQ(symlink(root.path().c_str(), (root / "to-start").c_str()), 0);
    ASSERT_EQ(symlink("..", (root / "sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (root / "sub/self").c_str()), 0);
    std::vector<WalkStep> expected = {
        step(true, STEP_DIRECTORY | STEP_FIRST, "/sub", "sub", 0),
        step(true, STEP_FILE | STEP_FIRST, "/sub/self", "self", 1),
        step(true, STEP_FILE, "/sub/up", "up", 1),
        step(true, STEP_DIR_DONE, "/sub", "sub", 1),
        step(true, STEP_FILE, "/to-root", "to-root", 0),
        step(true, STEP_FILE, "/to-start", "to-start", 0),
        step(true, STEP_DIR_DONE, "", "", 0),
        step(false, STEP_END, "", "", 0),
    };
    EXPECT_EQ(test::inNameOrder(walk(root.path() + "/")), expected);
}

TEST_F(TreeWalkerTest, StartPatternThatCannotBeListedFailsWithCode4) {
    for (std::string pattern : {root.path() + "/missing/", root.path() + "/nothing*", std::string()}) {
        SCOPED_TRACE(pattern);
        int before = test::openDescriptorCount();
        ASSERT_TRUE(walker->start(pattern.c_str()));
        EXPECT_FALSE(walker->next());
        int32_t code = 0;
        EXPECT_TRUE(walker->failed(&code));
        EXPECT_EQ(code, WALK_ROOT_UNLISTABLE);
        EXPECT_EQ(walker->stepFlags(), 0u);
        walker->close();
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
}

TEST_F(TreeWalkerTest, StartDuringAWalkIsRefusedAndChangesNothing) {
    test::buildTree(root.path(), {"only/inner"});
    ASSERT_TRUE(walker->start((root.path() + "/").c_str()));
    std::vector<WalkStep> steps{test::takeStep(*walker)};
    EXPECT_FALSE(walker->start("/"));
    EXPECT_FALSE(walker->failed());
    EXPECT_EQ(walker->path(), root.path() + "/only");
    std::vector<WalkStep> rest = test::walkToEnd(*walker);
    steps.insert(steps.end(), rest.begin(), rest.end());
    std::vector<WalkStep> expected = {
        step(true, STEP_DIRECTORY | STEP_FIRST, "/only", "only", 0),
        step(true, STEP_FILE | STEP_FIRST, "/only/inner", "inner", 1),
        step(true, STEP_DIR_DONE, "/only", "only", 1),
        step(true, STEP_DIR_DONE, "", "", 0),
        step(false, STEP_END, "", "", 0),
    };
    EXPECT_EQ(steps, expected);
}

TEST_F(TreeWalkerTest, NextWhileIdleKeepsTheLastFlags) {
    test::buildTree(root.path(), {"f"});
    walk(root.path() + "/");
    EXPECT_FALSE(walker->next());
    EXPECT_EQ(walker->currentName(), nullptr);
    EXPECT_EQ(walker->stepFlags(), STEP_END);
    walker->close();
    EXPECT_FALSE(walker->next());
    EXPECT_EQ(walker->stepFlags(), 0u);
    // The idle walker starts again and walks the same tree.
    std::vector<WalkStep> again = walk(root.path() + "/");
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0], step(true, STEP_FILE | STEP_FIRST, "/f", "f", 0));
}

// A chain root/d/d/.../d of `levels` directories, the deepest one empty.
void buildChain(const std::string& root, int levels) {
    std::string path = root;
    for (int i = 0; i < levels; ++i) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    }
}

TEST_F(TreeWalkerTest, LevelLimitEndsTheWalkWithCode2) {
    struct Case {
        int directories;
        int32_t code;
    };
    for (Case c : {Case{WALK_MAX_LEVELS - 1, 0}, Case{WALK_MAX_LEVELS, WALK_TOO_DEEP}}) {
        SCOPED_TRACE(c.directories);
        test::TempDir tree;
        buildChain(tree.path(), c.directories);
        int before = test::openDescriptorCount();
        ASSERT_TRUE(walker->start((tree.path() + "/").c_str()));
        std::vector<WalkStep> steps = test::walkToEnd(*walker);
        int32_t code = -1;
        walker->failed(&code);
        EXPECT_EQ(code, c.code);
        const WalkStep& lastReport = steps[steps.size() - 2];
        if (c.code == 0) {
            // Every directory reported, the deepest one listed (empty) at level 149.
            EXPECT_EQ(steps.back().flags, STEP_END);
            EXPECT_EQ(steps.size(), static_cast<size_t>(2 * c.directories + 2));
            EXPECT_EQ(steps[c.directories].flags, 0u);
            EXPECT_EQ(steps[c.directories].depth, WALK_MAX_LEVELS - 1);
        } else {
            // The directory at level 149 is reported; entering it would need a 151st level.
            EXPECT_EQ(steps.size(), static_cast<size_t>(c.directories + 1));
            EXPECT_EQ(lastReport.flags, STEP_DIRECTORY | STEP_FIRST);
            EXPECT_EQ(lastReport.depth, WALK_MAX_LEVELS - 1);
            EXPECT_FALSE(walker->next()) << "a failed walk stays ended";
        }
        walker->close();
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
}

// A directory below `root` whose path has exactly `length` characters, made of a chain of
// directories with long names.
std::string makeDirectoryOfLength(const std::string& root, size_t length) {
    std::string path = root;
    while (path.size() < length) {
        size_t remaining = length - path.size();
        size_t name = remaining - 1;
        if (name > 200) name = std::min<size_t>(200, remaining - 3);
        path += "/" + std::string(name, 'n');
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path.size();
    }
    return path;
}

// Creates `name` in `directory` through a descriptor, since the full path may be too long for
// the kernel; the destructor removes it the same way.
class FileInDirectory {
public:
    FileInDirectory(const std::string& directory, const std::string& name) : name_(name) {
        dir_ = open(directory.c_str(), O_DIRECTORY | O_RDONLY);
        int fd = openat(dir_, name.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        close(fd);
    }
    ~FileInDirectory() {
        unlinkat(dir_, name_.c_str(), 0);
        close(dir_);
    }

private:
    std::string name_;
    int dir_;
};

// Past the system's path limit the entry is reported as too long and skipped, and the walk goes
// on with the entry's siblings: one listed after it is still reported, and the walk ends
// normally.
TEST_F(TreeWalkerTest, EntryPastThePathLimitIsSkippedAndTheWalkGoesOn) {
    struct Case {
        size_t directoryLength;  // of the deepest directory
        size_t fileName;         // length of the one file in it, 0 for none
        bool skipsFile;          // the file's path is one too long
        bool skipsDirectory;     // no room for "/*" to enter the deepest directory
    };
    const size_t most = MAX_PATH - 1;
    const Case cases[] = {
        {most - 2, 0, false, false},  // "dir/*" just fits: an empty listing
        {most - 2, 1, false, false},  // "dir/f" just fits: the file is reported
        {most - 2, 2, true, false},
        {most - 1, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directoryLength);
        SCOPED_TRACE(c.fileName);
        test::TempDir tree;
        std::string deepest = makeDirectoryOfLength(tree.path(), c.directoryLength);
        std::unique_ptr<FileInDirectory> file, sibling;
        if (c.fileName) file = std::make_unique<FileInDirectory>(deepest, std::string(c.fileName, 'f'));
        // A sibling short enough to fit beside the skipped entry: of the file, a file "g"; of
        // the directory, a directory its parent lists after it.
        if (c.skipsFile) sibling = std::make_unique<FileInDirectory>(deepest, "g");
        std::string parent = deepest.substr(0, deepest.rfind('/'));
        std::string after = c.skipsDirectory ? test::directoryListedAfter(
                                                   parent, deepest.substr(parent.size() + 1), "s")
                                             : "";
        int before = test::openDescriptorCount();

        ASSERT_TRUE(walker->start((tree.path() + "/").c_str()));
        std::vector<WalkStep> steps = test::walkToEnd(*walker);
        int32_t code = -1;
        walker->failed(&code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(steps.back().flags, static_cast<uint32_t>(STEP_END));
        std::string skipped = c.skipsFile ? deepest + "/ff" : c.skipsDirectory ? deepest : "";
        size_t skipAt = steps.size(), siblingAt = steps.size();
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].flags & STEP_TOO_LONG) {
                EXPECT_EQ(skipAt, steps.size()) << "one entry is skipped";
                skipAt = i;
                EXPECT_EQ(steps[i].path, skipped);
                EXPECT_EQ((steps[i].flags & STEP_SKIPPED_DIRECTORY) != 0, c.skipsDirectory);
            }
            if (steps[i].path == deepest + "/g" ||
                (!after.empty() && steps[i].path == parent + "/" + after)) {
                siblingAt = i;
            }
            EXPECT_LE(steps[i].path.size(), c.skipsFile && i == skipAt ? most + 1 : most);
        }
        EXPECT_EQ(skipAt == steps.size(), skipped.empty());
        if (!after.empty()) {
            EXPECT_GT(siblingAt, skipAt) << "the sibling listed later is reported";
        }
        if (c.skipsFile) {
            EXPECT_LT(siblingAt, steps.size()) << "the file beside it is reported";
        }
        walker->close();
        EXPECT_EQ(test::openDescriptorCount(), before);
    }
}

// A chain a/b/c/d/e with one file in each directory.
void buildFiveLevels(const std::string& root) {
    test::buildTree(root, {"a/f", "a/b/f", "a/b/c/f", "a/b/c/d/f", "a/b/c/d/e/f"});
}

// Walks until the report of `path`.
void walkUntil(TreeWalker& walker, const std::string& path) {
    while (walker.next()) {
        if (walker.path() == path) return;
    }
    ADD_FAILURE() << "never reported: " << path;
}

TEST_F(TreeWalkerTest, CloseEndsEveryOpenSearchOnce) {
    buildFiveLevels(root.path());
    int before = test::openDescriptorCount();
    ASSERT_TRUE(walker->start((root.path() + "/").c_str()));
    walkUntil(*walker, root.path() + "/a/b/c/d/e/f");
    EXPECT_EQ(walker->currentDepth(), 5);
    walker->close();
    EXPECT_EQ(test::openDescriptorCount(), before);
    EXPECT_TRUE(walker->idle());
    EXPECT_EQ(walker->stepFlags(), 0u);
    walker->close();  // a second close finds nothing open
    EXPECT_EQ(test::openDescriptorCount(), before);

    // Destroying a walker in the middle of a walk closes its searches too.
    ASSERT_TRUE(walker->start((root.path() + "/").c_str()));
    walkUntil(*walker, root.path() + "/a/b/c/f");
    walker.reset();
    EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST_F(TreeWalkerTest, ReadFailureEndsTheWalkWithCode3) {
    buildFiveLevels(root.path());
    test::buildTree(root.path(), {"a/b/c/g"});
    int before = test::openDescriptorCount();
    // Every read of the listings below a/b/c after their first entry.
    files.addRule(FaultRule(Operation::ListingNext)
                      .forPath("/a/b/c/d/")
                      .onCall(2)
                      .andLater()
                      .countingEachObject()
                      .failingWith(ERROR_READ_FAULT));
    ASSERT_TRUE(walker->start((root.path() + "/").c_str()));
    std::vector<WalkStep> steps = test::walkToEnd(*walker);
    int32_t code = 0;
    EXPECT_TRUE(walker->failed(&code));
    EXPECT_EQ(code, WALK_READ_FAILED);
    EXPECT_EQ(steps.back().name, "(null)");
    EXPECT_FALSE(walker->next()) << "a failed walk stays ended";
    // The failing level's search is closed at once, those of the levels above stay open.
    int32_t failing = walker->currentDepth();
    EXPECT_GE(failing, 2);
    EXPECT_FALSE(walker->searchOpen(failing));
    for (int32_t level = 0; level < failing; ++level) {
        EXPECT_TRUE(walker->searchOpen(level)) << level;
    }
    walker->close();
    EXPECT_EQ(test::openDescriptorCount(), before);

    // After close() the walker is idle and walks again from scratch.
    files.clearRules();
    ASSERT_TRUE(walker->start((root.path() + "/").c_str()));
    std::vector<WalkStep> again = test::walkToEnd(*walker);
    EXPECT_FALSE(walker->failed());
    EXPECT_EQ(again.back().flags, STEP_END);
    EXPECT_EQ(again.size(), 18u);  // 6 files, 5 directories, 5 listing ends, level 0's end, END
}

}  // namespace
