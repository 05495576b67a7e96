// The file calls of the POSIX layer on real files, directories, links and special files.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/faults.h"
#include "platform/posix/text.h"
#include "platform/win32.h"
#include "support/child_process.h"
#include "support/ntfs_volume.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

// Runs the Win32-style file calls on real entries in temporary directories and, for two tests, on
// an NTFS volume, then checks the outcome with POSIX calls such as lstat and with the test
// helpers. Entries are usually prepared behind the layer, opened through openEntry or infoOf, and
// judged by the facts and the last error that come back. Times go in through setTimes and come out
// through ticks, so both sides can be compared as exact numbers. Cases that might block, hit a
// resource limit or raise a signal run in a child process and report by exit status.
constexpr DWORD DUMPER_ACCESS = GENERIC_READ | READ_CONTROL;
// Backup semantics lets a directory be opened, and the reparse point flag opens a link itself
// instead of its target. Together they make an open describe exactly the entry that was named.
constexpr DWORD DUMPER_FLAGS = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// Covers reading and writing only; FILE_SHARE_DELETE is not part of it.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The caller owns the handle and must compare it with INVALID_HANDLE_VALUE, not with null, before
// using or closing it. Nothing runs after CreateFileA, so the caller can still read the error it
// left.
HANDLE openEntry(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(path.c_str(), access, SHARE_ALL, nullptr, disposition, flags, nullptr);
}

// Opens, reads the information, closes; false when the open or the read fails.
bool infoOf(const std::string& path, DWORD flags, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE h = openEntry(path, DUMPER_ACCESS, OPEN_EXISTING, flags);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info);
    // Closed even when the read failed, so a false result leaves no handle open. This call comes
    // after the read, so the last error need not be the read's own by the time the caller sees
    // false.
    EXPECT_TRUE(CloseHandle(h));
    return ok;
}

