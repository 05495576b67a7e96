// processTree on real trees, with clean (/C) as the operation: a directory holding a dump file
// that is only the signature line is cleaned without a line of its own beyond the echo, one
// without a dump file fails with 3215. That makes which directories fail a matter of the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/run_context.h"
#include "dump/dump_format.h"
#include "support/current_directory.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "support/tree_builder.h"
#include "support/walk_steps.h"

namespace {

const char UNABLE[] = "- unable to find or open dump file";
const char NO_DUMP_ERROR[] = "- error 3215";

// The line of a failed walk, which names the directory where it stopped when one is known.
std::string walkErrorLine(int code, const std::string& stoppedIn = "") {
    std::string line = "- error " + std::to_string(code) + " is encountered in directory traversing";
    return stoppedIn.empty() ? line : line + " at : " + stoppedIn;
}

// Console lines of a run split into one block per processDirectory call (its echo line and the
// lines after it) and the closing lines of processTree.
struct TreeOutput {
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::string> closing;
};

bool isClosingLine(const std::string& line) {
    return line.rfind("- errors detected in ", 0) == 0 ||
           line.find(" is encountered in directory traversing") != std::string::npos;
}

TreeOutput splitOutput(const std::string& text) {
    TreeOutput out;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        std::string line = text.substr(begin, end - begin);
        begin = end == std::string::npos ? text.size() : end + 1;
        if (isClosingLine(line)) {
            out.closing.push_back(line);
        } else if (line.rfind("- ", 0) == 0 || line.rfind("access denied: ", 0) == 0) {
            if (out.blocks.empty()) out.blocks.emplace_back();
            out.blocks.back().push_back(line);
        } else {
            out.blocks.push_back({line});
        }
    }
    return out;
}

// Every directory's block comes after its parent's; the blocks, in any such order, are `expected`.
void expectBlocksParentsFirst(TreeOutput out, std::vector<std::vector<std::string>> expected) {
    for (size_t i = 1; i < out.blocks.size(); ++i) {
        const std::string& echo = out.blocks[i].front();
        std::string parent = echo.substr(0, echo.rfind('/'));
        auto found = std::find_if(out.blocks.begin(), out.blocks.begin() + static_cast<long>(i),
                                  [&](const std::vector<std::string>& b) {
                                      return b.front() == parent || b.front() == parent + "/";
                                  });
        EXPECT_NE(found, out.blocks.begin() + static_cast<long>(i)) << "parent after " << echo;
    }
    std::sort(out.blocks.begin(), out.blocks.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out.blocks, expected);
}

class TreeDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::systemFileSystem().createLog((captureDir / "console").c_str(), &capture);
        ASSERT_NE(capture, nullptr);
        context->console().attachPrimary(capture.get());
    }
    void TearDown() override {
        context->console().detachPrimary();
        capture.reset();
    }

    // Runs processTree with clean as the operation; returns its result.
    int32_t cleanTree(const std::string& argument, ModeFlags extra = 0) {
        return context->trees().processTree(argument.c_str(), MODE_CLEAN | extra);
    }

    // Everything written to the console so far, with CR LF read as LF.
    std::string console() {
        context->console().flush();
        std::string raw = test::readFile(captureDir / "console");
        std::string text;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
            text += raw[i];
        }
        return text;
    }

    // Puts a dump file holding only the signature line into each directory (relative to root).
    void addDumps(const std::vector<std::string>& directories) {
        for (const std::string& dir : directories) {
            std::string path = (dir.empty() ? root.path() : root / dir) + "/" + DUMP_FILE_NAME;
            test::writeFile(path, std::string(DUMP_SIGNATURE) + "\r\n");
        }
    }

    test::TempDir root;
    test::TempDir captureDir;
    std::unique_ptr<platform::WritableFile> capture;
    test::FaultyFileSystem files{platform::systemFileSystem()};
    std::unique_ptr<RunContext> context = std::make_unique<RunContext>(files);
};

