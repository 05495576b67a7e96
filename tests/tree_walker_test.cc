// What the tree walker decides before it touches the file system: how a start pattern is taken
// apart, the path-length limit, and the idle walker. Runs on every platform.
#include "walk/tree_walker.h"

#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <memory>
#include <string>

#include "support/memory_file_system.h"
#include "support/test_support.h"

namespace {

const char SEP = platform::APPENDED_SEPARATOR;
const bool WIN = platform::DRIVE_COLON_RULES;

struct PatternCase {
    std::string pattern;
    std::string path;      // what start() leaves in path
    size_t nameOffset;     // where the name part begins
    uint32_t keepRootName;
};

TEST(TreeWalkerStart, TakesThePatternApart) {
    const PatternCase cases[] = {
        {"dir/", "dir/*", 4, 0},
        {"a/b*", "a/b*", 2, 0},
        {"name", "name", 0, 0},
        {"", "", 0, 0},
        {".", ".", 0, 1},
        {"..", "..", 0, 1},
        {"...", "...", 0, 0},
        {"x/.", "x/.", 2, 0},
        {"./", "./*", 2, 0},
        // '\' and ':' separate only where the platform says so.
        {"dir\\", WIN ? "dir\\*" : "dir\\", WIN ? 4u : 0u, 0},
        {"C:", "C:", WIN ? 2u : 0u, 0},
        {"C:x", "C:x", WIN ? 2u : 0u, 0},
        {"C:.", "C:.", WIN ? 2u : 0u, WIN ? 1u : 0u},
        {"C:\\..", "C:\\..", WIN ? 3u : 0u, 0},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto walker = std::make_unique<TreeWalker>();
        ASSERT_TRUE(walker->start(c.pattern.c_str()));
        EXPECT_EQ(walker->path(), c.path);
        EXPECT_EQ(walker->nameOffset(), static_cast<int32_t>(c.nameOffset));
        EXPECT_EQ(walker->keepsRootName(), c.keepRootName != 0);
        EXPECT_FALSE(walker->idle());
        EXPECT_FALSE(walker->failed());
    }
}

// A walker over a file system that takes paths up to MAX_PATH - 1 bytes, the limit these cases
// are written for on either system.
std::unique_ptr<TreeWalker> limitedWalker() {
    static test::MemoryFileSystem files;
    return std::make_unique<TreeWalker>(files);
}

TEST(TreeWalkerStart, PatternMustLeaveRoomForTheNul) {
    const size_t most = MAX_PATH - 1;
    struct Case {
        std::string pattern;
        bool accepted;
    };
    const Case cases[] = {
        {std::string(most, 'a'), true},
        {std::string(MAX_PATH, 'a'), false},
        {std::string(most - 1, 'a') + SEP, false},  // no room for the '*'
        {std::string(most - 2, 'a') + SEP, true},   // the '*' is the last character that fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.size());
        auto walker = limitedWalker();
        EXPECT_EQ(walker->start(c.pattern.c_str()), c.accepted);
        int32_t code = -1;
        EXPECT_EQ(walker->failed(&code), !c.accepted);
        EXPECT_EQ(code, c.accepted ? 0 : WALK_PATH_TOO_LONG);
        if (c.accepted) {
            EXPECT_EQ(strlen(walker->path()), most);
        } else {
            EXPECT_TRUE(walker->idle()) << "a refused start leaves the walker idle";
            EXPECT_FALSE(walker->next());
        }
    }
}

TEST(TreeWalkerStart, RefusedWhileAWalkIsInProgress) {
    auto walker = limitedWalker();
    ASSERT_TRUE(walker->start("first/"));
    EXPECT_FALSE(walker->start("second/"));
    EXPECT_EQ(walker->path(), std::string("first/*"));
    EXPECT_FALSE(walker->failed());
    walker->close();
    EXPECT_TRUE(walker->start("second/"));
}

TEST(TreeWalkerStart, FailureStaysKnownUntilTheNextStart) {
    auto walker = limitedWalker();
    std::string tooLong(MAX_PATH, 'a');
    EXPECT_FALSE(walker->start(tooLong.c_str()));
    walker->close();
    EXPECT_TRUE(walker->failed());
    EXPECT_TRUE(walker->start("x"));
    int32_t code = -1;
    EXPECT_FALSE(walker->failed(&code));
    EXPECT_EQ(code, 0);
}

TEST(TreeWalkerIdle, NextOnAnIdleWalkerReportsNothing) {
    auto walker = std::make_unique<TreeWalker>();
    EXPECT_FALSE(walker->next());
    EXPECT_EQ(walker->currentName(), nullptr);
    EXPECT_EQ(walker->stepFlags(), 0u);
    EXPECT_FALSE(walker->failed());

    // A walk that reported an entry and was closed leaves no stale report behind.
    test::TempDir dir;
    test::writeFile(dir / "f", "");
    ASSERT_TRUE(walker->start((dir.path() + SEP).c_str()));
    ASSERT_TRUE(walker->next());
    ASSERT_STREQ(walker->currentName(), "f");
    walker->close();
    EXPECT_FALSE(walker->next());
    EXPECT_EQ(walker->currentName(), nullptr);
    EXPECT_EQ(walker->stepFlags(), 0u);
    EXPECT_FALSE(walker->failed());
}

// The path keeps its last place for the NUL, whatever part of it start() writes.
TEST(TreeWalkerAppend, KeepsTheLastPlaceForTheNul) {
    struct Case {
        size_t from;  // how much of the path stands before the text
        std::string text;
        bool fits;
    };
    const size_t most = MAX_PATH - 1;
    const Case cases[] = {
        {most - 2, "ab", true},
        {most - 2, "abc", false},
        {most, "", true},
        {most - 1, std::string(1, SEP), false},  // the separator fits, the '*' after it does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SCOPED_TRACE(c.text);
        auto walker = limitedWalker();
        std::string pattern = std::string(c.from, 'a') + c.text;
        EXPECT_EQ(walker->start(pattern.c_str()), c.fits);
        int32_t code = -1;
        walker->failed(&code);
        EXPECT_EQ(code, c.fits ? 0 : WALK_PATH_TOO_LONG);
        if (c.fits) {
            EXPECT_EQ(strlen(walker->path()), c.from + c.text.size());
        }
    }
}

}  // namespace
