// FindFirstFileA / FindNextFileA / FindClose on real directories: wildcards against literal
// names, the dot entries, the error codes, reparse tags and names that only POSIX allows.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/text.h"
#include "platform/win32.h"
#include "support/child_process.h"
#include "support/current_directory.h"
#include "support/test_support.h"

namespace {

struct Listing {
    bool opened = false;
    DWORD error = 0;                  // GetLastError after a failed FindFirstFileA
    std::vector<std::string> names;   // in the order returned
    std::vector<WIN32_FIND_DATAA> data;
};

// The listing of `pattern`: FindFirstFileA's, or FindFirstFileExA's with `operation`.
Listing list(const std::string& pattern, FINDEX_SEARCH_OPS operation = FindExSearchNameMatch) {
    Listing result;
    WIN32_FIND_DATAA data;
    HANDLE search = operation == FindExSearchNameMatch
                        ? FindFirstFileA(pattern.c_str(), &data)
                        : FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &data, operation,
                                           nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        result.error = GetLastError();
        return result;
    }
    result.opened = true;
    do {
        result.names.push_back(data.cFileName);
        result.data.push_back(data);
    } while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES) << pattern;
    EXPECT_TRUE(FindClose(search));
    return result;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class FindTest : public ::testing::Test {
protected:
    void make(const std::vector<std::string>& names) {
        for (const std::string& name : names) test::writeFile(dir / name, "x");
    }
    test::TempDir dir;
};

TEST_F(FindTest, WildcardsMatchStarAndQuestionMarkOnlyAndCaseSensitively) {
    make({"a.txt", "ab.txt", "b.TXT", "x[1].log", "x1.log", "back\\slash", "\xc3\xa9"});
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"*", {".", "..", "a.txt", "ab.txt", "b.TXT", "x[1].log", "x1.log", "back\\slash",
               "\xc3\xa9"}},
        {"*.txt", {"a.txt", "ab.txt"}},                  // not b.TXT
        {"?.txt", {"a.txt"}},                            // '?' is exactly one character
        {"a*t", {"a.txt", "ab.txt"}},
        {"x[1]*", {"x[1].log"}},                         // '[' is no character class
        {"*\\*", {"back\\slash"}},                       // nor is '\' an escape
        {"?", {".", "\xc3\xa9"}},                        // one character, not one byte
        {"*.TXT", {"b.TXT"}},
    };
    for (const Case& c : cases) {
        Listing got = list(dir / c.pattern);
        ASSERT_TRUE(got.opened) << c.pattern << " error " << got.error;
        EXPECT_EQ(sorted(got.names), sorted(c.expected)) << c.pattern;
    }
}

TEST_F(FindTest, ExistingNameWithWildcardCharactersIsFoundByItsOwnName) {
    make({"a*b", "aXb", "q?", "qq", "[ab]", "a", "*"});
    // A name without wildcards is that entry alone ("[ab]" would match "a" as an fnmatch class).
    EXPECT_EQ(list(dir / "[ab]").names, std::vector<std::string>({"[ab]"}));
    // An existing name that also reads as a pattern comes first; what else it matches follows,
    // so a caller that takes the first entry gets the entry of that name.
    Listing star = list(dir / "a*b");
    ASSERT_TRUE(star.opened);
    EXPECT_EQ(star.names.front(), "a*b");
    EXPECT_EQ(sorted(star.names), sorted({"a*b", "aXb"}));
    EXPECT_EQ(list(dir / "q?").names.front(), "q?");
    // A directory that holds an entry named "*" is still listed whole by "dir/*".
    Listing all = list(dir / "*");
    ASSERT_TRUE(all.opened);
    EXPECT_EQ(all.names.front(), "*");
    EXPECT_EQ(sorted(all.names), sorted({"*", ".", "..", "a*b", "aXb", "q?", "qq", "[ab]", "a"}));
}

