// Named streams opened through CreateFileW: user.* attributes of real files.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/faults.h"
#include "platform/posix/text.h"
#include "platform/win32.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

// Passes the size along with the pointer, so the conversion does not depend on a terminating null.
// The tests with bytes that are not UTF-8 need this conversion to be reversible: the attribute
// they look up afterwards is named by the original bytes.
std::u16string wide(const std::string& bytes) {
    return posix::wideFromBytes(bytes.data(), bytes.size());
}

// The restorer's stream open: GENERIC_WRITE, no sharing, CREATE_ALWAYS.
HANDLE createStream(const std::string& path) {
    // The temporary wide string lives until the end of the full expression, so its c_str() stays
    // valid for the whole call. CREATE_ALWAYS drops the old value, so what is written through this
    // handle becomes the entire value. The caller closes the handle and must check that close,
    // since the attribute is set there.
    return CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}

HANDLE openStreamForReading(const std::string& path) {
    // OPEN_EXISTING makes a missing stream fail with ERROR_FILE_NOT_FOUND instead of yielding an
    // empty one, which several tests below check.
    return CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

bool writeAll(HANDLE h, const std::string& bytes) {
    DWORD written = 0;
    // Success needs both a true return and the full count, so a short write counts as a failure.
    // The last error is left for the caller to read.
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string attributeNames(const std::string& path) {
    char names[1024];
    // The l variant reads a symbolic link's own attributes and does not follow it to the target.
    // The result is a byte count, or -1 on failure.
    ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    std::string list;
    // The kernel returns the names back to back, each ending in a null, so the step is the name's
    // length plus one. For "user.a" followed by "user.b" the offsets are 0 and 7, and the loop
    // ends at n = 14.
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        list += std::string(names + at) + ";";
    }
    return list;
}

}  // namespace

TEST(PlatformStreams, WrittenValueIsSetWholeAtTheClose) {
    test::TempDir dir;
    std::string file = dir / "notes.txt";
    test::writeFile(file, "main data");
    test::setUserAttribute(file, "tag", "old value");
    HANDLE h = createStream(file + ":tag:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeAll(h, "hello, "));
    // The explicit length 7 keeps the null inside the value; a plain literal would stop at
    // "world". With the 7 bytes of "hello, " before it, the value comes to the 14 bytes expected
    // after the close.
    EXPECT_TRUE(writeAll(h, std::string("world\0!", 7)));
    EXPECT_EQ(test::attributeOf(file, "user.tag"), "old value");  // untouched until the close
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(file, "user.tag"), std::string("hello, world\0!", 14));
    EXPECT_EQ(test::readFile(file), "main data");

    h = createStream(file + ":Other:$data");  // the type in any letter case; nothing written
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle is open but the new name is not listed yet: opening alone leaves no trace on the
    // file. The close creates the attribute even though nothing was written.
    EXPECT_EQ(attributeNames(file), "user.tag;");
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(attributeNames(file), "user.tag;user.Other;");  // an empty stream, as on Windows
    EXPECT_EQ(test::attributeOf(file, "user.Other"), "");
}

TEST(PlatformStreams, EachDispositionOpensAsOnWindowsButCreatesNothingBeforeTheClose) {
    struct Case {
        DWORD disposition;
        bool existed;    // the stream had the value "old value" before
        bool opens;
        DWORD error;     // the last error after the open
        const char* after;  // the value after writing "NEW" and closing; null: no attribute
    };
    // Where the old value is kept, writing starts at offset 0: "NEW" covers the first 3 of the 9
    // bytes of "old value" and leaves " value", giving "NEW value". The CREATE_ALWAYS rows start
    // from an empty value, so the result is just "NEW".
    const Case cases[] = {
        // Nothing is created at the open, so it does not tell whether the stream existed.
        {CREATE_ALWAYS, true, true, ERROR_SUCCESS, "NEW"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, "NEW"},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "NEW value"},  // the rest is kept
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, "NEW"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "NEW value"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old value"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, "NEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disposition << (c.existed ? " existing" : " new"));
        // A fresh directory for each case keeps a stream made by one row from counting as existing
        // in the next.
        test::TempDir dir;
        std::string file = dir / "f";
        test::writeFile(file, "");
        if (c.existed) test::setUserAttribute(file, "s", "old value");
        HANDLE h = CreateFileW(wide(file + ":s:$DATA").c_str(), GENERIC_WRITE, 0, nullptr,
                               c.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // The last error is checked after successful opens too: OPEN_ALWAYS reports an existing
        // stream through ERROR_ALREADY_EXISTS while still returning a valid handle. It has to be
        // read before the writes and the close below, which may change it.
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(writeAll(h, "NEW"));
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(test::attributeOf(file, "user.s"), c.after ? c.after : "<none>");
    }
}