// A FILETIME holds one 64-bit count of 100 ns units in two halves. The high half is widened before
// the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t ticks(const FILETIME& ft) {
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Goes straight to the kernel, so the layer does not learn of the change; the tests of remembered
// facts depend on that. A link is stamped itself, not its target, and `nsec` is used for both
// times. A failed assertion only leaves this helper, and the calling test goes on.
void setTimes(const std::string& path, time_t atime, time_t mtime, long nsec = 0) {
    const struct timespec times[2] = {{atime, nsec}, {mtime, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The last-write time an entry open of `path` reports.
uint64_t lastWriteOfEntry(const std::string& path) {
    // Zeroed so that a failed open yields 0 ticks along with the recorded failure, not an
    // indeterminate value.
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(infoOf(path, DUMPER_FLAGS, &info)) << path;
    return ticks(info.ftLastWriteTime);
}

// Sets stream `name` of `path` through the layer, as the restore does.
void setStreamValue(const std::string& path, const std::string& name, const std::string& value) {
    // Builds the NTFS form of a stream name: for `f.txt` and `tag` the path ends in
    // `f.txt:tag:$DATA`. CREATE_ALWAYS below makes a repeated call replace the old value instead
    // of writing over its start.
    std::string stream = path + ":" + name + ":$DATA";
    std::u16string wide = posix::wideFromBytes(stream.data(), stream.size());
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << stream;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, value.data(), static_cast<DWORD>(value.size()), &written, nullptr));
    EXPECT_TRUE(CloseHandle(h));
}

struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

TEST(PlatformFiles, DispositionsAndTheirErrors) {
    test::TempDir dir;
    std::string file = dir / "f.txt";
    test::writeFile(file, "old data");

    EXPECT_EQ(openEntry(file, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(openEntry(dir / "missing", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Only a missing last component gives ERROR_FILE_NOT_FOUND. A missing parent, or a plain file
    // standing where a directory is needed, gives ERROR_PATH_NOT_FOUND, for an existing-only open
    // and for a creating one alike.
    EXPECT_EQ(openEntry(dir / "no-dir/x", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(openEntry(dir / "no-dir/x", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(openEntry(dir / "f.txt/x", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(openEntry("", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);

    HANDLE h = openEntry(file, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The last error carries news even though the open succeeded: it tells that CREATE_ALWAYS
    // found a file and emptied it. It has to be read before another call can replace it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(test::readFile(file), "");  // emptied
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    char buffer[8];
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));  // opened for writing only
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(h));

    h = openEntry(dir / "brand-new", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(h, buffer, 1, &got, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(test::fileExists(dir / "brand-new"));

    h = openEntry(file, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "new");
    // The first read returned all three bytes, so this one starts at the end. Reaching the end is
    // a success with a count of 0, and callers must test the count, not the result, to stop.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);  // the end of the file
    EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PlatformFiles, CreateAlwaysThroughALinkWritesItsTarget) {
    test::TempDir dir;
    test::writeFile(dir / "target", "keep?");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    // This open lacks FILE_FLAG_OPEN_REPARSE_POINT, so it goes through the link: `target` is
    // emptied and written, while `link` stays a link.
    HANDLE h = openEntry(dir / "link", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(h, "via link", 8, nullptr, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::readFile(dir / "target"), "via link");
    EXPECT_TRUE(S_ISLNK(lstatOf(dir / "link").st_mode));
    // A link whose target is missing is followed as well, so the open creates `nowhere` in the
    // link's directory instead of failing.
    h = openEntry(dir / "dangling", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(test::fileExists(dir / "nowhere"));
}

TEST(PlatformFiles, DirectoriesOpenOnlyWithBackupSemantics) {
    test::TempDir dir;
    test::makeDirectory(dir / "sub");
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory is refused with ERROR_ACCESS_DENIED, whether
    // it is opened for reading or named as a file to create. With the flag, the same path opens
    // and reports its attributes.
    EXPECT_EQ(openEntry(dir / "sub", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openEntry(dir / "sub", GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(infoOf(dir / "sub", FILE_FLAG_BACKUP_SEMANTICS, &info));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
}

// What the dumper does to every entry of a directory: it must open without blocking and without
// reading, and report the entry itself.
TEST(PlatformFiles, DumperOpenOfEveryKindOfEntryNeverBlocks) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir / "sock";
    // The length must be strictly less than the array: `copy` writes no terminator, so the path
    // relies on at least one zero byte left over from the initialization of `address`.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket's entry in the directory. The descriptor is kept until
    // the end of the test, though the cases need only the entry.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    test::makeDirectory(dir / "sub");
    ASSERT_EQ(symlink("sub", (dir / "link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
    test::writeFile(dir / ".hidden", "x");
    test::writeFile(dir / "readonly", "x");
    ASSERT_EQ(chmod((dir / "readonly").c_str(), 0444), 0);

    // Each entry is paired with the exact attribute word expected. FIFOs, sockets and devices
    // count as system files, and a link is a reparse point whatever it leads to, so `link-to-dir`
    // must not show the directory bit. Regular files have the archive bit, joined by hidden for a
    // leading dot and read-only for mode 0444.
    const struct {
        std::string path;
        DWORD attributes;
    } cases[] = {
        {dir / "fifo", FILE_ATTRIBUTE_SYSTEM},
        {dir / "sock", FILE_ATTRIBUTE_SYSTEM},
        {"/dev/null", FILE_ATTRIBUTE_SYSTEM},
        {dir / "sub", FILE_ATTRIBUTE_DIRECTORY},
        {dir / "link-to-dir", FILE_ATTRIBUTE_REPARSE_POINT},
        {dir / "link-to-fifo", FILE_ATTRIBUTE_REPARSE_POINT},
        {dir / ".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {dir / "readonly", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        DWORD expected = c.attributes;
        // The status tells the failures apart: 1 when the entry could not be opened or read, 2
        // when its attributes differ from the expected word.
        int status = test::exitStatusInChild([&] {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!infoOf(path, DUMPER_FLAGS, &info)) return 1;
            return info.dwFileAttributes == expected ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << path;
    }
    close(sock);
}

// A log file may be a device or a FIFO: opening it for writing never blocks either.
TEST(PlatformFiles, WritingOpenOfSpecialFilesNeverBlocks) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::string fifo = dir / "fifo";
    int status = test::exitStatusInChild([&] {
        HANDLE h = openEntry("/dev/null", GENERIC_WRITE, CREATE_ALWAYS);
        if (h == INVALID_HANDLE_VALUE || !WriteFile(h, "x", 1, nullptr, nullptr)) return 1;
        CloseHandle(h);
        // No reader: the open fails at once instead of waiting for one.
        if (openEntry(fifo, GENERIC_WRITE, CREATE_ALWAYS) != INVALID_HANDLE_VALUE) return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
    // The failed CREATE_ALWAYS must leave the FIFO in place and not put a regular file under its
    // name.
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st_mode));
}

TEST(PlatformFiles, LinkOpenedItselfOrFollowed) {
    test::TempDir dir;
    test::writeFile(dir / "target", "0123456789");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    // Target and link get different last-write times, so the time that comes back shows which of
    // the two was examined.
    setTimes(dir / "target", 1000000000, 1200000000);
    setTimes(dir / "link", 1000000000, 1100000000);

    BY_HANDLE_FILE_INFORMATION itself{}, followed{};
    ASSERT_TRUE(infoOf(dir / "link", DUMPER_FLAGS, &itself));
    ASSERT_TRUE(infoOf(dir / "link", FILE_FLAG_BACKUP_SEMANTICS, &followed));
    EXPECT_EQ(itself.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    // A link opened itself reports size 0, although lstat would give the length of its target
    // text, 6 for "target".
    EXPECT_EQ(itself.nFileSizeLow, 0u);
    // FILETIME counts from 1601 and POSIX time from 1970. The gap is 11644473600 seconds, added
    // before scaling because a second has 10000000 units of 100 ns.
    EXPECT_EQ(ticks(itself.ftLastWriteTime), (1100000000ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(followed.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(followed.nFileSizeLow, 10u);
    EXPECT_EQ(ticks(followed.ftLastWriteTime), (1200000000ull + 11644473600ull) * 10000000ull);
    struct stat target = lstatOf(dir / "target");
    // The file index is the inode number. Only its low 32 bits are compared here, so the cast cuts
    // the inode down to match.
    EXPECT_EQ(followed.nFileIndexLow, static_cast<DWORD>(target.st_ino));
    EXPECT_EQ(followed.nNumberOfLinks, 1u);
    EXPECT_NE(itself.nFileIndexLow, followed.nFileIndexLow);

    HANDLE h = openEntry(dir / "link", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[16];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    EXPECT_TRUE(CloseHandle(h));
}

TEST(PlatformFiles, InformationOfAFile) {
    test::TempDir dir;
    std::string file = dir / "data.bin";
    test::writeFile(file, std::string(70000, 'x'));
    ASSERT_EQ(link(file.c_str(), (dir / "second-name").c_str()), 0);
    setTimes(file, 1500000000, 1600000000, 123456789);
    // Makes the layer report an extra attribute for this name, as no encrypted file is at hand.
    // The setting stays until faults::reset, which therefore follows directly after the one read
    // that needs it.
    faults::addAttributes("data.bin", FILE_ATTRIBUTE_ENCRYPTED);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(infoOf(file, DUMPER_FLAGS, &info));
    faults::reset();
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_ENCRYPTED);
    // The nanoseconds are cut to whole 100 ns units: 123456789 / 100 gives 1234567, and the
    // remaining 89 ns are dropped, not rounded.
    EXPECT_EQ(ticks(info.ftLastWriteTime),
              (1600000000ull + 11644473600ull) * 10000000ull + 123456789ull / 100);
    EXPECT_EQ(ticks(info.ftLastAccessTime),
              (1500000000ull + 11644473600ull) * 10000000ull + 123456789ull / 100);
    EXPECT_EQ(info.nFileSizeLow, 70000u);
    EXPECT_EQ(info.nFileSizeHigh, 0u);
    EXPECT_EQ(info.nNumberOfLinks, 2u);
    BY_HANDLE_FILE_INFORMATION other{};
    // Without this step the next infoOf could be answered from the facts found while the fault was
    // active, and would still show the encrypted bit.
    ASSERT_TRUE(infoOf(dir.path(), DUMPER_FLAGS, &other));  // the facts kept are the directory's
    ASSERT_TRUE(infoOf(file, DUMPER_FLAGS, &info));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);  // the injected bit is gone
}

// An entry open takes the facts that this thread's last examination of that entry found, until
// the thread changes anything through the layer or examines another entry: the restore's second
// open of a file, for its time, costs no examination. A stream's set is no change where the file
// system changes only the change time with it (the kernel's own file systems); elsewhere, as on
// ntfs-3g, it is (the test below).
TEST(PlatformFiles, EntryOpenTakesTheFactsOfTheLastExaminationUntilAChange) {
    test::TempDir dir;
    // The expectations below hold only where setting a stream does not count as a change of the
    // file, so other file systems are skipped, not failed.
    if (!test::isKernelFileSystem(dir.path())) {
        GTEST_SKIP() << "the temporary directory is not on ext4, XFS, Btrfs or tmpfs";
    }
    std::string file = dir / "f.txt";
    test::writeFile(file, "data");
    setTimes(file, 1000000000, 1000000000);
    const uint64_t first = (1000000000ull + 11644473600ull) * 10000000ull;
    const uint64_t second = (1100000000ull + 11644473600ull) * 10000000ull;

    // The first open does the examination whose result the following steps reuse.
    EXPECT_EQ(lastWriteOfEntry(file), first);
    setTimes(file, 1100000000, 1100000000);  // behind the layer's back
    setStreamValue(file, "tag", "v");
    // The file now carries `second` on disk. Getting `first` proves that the open used the
    // remembered facts, and that setting the stream in between did not discard them.
    EXPECT_EQ(lastWriteOfEntry(file), first);
    EXPECT_EQ(test::userAttributes(file), (std::map<std::string, std::string>{{"tag", "v"}}));

    // A change through the layer drops the remembered facts, so the next open finds `second`,
    // which has been on disk since the hidden setTimes above.
    EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));  // a change
    EXPECT_EQ(lastWriteOfEntry(file), second);
    setTimes(file, 1000000000, 1000000000);
    // The remembered time is `second` and the disk holds `first` again. Examining the directory
    // takes the place of the file's facts, so the open after it has to look anew.
    lastWriteOfEntry(dir.path());  // another entry examined
    EXPECT_EQ(lastWriteOfEntry(file), first);

    // Data written through the layer is a change too: the open examines anew.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // The read-only attribute set earlier would stand in the way of this writing open, hence the
    // chmod before it.
    HANDLE h = openEntry(file, GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "more", 4, &written, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    // The write gave the file a current modification time. Still seeing `first` would mean that
    // stale facts had survived it.
    EXPECT_NE(lastWriteOfEntry(file), first);
}

// Takes the same steps as the test above but expects the opposite: after the stream is set, the
// open must report the time put on the file behind the layer's back, because the remembered facts
// no longer hold here.
TEST(PlatformFiles, StreamSetOnNtfs3gCountsAsAChangeOfTheFile) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::string file = volume / "n.txt";
    test::writeFile(file, "data");
    setTimes(file, 1000000000, 1000000000);
    EXPECT_EQ(lastWriteOfEntry(file), (1000000000ull + 11644473600ull) * 10000000ull);
    setTimes(file, 1100000000, 1100000000);
    setStreamValue(file, "tag", "v");
    EXPECT_EQ(lastWriteOfEntry(file), (1100000000ull + 11644473600ull) * 10000000ull);
}

TEST(PlatformFiles, SetFileTimeSetsOnlyTheLastWriteTimeAndNeverFollowsALink) {
    test::TempDir dir;
    test::writeFile(dir / "target", "t");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    setTimes(dir / "target", 1000000000, 1000000000);
    setTimes(dir / "link", 1000000000, 1000000000);
    FILETIME when;
    // The extra 5000 units of 100 ns are 500000 ns, the value checked in `tv_nsec` below, so a
    // loss of the sub-second part would show.
    uint64_t t = (1234567890ull + 11644473600ull) * 10000000ull + 5000;  // + 500 µs
    when.dwLowDateTime = static_cast<DWORD>(t);
    when.dwHighDateTime = static_cast<DWORD>(t >> 32);
    // The link comes first on purpose. The target still has its old time then, which lets the
    // check inside the loop prove that the link was not followed; in the other order the target
    // would already have been changed.
    for (const char* name : {"link", "target"}) {
        HANDLE h = openEntry(dir / name, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, DUMPER_FLAGS);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        // Null for the creation and last-access times leaves them as they are, which the `st_atim`
        // check confirms.
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &when)) << name;
        EXPECT_TRUE(CloseHandle(h));
        struct stat st = lstatOf(dir / name);
        EXPECT_EQ(st.st_mtim.tv_sec, 1234567890) << name;
        EXPECT_EQ(st.st_mtim.tv_nsec, 500000) << name;
        EXPECT_EQ(st.st_atim.tv_sec, 1000000000) << name;
        if (std::string(name) == "link") {
            EXPECT_EQ(lstatOf(dir / "target").st_mtim.tv_sec, 1000000000);  // untouched
        }
    }
}

// The handle of the dumper's open is the entry it found: its information stays that entry's,
// data is read from that entry only, and a change made through the handle shows in it.
TEST(PlatformFiles, DumperOpenStaysWithTheEntryItOpened) {
    test::TempDir dir;
    test::writeFile(dir / "file", "first");
    test::writeFile(dir / "other", "another file");
    ino_t opened = lstatOf(dir / "file").st_ino;
    // Two handles are opened on the same entry. One reads before the name is given to another file
    // and the other does not, and that difference decides what each can still do afterwards.
    HANDLE reading = openEntry(dir / "file", DUMPER_ACCESS, OPEN_EXISTING, DUMPER_FLAGS);
    HANDLE replaced = openEntry(dir / "file", DUMPER_ACCESS, OPEN_EXISTING, DUMPER_FLAGS);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    ASSERT_NE(replaced, INVALID_HANDLE_VALUE);
    char buffer[32];
    DWORD got = 0;
    // Takes just two of the five bytes of "first", so that the read after the rename has "rst"
    // left to continue with.
    ASSERT_TRUE(ReadFile(reading, buffer, 2, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "fi");

    // From here on the name leads to what was `other`, while both handles were opened on the
    // earlier entry.
    ASSERT_EQ(rename((dir / "other").c_str(), (dir / "file").c_str()), 0);
    EXPECT_TRUE(ReadFile(reading, buffer, sizeof buffer, &got, nullptr));  // already open
    EXPECT_EQ(std::string(buffer, got), "rst");
    BY_HANDLE_FILE_INFORMATION info{};
    // Index and size must be those found at the open: the old inode and 5 bytes, not the 12 of
    // "another file".
    ASSERT_TRUE(GetFileInformationByHandle(replaced, &info));
    EXPECT_EQ(info.nFileIndexLow, static_cast<DWORD>(opened));
    EXPECT_EQ(info.nFileSizeLow, 5u);
    // A value the call cannot leave by chance: the 0 checked below shows that the failing read did
    // store a count.
    got = 99;
    EXPECT_FALSE(ReadFile(replaced, buffer, sizeof buffer, &got, nullptr));  // never the new file
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(CloseHandle(reading));
    EXPECT_TRUE(CloseHandle(replaced));

    HANDLE times = openEntry(dir / "file", FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, DUMPER_FLAGS);
    ASSERT_NE(times, INVALID_HANDLE_VALUE);
    FILETIME when;
    // Seven units are 700 ns, so the comparison below passes only if the time is kept to the last
    // 100 ns unit.
    uint64_t t = (1300000000ull + 11644473600ull) * 10000000ull + 7;
    when.dwLowDateTime = static_cast<DWORD>(t);
    when.dwHighDateTime = static_cast<DWORD>(t >> 32);
    // Reading the information before the change matters: it gives the handle facts that would be
    // out of date if SetFileTime did not refresh them.
    ASSERT_TRUE(GetFileInformationByHandle(times, &info));
    EXPECT_NE(ticks(info.ftLastWriteTime), t);
    ASSERT_TRUE(SetFileTime(times, nullptr, nullptr, &when));
    ASSERT_TRUE(GetFileInformationByHandle(times, &info));
    EXPECT_EQ(ticks(info.ftLastWriteTime), t);
    EXPECT_TRUE(CloseHandle(times));
}

TEST(PlatformFiles, InjectedShortWriteReportsWhatReachedTheFile) {
    test::TempDir dir;
    HANDLE h = openEntry(dir / "out.txt", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The second write to a matching file stops after three bytes. The first one passes whole,
    // "second" leaves only "sec" behind, and the third continues from there, which gives "first
    // secthird".
    faults::shortWrite(2, 3, "out.txt");
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "first ", 6, &written, nullptr));
    EXPECT_FALSE(WriteFile(h, "second", 6, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(WriteFile(h, "third", 5, &written, nullptr));
    faults::reset();
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::readFile(dir / "out.txt"), "first secthird");
}

// The kernel itself writes less than asked when the file size limit is reached; the layer
// writes on until the real error comes and reports the bytes that did reach the file. Small
// writes to a new file are gathered: their failure comes at the write that hands them over, or
// at the close.
TEST(PlatformFiles, RealShortWriteIsRetriedUntilTheError) {
    test::TempDir dir;
    std::string path = dir / "limited";
    int status = test::exitStatusInChild([&] {
        // Going over the file size limit raises SIGXFSZ, which by default ends the process. Once
        // it is ignored, the write returns an error that the layer can report.
        signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are lowered, which an unprivileged process cannot undo,
        // so this has to happen in the child.
        struct rlimit limit = {5000, 5000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        HANDLE h = openEntry(path, GENERIC_WRITE, CREATE_ALWAYS);
        if (h == INVALID_HANDLE_VALUE) return 2;
        std::string data(100000, 'q');  // larger than what is gathered: written at once
        DWORD written = 0;
        if (WriteFile(h, data.data(), 100000, &written, nullptr)) return 3;
        // Of the 100000 bytes asked for, just the 5000 under the limit reach the file. The count
        // must say so even though the call as a whole fails.
        if (written != 5000) return 4;
        if (GetLastError() != ERROR_DISK_FULL) return 5;
        return CloseHandle(h) ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::readFile(path).size(), 5000u);

    status = test::exitStatusInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {5000, 5000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        HANDLE h = openEntry(path + ".new", GENERIC_WRITE, CREATE_NEW);  // gathers
        if (h == INVALID_HANDLE_VALUE) return 2;
        std::string line(1000, 'r');
        // Twelve lines make 12000 bytes, well over the limit, yet each write must succeed because
        // the data is only held so far. The error first shows in CloseHandle, so a caller that
        // ignores its result would miss the loss.
        for (int i = 0; i < 12; ++i) {
            if (!WriteFile(h, line.data(), 1000, nullptr, nullptr)) return 3;
        }
        if (CloseHandle(h)) return 4;
        return GetLastError() == ERROR_DISK_FULL ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
    // The failed close still delivers what fits: five of the twelve lines.
    EXPECT_EQ(test::readFile(path + ".new").size(), 5000u);
}

TEST(PlatformFiles, GatheredWritesReachTheFileInLargePiecesAndBeforeItsTimeIsSet) {
    test::TempDir dir;
    std::string path = dir / "gathered";
    HANDLE h = openEntry(path, GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string expected;
    for (int i = 0; i < 300; ++i) {  // about 300 KB in lines of about 1 KB
        // Lengths run from 1000 to 1006 and the letter changes with each line, so a lost, repeated
        // or misplaced piece shows in the final comparison. The lines add up to 300897 bytes.
        std::string line(1000 + i % 7, static_cast<char>('a' + i % 26));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
        EXPECT_EQ(written, line.size());
        expected += line;
    }
    EXPECT_LT(test::readFile(path).size(), expected.size());  // some are still held
    BY_HANDLE_FILE_INFORMATION info{};
    // The size must include the bytes still held back, although reading the file by name a moment
    // ago showed fewer.
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));  // sees every byte written
    EXPECT_EQ(info.nFileSizeLow, expected.size());
    FILETIME when = info.ftLastWriteTime;
    // One step of the high half is 2^32 units, about 429 seconds, so 100 steps go back nearly 12
    // hours. That is far enough from the present to tell the set time from one left by a late
    // write.
    when.dwHighDateTime -= 100;
    ASSERT_TRUE(WriteFile(h, "tail", 4, nullptr, nullptr));
    // The order inside the layer is what counts: if the held tail were written after the time was
    // set, the write would stamp the file with the current time and the last check would fail.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));  // the tail lands before the time
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(test::readFile(path), expected + "tail");
    struct stat st = lstatOf(path);
    uint64_t ticks = (uint64_t(when.dwHighDateTime) << 32) | when.dwLowDateTime;
    // Dividing drops the part below a second before the shift from 1601 to 1970, so whole seconds
    // are compared.
    EXPECT_EQ(st.st_mtim.tv_sec, static_cast<time_t>(ticks / 10000000 - 11644473600ull));
}

TEST(PlatformFiles, WriteToAClosedPipeFailsInsteadOfKillingTheProcess) {
    int status = test::exitStatusInChild([] {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        // Naming the descriptor under /proc lets CreateFileA open the pipe's write end by path,
        // which gives a handle the layer manages itself.
        std::string writeEnd = "/proc/self/fd/" + std::to_string(fds[1]);
        HANDLE h = openEntry(writeEnd, GENERIC_WRITE, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return 2;
        // Closes the only reader after the handle is open. A write now raises SIGPIPE, which by
        // default would end the child before it could return 0; the layer has to turn that into a
        // failed WriteFile.
        close(fds[0]);
        if (WriteFile(h, "lost", 4, nullptr, nullptr)) return 3;
        return CloseHandle(h) ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST(PlatformFiles, DeleteFile) {
    test::TempDir dir;
    test::writeFile(dir / "gone", "x");
    test::makeDirectory(dir / "sub");
    EXPECT_TRUE(DeleteFileA((dir / "gone").c_str()));
    EXPECT_FALSE(test::fileExists(dir / "gone"));
    EXPECT_FALSE(DeleteFileA((dir / "gone").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A directory is not removed by the file call, even an empty one: it fails with
    // ERROR_ACCESS_DENIED and `sub` stays.
    EXPECT_FALSE(DeleteFileA((dir / "sub").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(test::fileExists(dir / "sub"));
}

TEST(PlatformFiles, MoveFileReplacesOnlyWhenTold) {
    test::TempDir dir;
    test::writeFile(dir / "a", "A");
    test::writeFile(dir / "b", "B");
    // With no flags an existing target stops the move and both files keep their content. A plain
    // POSIX rename would have replaced `b` without a word.
    EXPECT_FALSE(MoveFileExA((dir / "a").c_str(), (dir / "b").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(test::readFile(dir / "a"), "A");
    EXPECT_EQ(test::readFile(dir / "b"), "B");
    EXPECT_TRUE(MoveFileExA((dir / "a").c_str(), (dir / "c").c_str(), 0));
    EXPECT_EQ(test::readFile(dir / "c"), "A");
    EXPECT_FALSE(test::fileExists(dir / "a"));
    // A link named as the target is replaced itself; what it pointed to stays.
    ASSERT_EQ(symlink("b", (dir / "link").c_str()), 0);
    EXPECT_TRUE(
        MoveFileExA((dir / "c").c_str(), (dir / "link").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(S_ISREG(lstatOf(dir / "link").st_mode));
    EXPECT_EQ(test::readFile(dir / "link"), "A");
    EXPECT_EQ(test::readFile(dir / "b"), "B");
    EXPECT_FALSE(MoveFileExA((dir / "missing").c_str(), (dir / "d").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformFiles, CopyFileCopiesDataStreamsAndTime) {
    test::TempDir dir;
    std::string from = dir / "source";
    test::writeFile(from, std::string(100000, 's'));
    // A stream is stored as an extended attribute under the `user.` prefix. The second one has a
    // colon in its name and an empty value, two cases a copy could easily lose.
    ASSERT_EQ(lsetxattr(from.c_str(), "user.tag", "value", 5, 0), 0);
    ASSERT_EQ(lsetxattr(from.c_str(), "user.a:b", "", 0, 0), 0);
    setTimes(from, 1300000000, 1400000000);
    // Existing destinations with a stream of their own: a plain file, a file with a second
    // name, and a link. The first is overwritten; the others are replaced by a new file, so
    // neither the second name nor the link's target is written through.
    test::writeFile(dir / "plain", "old");
    test::writeFile(dir / "linked", "old");
    ASSERT_EQ(link((dir / "linked").c_str(), (dir / "other-name").c_str()), 0);
    test::writeFile(dir / "target", "old");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    // The stale attribute goes on `target`, not on `link`, since Linux does not allow `user.`
    // attributes on symbolic links.
    for (const char* name : {"plain", "linked", "target"}) {
        ASSERT_EQ(lsetxattr((dir / name).c_str(), "user.stale", "x", 1, 0), 0);
    }
    for (const char* name : {"plain", "linked", "link"}) {
        std::string to = dir / name;
        // TRUE forbids replacing, so the call must fail and leave the destination's old content
        // readable. For `link` that content is read through the link.
        EXPECT_FALSE(CopyFileA(from.c_str(), to.c_str(), TRUE)) << name;
        EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS) << name;
        EXPECT_EQ(test::readFile(to), "old") << name;

        ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << name;
        EXPECT_TRUE(S_ISREG(lstatOf(to).st_mode)) << name;
        EXPECT_EQ(test::readFile(to), std::string(100000, 's')) << name;
        EXPECT_EQ(test::attributeOf(to, "user.tag"), "value") << name;
        EXPECT_EQ(test::attributeOf(to, "user.a:b"), "") << name;
        // The copy ends with the source's streams only; what the destination had before is not
        // merged in.
        EXPECT_EQ(test::attributeOf(to, "user.stale"), "<none>") << name;
        EXPECT_EQ(lstatOf(to).st_mtim.tv_sec, 1400000000) << name;
    }
    EXPECT_EQ(test::readFile(dir / "other-name"), "old");
    EXPECT_EQ(test::readFile(dir / "target"), "old");
    EXPECT_EQ(test::attributeOf(dir / "target", "user.stale"), "x");
    EXPECT_FALSE(CopyFileA(from.c_str(), from.c_str(), FALSE));  // never empties the source
    EXPECT_EQ(test::readFile(from).size(), 100000u);

    ASSERT_TRUE(CopyFileA(from.c_str(), (dir / "fresh").c_str(), TRUE));
    EXPECT_EQ(test::attributeOf(dir / "fresh", "user.tag"), "value");
    EXPECT_FALSE(CopyFileA((dir / "missing").c_str(), (dir / "x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(test::fileExists(dir / "x"));
}

TEST(PlatformFiles, CopyFileCopiesValuesLargerThanOneFirstRead) {
    test::LargeValueDir dir;  // where a value may be larger than ext4's one block
    std::string from = dir / "source";
    test::writeFile(from, "s");
    std::string big(60000, '\0');
    // Seven is odd, so i * 7 cut to a byte runs through all 256 values before repeating. The very
    // first byte is 0, so code that treated the value as a C string would copy nothing of it.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    test::setUserAttribute(from, "big", big);
    test::setUserAttribute(from, "small", "s");
    ASSERT_TRUE(CopyFileA(from.c_str(), (dir / "copy").c_str(), TRUE));
    EXPECT_EQ(test::userAttributes(dir / "copy"), test::userAttributes(from));
    EXPECT_EQ(test::attributeOf(dir / "copy", "user.big"), big);
}

TEST(PlatformFiles, TempFileNameTakesTheFirstFreeNumber) {
    test::TempDir dir;
    char out[MAX_PATH];
    // The return value is the number used in the name, and the file is created empty at once,
    // which is what keeps the name taken for the next call.
    EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "efd", 0, out), 1u);
    EXPECT_EQ(std::string(out), dir / "efd1.TMP");
    EXPECT_EQ(test::readFile(out), "");
    test::writeFile(dir / "efd2.TMP", "taken");
    // Numbers 1 and 2 are in use, so 3 is next. The trailing slash must not be doubled in the
    // resulting path.
    EXPECT_EQ(GetTempFileNameA((dir.path() + "/").c_str(), "efd", 0, out), 3u);
    EXPECT_EQ(std::string(out), dir / "efd3.TMP");
    EXPECT_EQ(test::readFile(dir / "efd2.TMP"), "taken");

    // Pads the directory with slashes to MAX_PATH - 8 characters. "efd1.TMP" adds 8 and the
    // terminator one more, a single character too many. The temporary directory's own path must be
    // shorter than MAX_PATH - 8, or the unsigned subtraction wraps.
    std::string deep = dir.path() + std::string(MAX_PATH - dir.path().size() - 8, '/');
    EXPECT_EQ(GetTempFileNameA(deep.c_str(), "efd", 0, out), 0u);  // would not fit in MAX_PATH
    EXPECT_EQ(GetTempFileNameA((dir / "missing").c_str(), "efd", 0, out), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "efd", 7, out), 0u);  // only 0 is asked for
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformFiles, DecryptSucceedsOnDataThatReads) {
    test::TempDir dir;
    test::writeFile(dir / "plain", "readable");
    test::makeDirectory(dir / "sub");
    // On readable data the call succeeds and leaves the content as it was; a missing file and a
    // directory both fail.
    EXPECT_TRUE(DecryptFileA((dir / "plain").c_str(), 0));
    EXPECT_EQ(test::readFile(dir / "plain"), "readable");
    EXPECT_FALSE(DecryptFileA((dir / "missing").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DecryptFileA((dir / "sub").c_str(), 0));
}

// On ntfs-3g the handle reports the volume's own word, read through the name it was opened by;
// a link still never looks like a directory.
TEST(PlatformFiles, InformationOnNtfs3gIsTheVolumesAttributeWord) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::string marked = volume / "marked";
    test::writeFile(marked, std::string(200, 'd'));  // more than an Interix special file holds
    // The attribute is big-endian, so the lowest byte of the word comes last. Hidden (0x02) and
    // archive (0x20) both fit in it, which gives 0, 0, 0, 0x22.
    const char word[4] = {0, 0, 0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE};
    ASSERT_EQ(lsetxattr(marked.c_str(), "system.ntfs_attrib_be", word, 4, 0), 0);
    test::makeDirectory(volume / "dir");
    ASSERT_EQ(symlink("dir", (volume / "link").c_str()), 0);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(infoOf(marked, DUMPER_FLAGS, &info));
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(infoOf(volume / "link", DUMPER_FLAGS, &info));
    // The mask leaves the volume free to set other bits. Of these two, the link opened itself must
    // show only the reparse point, even though it leads to a directory; followed, it must show
    // only the directory bit.
    EXPECT_EQ(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_REPARSE_POINT);
    ASSERT_TRUE(infoOf(volume / "link", FILE_FLAG_BACKUP_SEMANTICS, &info));  // followed
    EXPECT_EQ(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_DIRECTORY);
}