TEST_F(TreeDriverTest, ArgumentForms) {
    test::buildTree(root.path(), {"files/one", "files/two", "tree/sub/", "C:/sub/"});
    addDumps({"files", "tree", "tree/sub", "C:", "C:/sub"});
    const std::string r = root.path();
    // An argument of exactly `length` characters, below the temporary root.
    auto ofLength = [&](size_t length, const char* last) {
        std::string tail(last);
        return r + "/" + std::string(length - r.size() - 1 - tail.size(), 'a') + tail;
    };
    struct Case {
        std::string argument;
        std::string output;
        int32_t result;
        uint32_t traversalErrors;
        std::string currentDirectory;  // where the case runs ("" for anywhere)
    };
    // The walk stops at its root.
    auto walkTooLong = [](const std::string& argument) { return walkErrorLine(5001, argument) + "\n"; };
    const Case cases[] = {
        // The empty argument is the current directory, as it is without /S.
        {"", "\n./sub\n", 0, 0, r + "/tree"},
        // Only files below: the argument's own directory is the only one processed.
        {r + "/files", r + "/files\n", 0, 0, ""},
        // A trailing separator is kept, and no second one is added for the walk.
        {r + "/tree/", r + "/tree/\n" + r + "/tree/sub\n", 0, 0, ""},
        {r + "/tree", r + "/tree\n" + r + "/tree/sub\n", 0, 0, ""},
        // Without drives a final ':' is part of the name.
        {r + "/C:", r + "/C:\n" + r + "/C:/sub\n", 0, 0, ""},
        // Too long to hold: reported as the directory operation reports it, nothing written.
        {ofLength(MAX_PATH, ""), ofLength(MAX_PATH, "") + "\n- error 3201\n", 1, 0, ""},
        // Processed (and refused there), and no room for the walk's separator.
        {ofLength(MAX_PATH - 1, ""),
         ofLength(MAX_PATH - 1, "") + "\n- error 3202\n" + walkTooLong(ofLength(MAX_PATH - 1, "")),
         1, 1, ""},
        // The separator fits, the walker's '*' does not.
        {ofLength(MAX_PATH - 2, ""),
         ofLength(MAX_PATH - 2, "") + "\n- error 3204\n" + walkTooLong(ofLength(MAX_PATH - 2, "")),
         1, 1, ""},
        {ofLength(MAX_PATH - 1, "/"),
         ofLength(MAX_PATH - 1, "/") + "\n- error 3204\n" + walkTooLong(ofLength(MAX_PATH - 1, "/")),
         1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.size());
        SCOPED_TRACE(c.argument.substr(0, 80));
        std::unique_ptr<test::ScopedCurrentDirectory> cwd;
        if (!c.currentDirectory.empty()) {
            cwd = std::make_unique<test::ScopedCurrentDirectory>(c.currentDirectory);
        }
        context = std::make_unique<RunContext>(files);
        context->console().attachPrimary(capture.get());
        std::string before = console();
        EXPECT_EQ(cleanTree(c.argument), c.result);
        EXPECT_EQ(console().substr(before.size()), c.output);
        EXPECT_EQ(context->totals().traversalErrors, c.traversalErrors);
        // The dumps were deleted: put them back for the next case.
        addDumps({"files", "tree", "tree/sub", "C:", "C:/sub"});
    }
}

TEST_F(TreeDriverTest, ParentsComeFirstAndFailedDirectoriesAreCounted) {
    struct Case {
        std::vector<std::string> dumps;
        uint32_t failed;
    };
    const Case cases[] = {
        {{"", "docs", "docs/empty"}, 1},  // only the unlistable directory has no dump
        {{}, 4},                          // no directory has one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failed);
        test::TempDir tree;
        test::buildTree(tree.path(), {"a.txt", "docs/b.txt", "docs/empty/", "locked/", "z.dat"});
        files.addRule(test::FaultRule(test::Operation::Search)
                          .forPath("/locked/")
                          .failingWith(ERROR_ACCESS_DENIED));
        std::string r = tree.path();
        for (const std::string& d : c.dumps) {
            test::writeFile((d.empty() ? r : r + "/" + d) + "/" + DUMP_FILE_NAME,
                            std::string(DUMP_SIGNATURE) + "\r\n");
        }
        auto block = [&](const std::string& dir) {
            std::string path = dir.empty() ? r : r + "/" + dir;
            bool fails = std::find(c.dumps.begin(), c.dumps.end(), dir) == c.dumps.end();
            std::vector<std::string> lines{path};
            if (fails) lines.insert(lines.end(), {UNABLE, NO_DUMP_ERROR});
            if (dir == "locked") lines.push_back("access denied: " + path + "/*");
            return lines;
        };
        context = std::make_unique<RunContext>(files);
        context->console().attachPrimary(capture.get());
        std::string before = console();
        int descriptors = test::openDescriptorCount();

        EXPECT_EQ(cleanTree(r), 1);
        TreeOutput out = splitOutput(console().substr(before.size()));
        ASSERT_FALSE(out.blocks.empty());
        EXPECT_EQ(out.blocks.front().front(), r) << "the argument's own directory comes first";
        expectBlocksParentsFirst(out, {block(""), block("docs"), block("docs/empty"), block("locked")});
        EXPECT_EQ(out.closing, std::vector<std::string>{"- errors detected in " +
                                                        std::to_string(c.failed) + " directories"});
        EXPECT_EQ(context->totals().traversalErrors, 1u);
        EXPECT_EQ(context->totals().cleanDirErrors, c.failed);
        EXPECT_EQ(context->totals().dumpFilesDeleted, 4 - c.failed);
        EXPECT_EQ(test::openDescriptorCount(), descriptors);
        files.clearRules();
    }
}