TEST(PlatformStreams, SplitAtTheColonThatLeavesTheLongestExistingFile) {
    test::TempDir dir;
    test::writeFile(dir / "10:30.txt", "");
    test::writeFile(dir / "a", "");
    test::writeFile(dir / "a:b", "");
    test::writeFile(dir / "l", "");
    struct Case {
        const char* component;
        const char* file;
        const char* attribute;
    };
    // One ":$DATA" suffix is taken off, then the split falls where the part before the colon is
    // the longest name that exists. "a:b:c" goes to "a:b" although "a" exists as well. "a:x:y"
    // goes to "a", because there is no "a:x", and the rest, colon included, becomes the stream
    // name. In the fourth row the inner ":$DATA" therefore stays in the name.
    const Case cases[] = {
        {"10:30.txt:tag:$DATA", "10:30.txt", "user.tag"},
        {"a:b:c:$DATA", "a:b", "user.c"},
        {"a:x:y:$DATA", "a", "user.x:y"},
        {"a:DosStream.x:$DATA:$DATA", "a", "user.DosStream.x:$DATA"},
        {"l:lower:$data", "l", "user.lower"},  // the suffix in any case
    };
    for (const Case& c : cases) {
        HANDLE h = createStream(dir / c.component);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.component;
        // Writing the component itself as the value makes each row's value distinct, so a stream
        // that lands on the wrong file or name shows up in the comparison.
        EXPECT_TRUE(writeAll(h, c.component));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(test::attributeOf(dir / c.file, c.attribute), c.component);
    }
    // Two of the rows belong to "a"; the value for "a:b:c" must not appear here, since it went to
    // the file "a:b".
    EXPECT_EQ(attributeNames(dir / "a"), "user.x:y;user.DosStream.x:$DATA;");
}

// A last component ending in ":$DATA" without a non-empty F and NAME before it, in that
// component, names a plain file: a write open creates the file of that very name.
TEST(PlatformStreams, NameWithoutAStreamFormIsAPlainFile) {
    test::TempDir dir;
    // This directory has a colon in its own name, so "d:s/f:$DATA" checks that a colon before the
    // last slash is not taken for the stream separator.
    ASSERT_EQ(mkdir((dir / "d:s").c_str(), 0755), 0);
    test::writeFile(dir / "f", "");
    // In order: an empty stream name, an empty file name, no stream name at all, nothing before
    // the suffix, and a colon that sits in the directory part alone.
    for (const char* name : {"f::$DATA", ":s:$DATA", "x:$DATA", ":$DATA", "d:s/f:$DATA"}) {
        HANDLE h = createStream(dir / name);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        EXPECT_TRUE(writeAll(h, name));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(test::readFile(dir / name), name);
    }
    // "f" exists, so "f::$DATA" could have been mistaken for one of its streams; the empty list
    // shows that it was not.
    EXPECT_EQ(attributeNames(dir / "f"), "");
}

// Writes after an open that kept the old value replace what they cover and extend it.
TEST(PlatformStreams, WritesPastTheOldValueExtendIt) {
    test::TempDir dir;
    std::string file = dir / "f";
    test::writeFile(file, "");
    test::setUserAttribute(file, "s", "old value");
    HANDLE h = CreateFileW(wide(file + ":s:$DATA").c_str(), GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeAll(h, "NEW"));
    // The handle's position carries over, so these 15 bytes start at offset 3. They replace the 6
    // old bytes left there and run past the old end at 9, making a value of 18 bytes.
    EXPECT_TRUE(writeAll(h, "-VALUE-AND-MORE"));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(file, "user.s"), "NEW-VALUE-AND-MORE");
}