TEST_F(FindTest, FailuresSayWhetherTheDirectoryOrTheNameIsMissing) {
    make({"file"});
    struct Case {
        std::string pattern;
        DWORD error;
    } cases[] = {
        {dir / "missing" + "/*", ERROR_PATH_NOT_FOUND},
        {dir / "missing" + "/name", ERROR_PATH_NOT_FOUND},
        {dir / "file" + "/*", ERROR_PATH_NOT_FOUND},     // the directory part is a file
        {dir / "*.none", ERROR_FILE_NOT_FOUND},
        {dir / "nothing", ERROR_FILE_NOT_FOUND},
        {dir.path() + "/", ERROR_FILE_NOT_FOUND},         // an empty last component
    };
    for (const Case& c : cases) {
        for (FINDEX_SEARCH_OPS operation :
             {FindExSearchNameMatch, FindExSearchLimitToDirectories}) {
            Listing got = list(c.pattern, operation);
            EXPECT_FALSE(got.opened) << c.pattern << " " << operation;
            EXPECT_EQ(got.error, c.error) << c.pattern << " " << operation;
        }
    }
}

TEST_F(FindTest, DirectoryPartRules) {
    make({"one.txt"});
    {
        test::ScopedCurrentDirectory here(dir.path());
        EXPECT_EQ(sorted(list("*.txt").names), std::vector<std::string>({"one.txt"}));
        EXPECT_EQ(list("one.txt").names, std::vector<std::string>({"one.txt"}));
    }
    EXPECT_EQ(list("/tmp").names, std::vector<std::string>({"tmp"}));  // "/" then "tmp"
    EXPECT_EQ(list(dir.path() + "//one.txt").names, std::vector<std::string>({"one.txt"}));
}