TEST_F(TreeDriverTest, ArgumentThatCannotBeListed) {
    std::string missing = root / "missing";
    EXPECT_EQ(cleanTree(missing), 1);
    EXPECT_EQ(console(), missing + "\n" + UNABLE + "\n" + NO_DUMP_ERROR +
                             "\n- errors detected in 1 directories\n" + walkErrorLine(5004) + "\n");
    EXPECT_EQ(context->totals().traversalErrors, 1u);
}

TEST_F(TreeDriverTest, HiddenDirectoriesAreWalkedAndLinksNeverFollowed) {
    test::buildTree(root.path(), {".hidden/", "sub/"});
    ASSERT_EQ(symlink("/", (root / "to-root").c_str()), 0);
    ASSERT_EQ(symlink("..", (root / "sub/up").c_str()), 0);
    ASSERT_EQ(symlink(root.path().c_str(), (root / "sub/start").c_str()), 0);
    addDumps({"", ".hidden", "sub"});
    EXPECT_EQ(cleanTree(root.path()), 0);
    TreeOutput out = splitOutput(console());
    expectBlocksParentsFirst(out, {{root.path()}, {root / ".hidden"}, {root / "sub"}});
    EXPECT_TRUE(out.closing.empty());
    EXPECT_EQ(context->totals().traversalErrors, 0u);
}

// A chain of `levels` directories d/d/... below root; root and each of them hold a dump.
void buildChainWithDumps(const std::string& root, int levels) {
    std::string path = root;
    for (int i = 0; i <= levels; ++i) {
        if (i > 0) path += "/d";
        mkdir(path.c_str(), 0755);
        test::writeFile(path + "/" + DUMP_FILE_NAME, std::string(DUMP_SIGNATURE) + "\r\n");
    }
}

TEST_F(TreeDriverTest, FailedWalkEndsWithItsErrorLine) {
    // Too deep: the directories at levels 0 to 149 are processed, then the walk stops.
    buildChainWithDumps(root.path(), WALK_MAX_LEVELS + 5);
    EXPECT_EQ(cleanTree(root.path() + "/"), 1);
    TreeOutput deep = splitOutput(console());
    EXPECT_EQ(deep.blocks.size(), static_cast<size_t>(1 + WALK_MAX_LEVELS));
    // It stops at the directory of level 149, which it cannot enter.
    std::string deepest = root.path();
    for (int level = 0; level < WALK_MAX_LEVELS; ++level) deepest += "/d";
    EXPECT_EQ(deep.closing, std::vector<std::string>{walkErrorLine(5002, deepest)});
    EXPECT_EQ(context->totals().traversalErrors, 1u);
}

TEST_F(TreeDriverTest, ReadFailureEndsTheWalk) {
    test::buildTree(root.path(), {"a/b/c/", "a/b/f1", "a/b/f2"});
    addDumps({"", "a", "a/b", "a/b/c"});
    // Every read of the listings below a/b after their first entry.
    files.addRule(test::FaultRule(test::Operation::ListingNext)
                      .forPath("/a/b/c/")
                      .onCall(2)
                      .andLater()
                      .countingEachObject()
                      .failingWith(ERROR_READ_FAULT));
    int descriptors = test::openDescriptorCount();
    EXPECT_EQ(cleanTree(root.path()), 1);
    TreeOutput out = splitOutput(console());
    // The first listing read after its first entry is that of a/b/c, entered as soon as a/b
    // reported it.
    EXPECT_EQ(out.closing, std::vector<std::string>{walkErrorLine(5003, root / "a/b/c")});
    EXPECT_EQ(context->totals().traversalErrors, 1u);
    EXPECT_EQ(test::openDescriptorCount(), descriptors) << "every search of the walk is closed";
}

TEST_F(TreeDriverTest, DirectoryTooLongToEnterIsReportedAndSkipped) {
    // The deepest directory's path leaves room for '/' but not for the '*' of its listing.
    std::string path = root.path();
    while (path.size() < static_cast<size_t>(MAX_PATH - 2)) {
        size_t remaining = MAX_PATH - 2 - path.size();
        size_t name = remaining - 1 > 200 ? std::min<size_t>(200, remaining - 3) : remaining - 1;
        path += "/" + std::string(name, 'n');
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    EXPECT_EQ(cleanTree(root.path()), 1);
    TreeOutput out = splitOutput(console());
    // Every directory fails (no dumps); the deepest fails after its echo line (3204), and the
    // walk, which cannot enter it, says so before the count of failed directories.
    ASSERT_EQ(out.closing.size(), 2u);
    EXPECT_EQ(out.closing.front(), walkErrorLine(5001, path));
    EXPECT_EQ(out.closing.back().rfind("- errors detected in ", 0), 0u);
    EXPECT_EQ(out.blocks.back().front(), path);
    EXPECT_EQ(context->totals().traversalErrors, 1u);
}

}  // namespace