TEST(PlatformStreams, MissingFileIsNeverCreated) {
    test::TempDir dir;
    for (DWORD access : {GENERIC_WRITE, GENERIC_READ}) {
        for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS, OPEN_EXISTING, CREATE_NEW}) {
            SCOPED_TRACE(testing::Message() << access << " " << disposition);
            // The second name can be split in two ways, as "x" with "y:z" or as "x:y" with "z",
            // and neither file exists.
            for (const char* component : {"new.txt:tag:$DATA", "x:y:z:$DATA"}) {
                EXPECT_EQ(CreateFileW(wide(dir / component).c_str(), access, 0, nullptr,
                                      disposition, 0, nullptr),
                          INVALID_HANDLE_VALUE);
                EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            }
        }
    }
    // The -A option lists dot files too, so empty output means that none of the opens above left
    // an entry of any name behind.
    EXPECT_EQ(test::commandOutput("ls -A " + dir.path()), "");
    // A missing parent directory is told apart from a missing file: the error is
    // ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(createStream(dir / "missing-dir/f:tag:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformStreams, NeverWrittenThroughASymbolicLink) {
    test::TempDir dir;
    test::writeFile(dir / "target", "t");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    test::setUserAttribute(dir / "target", "tag", "target's");
    // The link itself exists, so a write open is refused with ERROR_ACCESS_DENIED rather than
    // reported as not found. The target already has a "tag" stream, which means that following the
    // link would succeed and be noticed.
    EXPECT_EQ(createStream(dir / "link:tag:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openStreamForReading(dir / "link:tag:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);  // the link's own: it has none
    EXPECT_FALSE(DeleteFileW(wide(dir / "link:tag:$DATA").c_str()));
    EXPECT_EQ(test::attributeOf(dir / "target", "user.tag"), "target's");
}

