// Named streams opened through CreateFileW: user.* attributes of real files.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/faults.h"
#include "platform/posix/text.h"
#include "platform/win32.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

std::u16string wide(const std::string& bytes) {
    return posix::wideFromBytes(bytes.data(), bytes.size());
}

// The restorer's stream open: GENERIC_WRITE, no sharing, CREATE_ALWAYS.
HANDLE createStream(const std::string& path) {
    return CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

bool writeAll(HANDLE h, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string attributeNames(const std::string& path) {
    char names[1024];
    ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    std::string list;
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        list += std::string(names + at) + ";";
    }
    return list;
}

}  // namespace

TEST(PlatformStreams, CreateAlwaysSetsTheAttributeAtOnceAndWritesAppend) {
    test::TempDir dir;
    std::string file = dir / "notes.txt";
    test::writeFile(file, "main data");
    ASSERT_EQ(lsetxattr(file.c_str(), "user.tag", "old value", 9, 0), 0);
    HANDLE h = createStream(file + ":tag:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(test::attributeOf(file, "user.tag"), "");  // emptied before any write
    EXPECT_TRUE(writeAll(h, "hello, "));
    EXPECT_EQ(test::attributeOf(file, "user.tag"), "hello, ");  // stored at each write
    EXPECT_TRUE(writeAll(h, std::string("world\0!", 7)));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(file, "user.tag"), std::string("hello, world\0!", 14));
    EXPECT_EQ(test::readFile(file), "main data");

    h = createStream(file + ":Other:$data");  // the type in any letter case
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(attributeNames(file), "user.tag;user.Other;");
}

TEST(PlatformStreams, SplitAtTheColonThatLeavesTheLongestExistingFile) {
    test::TempDir dir;
    test::writeFile(dir / "10:30.txt", "");
    test::writeFile(dir / "a", "");
    test::writeFile(dir / "a:b", "");
    struct Case {
        const char* component;
        const char* file;
        const char* attribute;
    };
    const Case cases[] = {
        {"10:30.txt:tag:$DATA", "10:30.txt", "user.tag"},
        {"a:b:c:$DATA", "a:b", "user.c"},
        {"a:x:y:$DATA", "a", "user.x:y"},
        {"a:DosStream.x:$DATA:$DATA", "a", "user.DosStream.x:$DATA"},
    };
    for (const Case& c : cases) {
        HANDLE h = createStream(dir / c.component);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.component;
        EXPECT_TRUE(writeAll(h, c.component));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(test::attributeOf(dir / c.file, c.attribute), c.component);
    }
    EXPECT_EQ(attributeNames(dir / "a"), "user.x:y;user.DosStream.x:$DATA;");
}

TEST(PlatformStreams, MissingFileIsCreatedOnlyWhenTheSplitIsUnique) {
    test::TempDir dir;
    HANDLE h = createStream(dir / "new.txt:tag:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::readFile(dir / "new.txt"), "");
    EXPECT_EQ(test::attributeOf(dir / "new.txt", "user.tag"), "");

    EXPECT_EQ(createStream(dir / "x:y:z:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_FALSE(test::fileExists(dir / "x"));
    EXPECT_FALSE(test::fileExists(dir / "x:y"));

    EXPECT_EQ(createStream(dir / "missing-dir/f:tag:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformStreams, NeverWrittenThroughASymbolicLink) {
    test::TempDir dir;
    test::writeFile(dir / "target", "t");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    EXPECT_EQ(createStream(dir / "link:tag:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(attributeNames(dir / "target"), "");
}

TEST(PlatformStreams, ValueAboveTheSystemLimitFailsAtTheWriteThatReachesIt) {
    test::TempDir dir;
    test::writeFile(dir / "big", "");
    // Past Linux's 64 KiB, whatever the file system: the write that crosses it fails.
    HANDLE h = createStream(dir / "big:huge:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeAll(h, std::string(100, 'a')));
    std::string rest(65437, 'b');
    DWORD written = 12345;
    EXPECT_FALSE(WriteFile(h, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(dir / "big", "user.huge"), std::string(100, 'a'));

    // The file system's own limit (a block on ext4) fails the same way, at its write.
    h = createStream(dir / "big:chunks:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string chunk(1000, 'z');
    size_t stored = 0;
    DWORD error = ERROR_SUCCESS;
    while (error == ERROR_SUCCESS && stored <= 65536) {
        if (WriteFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr)) {
            stored += chunk.size();
        } else {
            error = GetLastError();
        }
    }
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(error == ERROR_NOT_SUPPORTED || error == ERROR_DISK_FULL) << error;
    EXPECT_EQ(test::attributeOf(dir / "big", "user.chunks"), std::string(stored, 'z'));
}

TEST(PlatformStreams, NamesThatAreNotUtf8KeepTheirBytes) {
    test::TempDir dir;
    std::string file = dir / "caf\xE9-\xFF.txt";  // Latin-1 bytes, not UTF-8
    test::writeFile(file, "");
    std::string name = "t\xC3\xA9g\x80";       // valid UTF-8 and one stray byte
    HANDLE h = createStream(file + ":" + name + ":$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeAll(h, "v"));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(file, "user." + name), "v");
}

TEST(PlatformStreams, PlainWidePathsOpenLikeCreateFileA) {
    test::TempDir dir;
    std::string file = dir / "plain:tag:$DATA";  // a file of that name: read opens are plain
    test::writeFile(file, "abc");
    HANDLE h = CreateFileW(wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.nFileSizeLow, 3u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(test::fileExists(dir / "plain"));

    h = CreateFileW(wide(file).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME when = info.ftLastWriteTime;
    when.dwHighDateTime -= 1;  // about seven minutes earlier
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    EXPECT_TRUE(CloseHandle(h));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    uint64_t ticks = (uint64_t(when.dwHighDateTime) << 32) | when.dwLowDateTime;
    EXPECT_EQ(st.st_mtim.tv_sec, static_cast<time_t>(ticks / 10000000 - 11644473600ull));
    EXPECT_EQ(st.st_mtim.tv_nsec, static_cast<long>(ticks % 10000000 * 100));

    EXPECT_EQ(CreateFileW(wide(dir / "none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformStreams, InjectedShortWriteStoresOnlyWhatWasAccepted) {
    test::TempDir dir;
    test::writeFile(dir / "f", "");
    HANDLE h = createStream(dir / "f:s:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    faults::shortWrite(1, 2, "/f", ERROR_DISK_FULL);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, "abcdef", 6, &written, nullptr));
    faults::reset();
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 2u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(dir / "f", "user.s"), "ab");
}
