// GetFileAttributes / SetFileAttributes and ReplaceFileA on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/posix/text.h"
#include "platform/win32.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {

// lstat gives a link's own mode, not its target's. The mask drops the file type and keeps the
// permission, set-id and sticky bits; an entry that cannot be read gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::u16string wide(const std::string& bytes) {
    return posix::wideFromBytes(bytes.data(), bytes.size());
}

// Serves as both the user id and the group id.
constexpr uid_t NOBODY = 65534;

}  // namespace

TEST(PlatformAttributes, GetReportsTheEntryItselfAsItsFindDataDoes) {
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    test::writeFile(dir / ".hidden", "x");
    test::writeFile(dir / "locked", "x");
    // Without the owner's write bit the file must report FILE_ATTRIBUTE_READONLY.
    chmod((dir / "locked").c_str(), 0444);
    test::makeDirectory(dir / "sub");
    ASSERT_EQ(symlink("sub", (dir / "link").c_str()), 0);
    struct Case {
        const char* name;
        DWORD attributes;
    };
    const Case cases[] = {
        {"file", FILE_ATTRIBUTE_ARCHIVE},
        {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"locked", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"sub", FILE_ATTRIBUTE_DIRECTORY},
        {"link", FILE_ATTRIBUTE_REPARSE_POINT},  // never the directory it names
    };
    // The narrow call, the wide call and the find data must all agree on each entry. A full name
    // without wildcards makes the search return just that entry.
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileAttributesA((dir / c.name).c_str()), c.attributes) << c.name;
        EXPECT_EQ(GetFileAttributesW(wide(dir / c.name).c_str()), c.attributes) << c.name;
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA((dir / c.name).c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.name;
        FindClose(search);
    }
    // A missing last component and a missing parent directory give different errors. Each error is
    // read right after its call, before another call can change it.
    EXPECT_EQ(GetFileAttributesA((dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA((dir / "none/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A lone E9 byte starts a UTF-8 sequence that never completes. The file is found through the
    // wide call only if the conversion back yields that same byte.
    std::string latin1 = dir / "caf\xE9";  // not UTF-8: the wide form keeps its bytes
    test::writeFile(latin1, "");
    EXPECT_EQ(GetFileAttributesW(wide(latin1).c_str()), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(PlatformAttributes, SetChangesOnlyTheOwnersWritePermission) {
    test::TempDir dir;
    std::string file = dir / "f";
    test::writeFile(file, "x");
    chmod(file.c_str(), 0664);
    // READONLY clears just the owner's write bit, 0664 to 0464, and leaves the group's. HIDDEN is
    // accepted but has no effect, as the next read of the attributes shows.
    EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(modeOf(file), 0464u);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // NORMAL does not contain READONLY, so the owner's write bit comes back: 0464 to 0664.
    EXPECT_TRUE(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(modeOf(file), 0664u);
    test::makeDirectory(dir / "d");
    chmod((dir / "d").c_str(), 0755);
    EXPECT_TRUE(SetFileAttributesA((dir / "d").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(modeOf(dir / "d"), 0555u);

    // A link is left alone, and so is what it names.
    ASSERT_EQ(symlink("f", (dir / "link").c_str()), 0);
    // The call succeeds on a link without changing anything, so a caller sees no error there.
    EXPECT_TRUE(SetFileAttributesA((dir / "link").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(modeOf(file), 0664u);
    EXPECT_FALSE(SetFileAttributesA((dir / "none").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformAttributes, SetIsDeniedToAProcessThatDoesNotOwnTheFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    test::TempDir dir;
    // The other user must be able to get through the directory, so that a refusal comes from who
    // owns the file and not from the path.
    chmod(dir.path().c_str(), 0755);
    std::string theirs = dir / "theirs";
    std::string mine = dir / "mine";
    test::writeFile(theirs, "x");
    test::writeFile(mine, "x");
    chmod(theirs.c_str(), 0644);
    chmod(mine.c_str(), 0644);
    ASSERT_EQ(chown(mine.c_str(), NOBODY, NOBODY), 0);
    // Giving up root cannot be undone, so it happens in a child, whose status is what the lambda
    // returns. A 10 means the switch of user failed; 1 to 3 name the check that failed.
    int status = test::exitStatusInChild([&] {
        // The group goes first, because after setuid the process may no longer change it.
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) return 10;
        if (SetFileAttributesA(theirs.c_str(), FILE_ATTRIBUTE_READONLY)) return 1;
        if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
        return SetFileAttributesA(mine.c_str(), FILE_ATTRIBUTE_READONLY) ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(modeOf(theirs), 0644u);
    EXPECT_EQ(modeOf(mine), 0444u);
}

TEST(PlatformAttributes, ReplaceKeepsTheReplacedFilesOwnerAndModeNoWiderThanTheNewOnes) {
    test::TempDir dir;
    std::string replaced = dir / "qelvor.shd";
    std::string replacement = dir / "qelvor.shd.new";
    test::writeFile(replaced, "old");
    test::writeFile(replacement, "new");
    chmod(replaced.c_str(), 0640);
    chmod(replacement.c_str(), 0664);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(replaced.c_str(), 1234, 2345), 0);
    }
    EXPECT_TRUE(ReplaceFileA(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(test::readFile(replaced), "new");
    EXPECT_FALSE(test::fileExists(replacement));
    EXPECT_EQ(modeOf(replaced), 0640u);
    if (root) {
        struct stat st {};
        lstat(replaced.c_str(), &st);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }

    // A replacement its creator made narrower stays so: the mode is never widened.
    test::writeFile(replacement, "narrow");
    chmod(replacement.c_str(), 0600);
    EXPECT_TRUE(ReplaceFileA(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(modeOf(replaced), 0600u);

    // Nothing to replace: the caller is told, and the replacement stays where it is.
    test::writeFile(replacement, "first");
    EXPECT_FALSE(ReplaceFileA((dir / "none").c_str(), replacement.c_str(), nullptr, 0, nullptr,
                              nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(test::readFile(replacement), "first");
}

TEST(PlatformAttributes, ReplaceNeverFollowsALinkUnderEitherName) {
    test::TempDir dir;
    test::writeFile(dir / "target", "target");
    chmod((dir / "target").c_str(), 0600);
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    test::writeFile(dir / "new", "new");
    // If the target's mode were taken through the link, the result would have 0600. The 0644
    // checked below shows that the new file kept its own mode.
    chmod((dir / "new").c_str(), 0644);
    EXPECT_TRUE(ReplaceFileA((dir / "link").c_str(), (dir / "new").c_str(), nullptr, 0, nullptr,
                             nullptr));
    EXPECT_EQ(test::readFile(dir / "link"), "new");  // the link itself was replaced
    EXPECT_EQ(modeOf(dir / "link"), 0644u);
    EXPECT_EQ(test::readFile(dir / "target"), "target");
    EXPECT_EQ(modeOf(dir / "target"), 0600u);

    ASSERT_EQ(symlink("target", (dir / "link2").c_str()), 0);
    // By now "link" is a regular file with mode 0644 and the replacement is the link. Applying
    // that mode through link2 would change the target from 0600.
    EXPECT_TRUE(ReplaceFileA((dir / "link").c_str(), (dir / "link2").c_str(), nullptr, 0, nullptr,
                             nullptr));
    struct stat st {};
    lstat((dir / "link").c_str(), &st);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the replacement link was moved, not its target
    EXPECT_EQ(modeOf(dir / "target"), 0600u);
}