TEST(PlatformStreams, ValueAboveTheKernelLimitFailsAtTheWriteAndSetsNothing) {
    test::LargeValueDir dir;
    test::writeFile(dir / "big", "");
    test::setUserAttribute(dir / "big", "huge", "previous");
    HANDLE h = createStream(dir / "big:huge:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeAll(h, std::string(100, 'a')));
    EXPECT_TRUE(writeAll(h, std::string(65436, 'b')));  // exactly 64 KiB: still allowed
    // A starting value that is neither 0 nor 1 proves that the failing call itself sets the count
    // to 0.
    DWORD written = 12345;
    // The two writes before this add up to 100 + 65436 = 65536 bytes, the largest attribute value
    // Linux accepts, so a single byte more is refused at the write and not first at the close.
    EXPECT_FALSE(WriteFile(h, "c", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(writeAll(h, "d"));  // the handle stays failed
    // The close reports the earlier write error again and sets nothing, so the 65536 bytes already
    // accepted do not replace "previous" as a truncated value.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(test::attributeOf(dir / "big", "user.huge"), "previous");

    h = createStream(dir / "big:exact:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeAll(h, std::string(65536, 'e')));
    if (CloseHandle(h)) {  // where the file system takes that much
        EXPECT_EQ(test::attributeOf(dir / "big", "user.exact").size(), 65536u);
    }
}

TEST(PlatformStreams, ValueTheFileSystemRefusesFailsAtTheCloseAndKeepsTheOldValue) {
    test::TempDir dir;  // ext4 keeps all of a file's attributes in one block of about 4 KiB
    // The stat command prints "ext2/ext3" for ext4 as well, because the three share one magic
    // number. The comparison includes the newline that ends the command's output.
    if (test::commandOutput("stat -f -c %T " + dir.path()) != "ext2/ext3\n") {
        GTEST_SKIP() << "needs ext4, whose attributes share one block";
    }
    test::writeFile(dir / "f", "");
    test::setUserAttribute(dir / "f", "s", "previous");
    HANDLE h = createStream(dir / "f:s:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 5000 bytes are far below the 64 KiB limit, so the write succeeds; they do not fit the block
    // of about 4 KiB, which comes out when the attribute is set at the close.
    EXPECT_TRUE(writeAll(h, std::string(5000, 'x')));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(test::attributeOf(dir / "f", "user.s"), "previous");
}

// A stream of a file the process may not write is refused at its open, as Windows refuses it;
// one of a file it may write opens as ever.
TEST(PlatformStreams, StreamOfAFileTheProcessMayNotWriteIsRefusedAtItsOpen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    test::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string file = dir / "theirs";
    std::string shared = dir / "shared";
    for (const std::string& path : {file, shared}) {
        test::writeFile(path, "");
        test::setUserAttribute(path, "s", "previous");
    }
    chmod(file.c_str(), 0644);
    chmod(shared.c_str(), 0666);
    int status = test::exitStatusInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
        if (createStream(file + ":s:$DATA") != INVALID_HANDLE_VALUE) return 1;
        if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
        HANDLE h = createStream(shared + ":s:$DATA");
        if (h == INVALID_HANDLE_VALUE) return 3;
        if (!writeAll(h, "mine")) return 4;
        return CloseHandle(h) ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::attributeOf(file, "user.s"), "previous");
    EXPECT_EQ(test::attributeOf(shared, "user.s"), "mine");
}

TEST(PlatformStreams, ExistingStreamReadsInPiecesLikeAFile) {
    test::TempDir dir;
    std::string file = dir / "f";
    test::writeFile(file, "data");
    test::setUserAttribute(file, "s", std::string("0123456789\0x", 12));
    HANDLE h = openStreamForReading(file + ":s:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string read;
    // A buffer smaller than the value forces several reads: the 12 bytes arrive as 5, 5 and 2, and
    // a successful read of 0 bytes then marks the end.
    char piece[5];
    DWORD got = 0;
    while (ReadFile(h, piece, sizeof piece, &got, nullptr) && got > 0) read.append(piece, got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(read, std::string("0123456789\0x", 12));
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));  // the file's, as Windows gives it
    // 4 is the size of the main data "data"; the stream's own 12 bytes do not show here.
    EXPECT_EQ(info.nFileSizeLow, 4u);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The refused write does not spoil a handle opened for reading: its close succeeds, unlike the
    // close after a failed write on a handle opened for writing.
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(file, "user.s"), std::string("0123456789\0x", 12));

    EXPECT_EQ(openStreamForReading(file + ":none:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A POSIX name may end in ":$DATA": a read open of "F:NAME:$DATA" is F's stream when F has it,
// and the entry of that very name otherwise; a write open is always the stream.
TEST(PlatformStreams, ReadOpenOfANameLikeAStreamPrefersTheStream) {
    test::TempDir dir;
    test::writeFile(dir / "f", "");
    test::setUserAttribute(dir / "f", "s", "stream of f");
    test::writeFile(dir / "f:s:$DATA", "file named like f's stream");
    test::writeFile(dir / "g", "");
    test::writeFile(dir / "g:t:$DATA", "file named like a stream g lacks");
    test::writeFile(dir / "h:u:$DATA", "file named like a stream of a missing h");
    struct Case {
        const char* component;
        const char* read;
    };
    // The rows cover a file that has the stream, a file that lacks it and a file that does not
    // exist. In the first both candidates are present and the stream wins; in the other two the
    // entry with the literal name is read.
    const Case cases[] = {
        {"f:s:$DATA", "stream of f"},
        {"g:t:$DATA", "file named like a stream g lacks"},
        {"h:u:$DATA", "file named like a stream of a missing h"},
    };
    for (const Case& c : cases) {
        HANDLE h = openStreamForReading(dir / c.component);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.component;
        char piece[64];
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(h, piece, sizeof piece, &got, nullptr));
        EXPECT_EQ(std::string(piece, got), c.read) << c.component;
        EXPECT_TRUE(CloseHandle(h));
    }
    // Here "g" has no such stream and no entry bears the literal name either, so both lookups come
    // up empty.
    EXPECT_EQ(openStreamForReading(dir / "g:none:$DATA"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A write of g:t:$DATA sets g's stream and leaves the file of that very name alone.
    HANDLE h = createStream(dir / "g:t:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeAll(h, "new stream of g"));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::attributeOf(dir / "g", "user.t"), "new stream of g");
    EXPECT_EQ(test::readFile(dir / "g:t:$DATA"), "file named like a stream g lacks");
}

TEST(PlatformStreams, DeleteRemovesOneStreamOrAPlainFile) {
    test::TempDir dir;
    std::string file = dir / "10:30.txt";
    test::writeFile(file, "");
    test::setUserAttribute(file, "a", "1");
    test::setUserAttribute(file, "b", "2");
    // The file's own name contains a colon, so deleting has to split the name by the same rule as
    // opening does. The other stream and the file itself stay.
    EXPECT_TRUE(DeleteFileW(wide(file + ":a:$DATA").c_str()));
    EXPECT_EQ(attributeNames(file), "user.b;");
    EXPECT_FALSE(DeleteFileW(wide(file + ":a:$DATA").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(wide(dir / "none:a:$DATA").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Without the ":$DATA" suffix the colon in "10:30.txt" means nothing special, and the whole
    // file goes, together with the stream it still has.
    EXPECT_TRUE(DeleteFileW(wide(file).c_str()));
    EXPECT_FALSE(test::fileExists(file));
}

TEST(PlatformStreams, NamesThatAreNotUtf8KeepTheirBytes) {
    test::TempDir dir;
    std::string file = dir / "caf\xE9-\xFF.txt";  // Latin-1 bytes, not UTF-8
    test::writeFile(file, "");
    std::string name = "t\xC3\xA9g\x80";       // valid UTF-8 and one stray byte
    // Both the file name and the stream name must survive the trip to UTF-16 and back byte for
    // byte; a replacement character for a stray byte would miss the file or name another
    // attribute.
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

    // An open for FILE_WRITE_ATTRIBUTES also reaches the entry with the literal name, unlike a
    // GENERIC_WRITE open, which would look for a stream "tag" of a file "plain".
    h = CreateFileW(wide(file).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Starting from the file's own time, one less in the high half is 2^32 ticks of 100 ns, about
    // 429 seconds. The new time therefore surely differs from the current one, and the low half
    // still carries a fraction of a second to check.
    FILETIME when = info.ftLastWriteTime;
    when.dwHighDateTime -= 1;  // about seven minutes earlier
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    EXPECT_TRUE(CloseHandle(h));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    uint64_t ticks = (uint64_t(when.dwHighDateTime) << 32) | when.dwLowDateTime;
    // A FILETIME counts 100 ns ticks from 1601, and 11644473600 seconds lie between then and 1970.
    // For example, 116444736010000005 ticks give second 1, and the remainder of 5 ticks gives 500
    // ns.
    EXPECT_EQ(st.st_mtim.tv_sec, static_cast<time_t>(ticks / 10000000 - 11644473600ull));
    EXPECT_EQ(st.st_mtim.tv_nsec, static_cast<long>(ticks % 10000000 * 100));

    EXPECT_EQ(CreateFileW(wide(dir / "none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformStreams, InjectedFailedWriteLeavesTheStreamAsItWas) {
    test::TempDir dir;
    test::writeFile(dir / "f", "");
    test::setUserAttribute(dir / "f", "s", "previous");
    HANDLE h = createStream(dir / "f:s:$DATA");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Armed after the open so that it hits the write below: 2 of the 6 bytes go through, and the
    // call fails with the given error.
    faults::shortWrite(1, 2, "/f", ERROR_DISK_FULL);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, "abcdef", 6, &written, nullptr));
    faults::reset();
    // Read after the reset, so faults::reset must leave the last error alone.
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 2u);
    // The fault is already lifted, so this failure comes from what the handle remembers of the
    // failed write. The 2 bytes that went through are not set either.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(test::attributeOf(dir / "f", "user.s"), "previous");
}

// The restore opens a file for its time before its streams: their opens take the file as found
// then. Should it go away or become a link meanwhile, the close fails, creating nothing and
// never writing through the link.
TEST(PlatformStreams, FileThatGoesAwayAfterItsEntryOpenFailsTheClose) {
    test::TempDir dir;
    std::string file = dir / "f";
    test::writeFile(dir / "target", "");
    for (bool becomesLink : {false, true}) {
        SCOPED_TRACE(becomesLink ? "becomes a link" : "goes away");
        test::writeFile(file, "");
        // Opening and closing the entry just before is what lets the stream open further down
        // succeed although the file is gone by then; the problem then surfaces at the close.
        HANDLE entry = CreateFileW(wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
        ASSERT_NE(entry, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(entry));
        ASSERT_EQ(unlink(file.c_str()), 0);
        if (becomesLink) {
            ASSERT_EQ(symlink("target", file.c_str()), 0);
        }
        HANDLE h = createStream(file + ":s:$DATA");
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(writeAll(h, "v"));
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), becomesLink ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        // In the first round the file must not have come back; in the second the link must still
        // be there, neither removed nor replaced by a file.
        EXPECT_EQ(test::fileExists(file), becomesLink);
        EXPECT_EQ(attributeNames(dir / "target"), "");
        // The result is not checked because the first round has nothing left to remove. In the
        // second it takes the link away, so that the next stream open meets a missing name in both
        // rounds.
        unlink(file.c_str());
        // Without an entry open just before, the stream open itself finds the file missing.
        EXPECT_EQ(createStream(file + ":s:$DATA"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
}

namespace {

// Every stream name FindFirstStreamW and FindNextStreamW list for `path`, and the last error.
std::vector<std::string> listedStreams(const std::string& path, DWORD* error) {
    std::vector<std::string> names;
    WIN32_FIND_STREAM_DATA found;
    HANDLE search = FindFirstStreamW(wide(path).c_str(), FindStreamInfoStandard, &found, 0);
    if (search == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        // An empty list comes from here alone, since the loop below adds a name before its first
        // check. The error is then the one FindFirstStreamW gave.
        return names;
    }
    // FindFirstStreamW has already filled in the first stream, so the name is taken before asking
    // for the next.
    do {
        std::u16string name(found.cStreamName);
        // Each UTF-16 unit is cut down to one char, which is enough for the ASCII names these
        // tests create.
        names.push_back(std::string(name.begin(), name.end()));
    } while (FindNextStreamW(search, &found));
    *error = GetLastError();
    // The last error was saved before this call, which could otherwise overwrite the reason the
    // listing ended.
    EXPECT_TRUE(FindClose(search));
    return names;
}

TEST(PlatformStreams, StreamListingNamesTheMainDataThenEachUserAttributeNeverThroughALink) {
    test::TempDir dir;
    std::string file = dir / "f";
    test::writeFile(file, "data");
    test::setUserAttribute(file, "a", "1");
    test::setUserAttribute(file, "b", "22");
    DWORD error = 0;
    std::vector<std::string> names = listedStreams(file, &error);
    EXPECT_EQ(error, ERROR_HANDLE_EOF);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "::$DATA");
    // The main data must come first, but the order of the attributes is up to the file system, so
    // the rest is compared as a set.
    EXPECT_EQ(std::set<std::string>(names.begin() + 1, names.end()),
              (std::set<std::string>{":a:$DATA", ":b:$DATA"}));

    // A directory without attributes has no stream at all; a missing entry is not found.
    EXPECT_TRUE(listedStreams(dir.path(), &error).empty());
    EXPECT_EQ(error, ERROR_HANDLE_EOF);
    EXPECT_TRUE(listedStreams(dir / "missing", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    // A link lists nothing of its target's.
    ASSERT_EQ(symlink(file.c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(listedStreams(dir / "link", &error).empty());
    // The link exists, so the answer is the end of the list and not ERROR_FILE_NOT_FOUND. Its
    // target has two attributes and main data, which would show up if the link were followed.
    EXPECT_EQ(error, ERROR_HANDLE_EOF);
}

}  // namespace