TEST_F(FindTest, FindDataOfFilesDirectoriesAndLinks) {
    test::writeFile(dir / "data", std::string(1234, 'd'));
    test::makeDirectory(dir / "sub");
    ASSERT_EQ(symlink("sub", (dir / "to-sub").c_str()), 0);
    ASSERT_EQ(symlink("a-target-that-is-not-there", (dir / "dangling").c_str()), 0);

    Listing file = list(dir / "data");
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.data[0].nFileSizeLow, 1234u);
    EXPECT_EQ(file.data[0].dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(file.data[0].dwReserved0, 0u);
    struct stat st {};
    ASSERT_EQ(lstat((dir / "data").c_str(), &st), 0);
    uint64_t ticks = (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                     static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    EXPECT_EQ(file.data[0].ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(ticks));
    EXPECT_EQ(file.data[0].ftLastWriteTime.dwHighDateTime, static_cast<DWORD>(ticks >> 32));

    Listing sub = list(dir / "sub");
    ASSERT_TRUE(sub.opened);
    EXPECT_EQ(sub.data[0].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

    for (const char* link : {"to-sub", "dangling"}) {
        Listing got = list(dir / link);
        ASSERT_TRUE(got.opened) << link;
        // A link is a reparse point and never a directory, whatever it points at.
        EXPECT_EQ(got.data[0].dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
                  FILE_ATTRIBUTE_REPARSE_POINT) << link;
        EXPECT_EQ(got.data[0].dwReserved0, IO_REPARSE_TAG_LX_SYMLINK) << link;
    }
}

TEST_F(FindTest, NamesAreTheDirectorysOwnBytes) {
    const std::vector<std::string> names = {"bad\xff\xfe" "bytes", "10:30.txt", "a\\b", "C:"};
    make(names);
    EXPECT_EQ(sorted(list(dir / "*").names),
              sorted({".", "..", "bad\xff\xfe" "bytes", "10:30.txt", "a\\b", "C:"}));
    for (const std::string& name : names) {
        EXPECT_EQ(list(dir / name).names, std::vector<std::string>({name})) << name;
    }
    EXPECT_EQ(list(dir / "bad??bytes").names, std::vector<std::string>({"bad\xff\xfe" "bytes"}));
}

// A listing keeps the directory part of its entries' paths from one entry to the next: an entry
// whose name is shorter than the one before must still be examined under its own path (a link's
// target is read through it).
TEST_F(FindTest, EntriesOfEveryNameLengthAreReportedWithTheirOwnFacts) {
    std::vector<std::string> names;
    for (size_t length : {1, 40, 2, 120, 3, 60, 1}) {
        std::string name(length, static_cast<char>('a' + names.size()));
        names.push_back(name);
        ASSERT_EQ(symlink(std::string(length * 3, 't').c_str(), (dir / name).c_str()), 0);
        test::writeFile(dir / ("file-" + name), std::string(length, 'x'));
    }
    Listing got = list(dir / "*");
    ASSERT_TRUE(got.opened);
    std::vector<std::string> expected = {".", ".."};
    for (const std::string& name : names) {
        expected.push_back(name);
        expected.push_back("file-" + name);
    }
    EXPECT_EQ(sorted(got.names), sorted(expected));
    for (size_t i = 0; i < got.names.size(); ++i) {
        const std::string& name = got.names[i];
        if (name == "." || name == "..") continue;
        const WIN32_FIND_DATAA& data = got.data[i];
        if (name.compare(0, 5, "file-") == 0) {
            EXPECT_EQ(data.nFileSizeLow, name.size() - 5) << name;
            EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << name;
        } else {
            EXPECT_EQ(data.dwReserved0, IO_REPARSE_TAG_LX_SYMLINK) << name;
            EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << name;
        }
    }
}

TEST_F(FindTest, InvalidHandlesAreRefused) {
    WIN32_FIND_DATAA data;
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace

namespace {

uint64_t ticksOf(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

uint64_t lastWriteOfOpen(const std::string& path, DWORD flags) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           flags, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    return ticksOf(info.ftLastWriteTime);
}

void setModification(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

// The open of the entry a listing is at reports what the listing learned (one examination per
// entry); once the listing moves on, or the layer changes the entry, an open examines it anew.
TEST(PlatformFind, OpenOfTheListedEntryReportsWhatTheListingLearned) {
    test::TempDir dir;
    test::writeFile(dir / "only", "x");
    setModification(dir / "only", 1000000000);
    const uint64_t listedTicks = (1000000000ull + 11644473600ull) * 10000000ull;
    const DWORD entryOpen = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir / "*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    while (std::string(data.cFileName) != "only") ASSERT_TRUE(FindNextFileA(search, &data));
    EXPECT_EQ(ticksOf(data.ftLastWriteTime), listedTicks);
    setModification(dir / "only", 1100000000);  // changed behind the listing's back
    EXPECT_EQ(lastWriteOfOpen(dir / "only", entryOpen), listedTicks);

    // A change through the layer is never hidden.
    HANDLE h = CreateFileA((dir / "only").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, entryOpen, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME later = data.ftLastWriteTime;
    later.dwHighDateTime += 1;
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &later));
    CloseHandle(h);
    EXPECT_EQ(lastWriteOfOpen(dir / "only", entryOpen), ticksOf(later));
    EXPECT_FALSE(FindNextFileA(search, &data) && std::string(data.cFileName) == "only");
    FindClose(search);
    lastWriteOfOpen(dir.path(), entryOpen);  // the open's own facts are now the directory's
    setModification(dir / "only", 1200000000);
    EXPECT_EQ(lastWriteOfOpen(dir / "only", entryOpen),
              (1200000000ull + 11644473600ull) * 10000000ull);
}

TEST(PlatformFind, ListedLinkNeverStandsForItsTarget) {
    test::TempDir dir;
    test::writeFile(dir / "target", "1234567");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir / "link").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    HANDLE h = CreateFileA((dir / "link").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);  // followed
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(info.nFileSizeLow, 7u);
    CloseHandle(h);
    FindClose(search);
}

namespace {

std::vector<std::string> directoriesListed(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileExA((directory + "/*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchLimitToDirectories, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) << data.cFileName;
        names.push_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PlatformFind, ListingOfDirectoriesOnlyLeavesEverythingElseOut) {
    test::TempDir dir;
    test::makeDirectory(dir / "sub");
    test::makeDirectory(dir / ".hidden");
    test::writeFile(dir / "file", "x");
    ASSERT_EQ(symlink("sub", (dir / "link").c_str()), 0);  // a link is never a directory
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(directoriesListed(dir.path()),
              (std::vector<std::string>{".", "..", ".hidden", "sub"}));
    // A name that names an entry is that entry, whatever it is.
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileExA((dir / "file").c_str(), FindExInfoStandard, &data,
                                     FindExSearchLimitToDirectories, nullptr, 0);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "file");
    FindClose(search);
    EXPECT_EQ(FindFirstFileExA((dir / "*").c_str(), FindExInfoBasic, &data,
                               FindExSearchLimitToDirectories, nullptr, 0x100),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

namespace {

FILETIME fileTimeOf(const struct timespec& ts) {
    uint64_t ticks = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000 +
                     static_cast<uint64_t>(ts.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void expectSameFacts(const WIN32_FIND_DATAA& got, const WIN32_FIND_DATAA& read) {
    EXPECT_EQ(got.dwFileAttributes, read.dwFileAttributes) << got.cFileName;
    EXPECT_EQ(got.ftCreationTime.dwLowDateTime, read.ftCreationTime.dwLowDateTime);
    EXPECT_EQ(got.ftCreationTime.dwHighDateTime, read.ftCreationTime.dwHighDateTime);
    EXPECT_EQ(got.ftLastWriteTime.dwLowDateTime, read.ftLastWriteTime.dwLowDateTime);
    EXPECT_EQ(got.ftLastWriteTime.dwHighDateTime, read.ftLastWriteTime.dwHighDateTime);
    EXPECT_EQ(got.nFileSizeLow, read.nFileSizeLow);
    EXPECT_EQ(got.nFileSizeHigh, read.nFileSizeHigh);
}

// The dot entries of listing `got` carry the facts that listing `read` gives them.
void expectSameDotFacts(const Listing& got, const Listing& read) {
    for (const char* dot : {".", ".."}) {
        auto mine = std::find(got.names.begin(), got.names.end(), dot);
        auto theirs = std::find(read.names.begin(), read.names.end(), dot);
        ASSERT_NE(mine, got.names.end()) << dot;
        ASSERT_NE(theirs, read.names.end()) << dot;
        expectSameFacts(got.data[mine - got.names.begin()],
                        read.data[theirs - read.names.begin()]);
    }
}

// Sets the modification time of `path` to `seconds` since 1970.
void setModified(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace

// A directory without subdirectories (links to directories, FIFOs and files are none) lists,
// when only its directories are wanted, "." and ".." with the facts that reading it reports for
// them: the directory's own and its parent's, neither hidden by the name of a hidden directory.
// An entry named "*" still comes first.
TEST(PlatformFind, ListingOfDirectoriesOfALeafIsItsDotEntries) {
    test::TempDir root;
    test::makeDirectory(root / "other");
    for (const char* name : {"leaf", ".hidden-leaf", "starred"}) {
        std::string leaf = root / name;
        test::makeDirectory(leaf);
        test::writeFile(leaf + "/file", "x");
        ASSERT_EQ(mkfifo((leaf + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink("../other", (leaf + "/to-dir").c_str()), 0);
        ASSERT_EQ(symlink("file", (leaf + "/to-file").c_str()), 0);
    }
    test::writeFile(root / "starred/*", "x");
    setModified(root.path(), 1000000000);
    for (const char* name : {"leaf", ".hidden-leaf"}) {
        std::string leaf = root / name;
        setModified(leaf, 1200000000);
        Listing got = list(leaf + "/*", FindExSearchLimitToDirectories);
        ASSERT_EQ(got.names, (std::vector<std::string>{".", ".."})) << name;
        EXPECT_EQ(got.data[0].dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY)) << name;
        EXPECT_EQ(got.data[1].dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY)) << name;
        EXPECT_EQ(got.data[0].ftLastWriteTime.dwLowDateTime,
                  fileTimeOf({1200000000, 0}).dwLowDateTime);
        EXPECT_EQ(got.data[1].ftLastWriteTime.dwLowDateTime,
                  fileTimeOf({1000000000, 0}).dwLowDateTime);
        expectSameDotFacts(got, list(leaf + "/*"));  // what reading the directory reports
    }
    EXPECT_EQ(list(root / "starred/*", FindExSearchLimitToDirectories).names,
              (std::vector<std::string>{"*", ".", ".."}));
    // A directory with a subdirectory is read, with the same facts for its dot entries.
    test::makeDirectory(root / "parent");
    test::makeDirectory(root / "parent/child");
    Listing parent = list(root / "parent/*", FindExSearchLimitToDirectories);
    EXPECT_EQ(sorted(parent.names), (std::vector<std::string>{".", "..", "child"}));
    expectSameDotFacts(parent, list(root / "parent/*"));
}

namespace {

// Whether directories on the file system of `path` have a link count of 2 plus their number of
// subdirectories (ext2/3/4, XFS, tmpfs).
bool linksCountSubdirectories(const std::string& path) {
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0) return false;
    return fs.f_type == 0xEF53 || fs.f_type == 0x58465342 || fs.f_type == 0x01021994;
}

}  // namespace

// Where the link count says that a directory has no subdirectories, its listing of directories
// only never opens it: it succeeds when the process cannot open one more descriptor, while the
// listing of a directory that has a subdirectory, which must be read, fails then. (Both are
// listed first with descriptors to spare: a sanitizer's checks of the handle types, made then,
// need a descriptor of their own the first time.)
TEST(PlatformFind, ListingOfDirectoriesOfALeafOpensNothing) {
    test::TempDir root;
    if (!linksCountSubdirectories(root.path())) {
        GTEST_SKIP() << "the link counts of this file system say nothing of subdirectories";
    }
    test::makeDirectory(root / "leaf");
    test::makeDirectory(root / "parent");
    test::makeDirectory(root / "parent/child");
    EXPECT_EQ(list(root / "leaf/*", FindExSearchLimitToDirectories).names.size(), 2u);
    EXPECT_EQ(list(root / "parent/*", FindExSearchLimitToDirectories).names.size(), 3u);
    int status = test::exitStatusInChild([&root] {
        int lowestFree = dup(0);
        close(lowestFree);
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);  // no further descriptor
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        if (list(root / "leaf/*", FindExSearchLimitToDirectories).names.size() != 2) return 11;
        if (list(root / "parent/*", FindExSearchLimitToDirectories).opened) return 12;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

// A leaf that the process may search but not read is refused as reading it is refused, although
// its dot entries could be examined.
TEST(PlatformFind, ListingOfDirectoriesOfAnUnreadableLeafIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    test::TempDir root;
    chmod(root.path().c_str(), 0711);
    test::makeDirectory(root / "locked");
    chmod((root / "locked").c_str(), 0711);  // others may search it, not read it
    int status = test::exitStatusInChild([&root] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
        Listing got = list(root / "locked/*", FindExSearchLimitToDirectories);
        if (got.opened) return 11;
        return got.error == ERROR_ACCESS_DENIED ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
}

// The walker's listing right after the directory's own takes what that listing read: a
// directory made in between is not in it, and the next listing reads the directory again.
TEST(PlatformFind, ListingOfDirectoriesAfterAWholeListingIsReadFromTheKernelOnce) {
    test::TempDir dir;
    test::makeDirectory(dir / "before");
    test::writeFile(dir / "file", "x");
    EXPECT_EQ(list(dir / "*").names.size(), 4u);
    test::makeDirectory(dir / "after");
    EXPECT_EQ(directoriesListed(dir.path()), (std::vector<std::string>{".", "..", "before"}));
    EXPECT_EQ(directoriesListed(dir.path()),
              (std::vector<std::string>{".", "..", "after", "before"}));

    // A listing that was not read to its end is not kept: the next listing reads the directory.
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir / "*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    test::makeDirectory(dir / "third");
    EXPECT_EQ(directoriesListed(dir.path()).size(), 5u);

    // Only subdirectories are kept, so many files do not keep a listing from being kept ...
    for (int i = 0; i < 1100; ++i) test::writeFile(dir / ("f" + std::to_string(i)), "");
    EXPECT_EQ(list(dir / "*").names.size(), 1106u);
    test::makeDirectory(dir / "fourth");
    EXPECT_EQ(directoriesListed(dir.path()),
              (std::vector<std::string>{".", "..", "after", "before", "third"}));
    // ... but more subdirectories than are kept do: the next listing reads the directory.
    test::TempDir wide;
    for (int i = 0; i < 1100; ++i) test::makeDirectory(wide / ("d" + std::to_string(i)));
    EXPECT_EQ(list(wide / "*").names.size(), 1102u);
    test::makeDirectory(wide / "last");
    EXPECT_EQ(directoriesListed(wide.path()).size(), 1103u);
}

namespace {

// Each entry's name with its size and attribute word, as a listing of the directory gives them.
std::map<std::string, std::pair<DWORD, DWORD>> sizesAndAttributes(const std::string& directory) {
    std::map<std::string, std::pair<DWORD, DWORD>> facts;
    for (const WIN32_FIND_DATAA& data : list(directory + "/*").data) {
        facts[data.cFileName] = {data.nFileSizeLow, data.dwFileAttributes};
    }
    return facts;
}

void listStreams(const std::string& path) {
    WIN32_FIND_STREAM_DATA found;
    std::u16string wide = posix::wideFromBytes(path.data(), path.size());
    HANDLE search = FindFirstStreamW(wide.c_str(), FindStreamInfoStandard, &found, 0);
    if (search == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF) << path;  // no stream at all: a directory
        return;
    }
    while (FindNextStreamW(search, &found)) {
    }
    FindClose(search);
}

}  // namespace

// A verify lists the streams of every file its dump records, then the directory: that listing
// takes the facts the stream listings found, once, and not after this thread changed anything.
TEST(PlatformFind, AListingAfterStreamListingsOfItsFilesTakesTheirFactsOnce) {
    test::TempDir dir;
    test::writeFile(dir / "a", "abc");
    test::writeFile(dir / "b", "bbbbb");
    test::makeDirectory(dir / "sub");
    ASSERT_EQ(symlink("a", (dir / "link").c_str()), 0);
    auto before = sizesAndAttributes(dir.path());
    for (const char* name : {"a", "b", "link", "sub"}) listStreams(dir / name);
    EXPECT_EQ(sizesAndAttributes(dir.path()), before);

    // The facts of the stream listings stand for the files in the one listing that follows:
    // a change made behind the layer's back shows only in the next.
    for (const char* name : {"a", "b"}) listStreams(dir / name);
    ASSERT_EQ(truncate((dir / "b").c_str(), 1), 0);
    EXPECT_EQ(sizesAndAttributes(dir.path())["b"].first, 5u);
    EXPECT_EQ(sizesAndAttributes(dir.path())["b"].first, 1u);

    // A change through the layer in between: the listing examines the files itself.
    listStreams(dir / "b");
    ASSERT_EQ(truncate((dir / "b").c_str(), 2), 0);
    ASSERT_TRUE(SetFileAttributesA((dir / "a").c_str(), FILE_ATTRIBUTE_READONLY));
    auto after = sizesAndAttributes(dir.path());
    EXPECT_EQ(after["b"].first, 2u);
    EXPECT_TRUE(after["a"].second & FILE_ATTRIBUTE_READONLY);
}
