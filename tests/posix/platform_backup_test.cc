// BackupRead / BackupSeek on real files with real user attributes: stream order and bytes, the
// pieces a read delivers, seeks that stay inside their stream, links, special files, directories.
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/win32.h"
#include "support/dump_text.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

// The user.* attribute names of `path` in the order the file system lists them.
std::vector<std::string> userAttributes(const std::string& path) {
    char list[4096];
    ssize_t n = llistxattr(path.c_str(), list, sizeof list);
    std::vector<std::string> names;
    // The list is a run of names that each end in a zero byte, so a step is the name's length plus
    // one. A failed call returns -1 and leaves the result empty.
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(list + at)) + 1) {
        if (strncmp(list + at, "user.", 5) == 0) names.push_back(list + at + 5);
    }
    return names;
}

// The 20-byte header as Windows lays it out.
std::string header(uint32_t id, uint32_t attributes, uint64_t size, uint32_t nameBytes) {
    // The fields start at bytes 0, 4, 8 and 16, and the name length counts bytes, not UTF-16
    // units.
    return test::littleEndian(id, 4) + test::littleEndian(attributes, 4) +
           test::littleEndian(size, 8) + test::littleEndian(nameBytes, 4);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, and
// FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened. The caller closes the handle.
HANDLE openForBackup(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

struct Stream {
    std::string head;  // header and name bytes
    std::string data;  // empty when skipped
    // The id is little-endian and the ids compared in these tests are below 256, so its first byte
    // is enough.
    uint32_t id() const { return static_cast<unsigned char>(head[0]); }
};

// One BackupRead of up to `count` bytes; "<failed>" when it fails.
std::string readPiece(HANDLE file, DWORD count, LPVOID* context, BOOL security = TRUE) {
    // The extra byte keeps the buffer pointer valid when count is 0, as it is for the name of a
    // stream without one.
    std::vector<BYTE> buffer(count + 1);
    DWORD got = 0xDEAD;
    // The marker keeps a failure apart from an empty string, which means that the read succeeded
    // and delivered nothing.
    if (!BackupRead(file, buffer.data(), count, &got, FALSE, security, context)) return "<failed>";
    return std::string(reinterpret_cast<char*>(buffer.data()), got);
}

// Reads every stream as the dumper does: header, name, data (main data skipped by a seek).
std::vector<Stream> readAllStreams(HANDLE file, BOOL security = TRUE) {
    std::vector<Stream> streams;
    // BackupRead keeps its place in the context, so one variable has to go through all reads and
    // seeks of a file, starting as null.
    LPVOID context = nullptr;
    for (;;) {
        std::string head = readPiece(file, 20, &context, security);
        if (head.empty()) break;
        EXPECT_EQ(head.size(), 20u);
        // EXPECT_EQ does not stop the function, so this break keeps the copies below from reading
        // past a short header.
        if (head.size() != 20) break;
        Stream s;
        uint32_t nameBytes, sizeLow, sizeHigh;
        // The size is stored as two 32-bit halves at bytes 8 and 12, followed by the name length
        // at byte 16.
        memcpy(&sizeLow, &head[8], 4);
        memcpy(&sizeHigh, &head[12], 4);
        memcpy(&nameBytes, &head[16], 4);
        s.head = head + readPiece(file, nameBytes, &context, security);
        EXPECT_EQ(s.head.size(), 20u + nameBytes);
        uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
        if (s.id() != BACKUP_DATA) {
            s.data = readPiece(file, static_cast<DWORD>(size), &context, security);
            EXPECT_EQ(s.data.size(), size);
        }
        DWORD low = 0, high = 0;
        // For main data this skips the whole stream. For the others the data has already been
        // read, so the seek has nothing left to skip and cannot reach into the next stream; its
        // result is therefore ignored.
        BackupSeek(file, sizeLow, sizeHigh, &low, &high, &context);
        streams.push_back(s);
        EXPECT_LT(streams.size(), 100u);
        // The limit ends the loop if the reads never report the end of the streams.
        if (streams.size() >= 100) break;
    }
    DWORD none = 0;
    // The call with abort set releases the context, and comes before the caller closes the handle.
    EXPECT_TRUE(BackupRead(file, nullptr, 0, &none, TRUE, FALSE, &context));
    return streams;
}

class BackupTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(BackupTest, MainDataThenOneStreamPerUserAttributeInListingOrder) {
    // Setting a trusted.* attribute takes a privilege that ordinary users lack.
    if (geteuid() != 0) GTEST_SKIP() << "needs root: sets a trusted.* attribute";
    std::string path = dir / "file";
    test::writeFile(path, "hello");
    test::setAttribute(path, "user.alpha", "A");
    test::setAttribute(path, "user.empty", "");
    // The length is given because the value starts with a zero byte, which would end a C string at
    // once.
    test::setAttribute(path, "user.binary", std::string("\0\xff\x01\n", 4));
    test::setAttribute(path, "trusted.not-a-stream", "x");  // only user.* are streams
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<Stream> streams = readAllStreams(file);
    CloseHandle(file);

    std::vector<std::string> order = userAttributes(path);
    // userAttributes leaves out the trusted.* name, so this count also shows that no stream was
    // made for it.
    ASSERT_EQ(streams.size(), 1 + order.size());
    EXPECT_EQ(streams[0].head, header(BACKUP_DATA, 0, 5, 0));
    for (size_t i = 0; i < order.size(); ++i) {
        // Stream names are UTF-16 between a colon and ":$DATA": for alpha that is 12 units, so the
        // header must say 24 bytes. The empty value still gets a stream, with size 0.
        std::string name = test::utf16(":" + order[i] + ":$DATA");
        std::string value = order[i] == "alpha" ? "A"
                          : order[i] == "empty" ? ""
                                                : std::string("\0\xff\x01\n", 4);
        EXPECT_EQ(streams[1 + i].head,
                  header(BACKUP_ALTERNATE_DATA, 0, value.size(), name.size()) + name) << order[i];
        EXPECT_EQ(streams[1 + i].data, value) << order[i];
    }
}

TEST_F(BackupTest, ReadsComeInThePiecesAskedForAndNeverCrossAStream) {
    std::string path = dir / "file";
    test::writeFile(path, "");
    test::setAttribute(path, "user.s", "0123456789");
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LPVOID context = nullptr;
    // An empty file still has its main data stream; a large read ends with its header.
    EXPECT_EQ(readPiece(file, 4096, &context), header(BACKUP_DATA, 0, 0, 0));
    std::string name = test::utf16(":s:$DATA");
    // Header, name and data take 20 + 16 + 10 = 46 bytes.
    std::string whole = header(BACKUP_ALTERNATE_DATA, 0, 10, name.size()) + name + "0123456789";
    std::string pieces;
    // 7 and 13 bytes split the header, 3 end inside the name, and 100 gets the 23 bytes that are
    // left: 13 of the name and 10 of data. A read may thus cross from header to name to data
    // within one stream.
    for (DWORD count : {7u, 13u, 3u, 100u}) {
        std::string piece = readPiece(file, count, &context);
        EXPECT_EQ(piece.size(), std::min<size_t>(count, whole.size() - pieces.size()));
        pieces += piece;
    }
    EXPECT_EQ(pieces, whole);
    // The end of the streams is a success with no bytes, and asking again gives the same answer.
    EXPECT_EQ(readPiece(file, 4096, &context), "");  // no more streams
    EXPECT_EQ(readPiece(file, 4096, &context), "");
    DWORD got = 1;
    EXPECT_TRUE(BackupRead(file, nullptr, 0, &got, TRUE, FALSE, &context));
    EXPECT_EQ(context, nullptr);
    CloseHandle(file);
}

TEST_F(BackupTest, SeekSkipsOnlyTheCurrentStreamsData) {
    std::string path = dir / "file";
    test::writeFile(path, std::string(5000, 'm'));
    test::setAttribute(path, "user.s", "0123456789");
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LPVOID context = nullptr;
    DWORD low = 0, high = 0;
    ASSERT_EQ(readPiece(file, 20, &context), header(BACKUP_DATA, 0, 5000, 0));
    EXPECT_TRUE(BackupSeek(file, 4000, 0, &low, &high, &context));
    EXPECT_EQ(low, 4000u);
    // More than is left: what is left is skipped, and the call says it fell short.
    EXPECT_FALSE(BackupSeek(file, 0, 1, &low, &high, &context));
    EXPECT_EQ(GetLastError(), ERROR_SEEK);
    EXPECT_EQ(low, 1000u);
    EXPECT_EQ(high, 0u);

    std::string name = test::utf16(":s:$DATA");
    // With the main data used up, the next read begins at the header of the next stream.
    ASSERT_EQ(readPiece(file, 20 + name.size(), &context),
              header(BACKUP_ALTERNATE_DATA, 0, 10, name.size()) + name);
    // Skipping 3 and reading 4 of the 10 bytes leaves 3, which is all the next seek can move.
    EXPECT_TRUE(BackupSeek(file, 3, 0, &low, &high, &context));
    EXPECT_EQ(low, 3u);
    EXPECT_EQ(readPiece(file, 4, &context), "3456");
    EXPECT_FALSE(BackupSeek(file, 10, 0, &low, &high, &context));
    EXPECT_EQ(low, 3u);
    EXPECT_FALSE(BackupSeek(file, 10, 0, &low, &high, &context));  // at the end: nothing
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(readPiece(file, 20, &context), "");  // the seeks never went past the last stream
    BackupRead(file, nullptr, 0, &low, TRUE, FALSE, &context);
    CloseHandle(file);
}

TEST_F(BackupTest, MainDataReadsAsTheFilesBytes) {
    std::string path = dir / "file";
    std::string content(6000, '\0');
    // Multiplying by 7 runs through all 256 byte values, zero included, so text handling that
    // stops at or alters a byte would show.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    test::writeFile(path, content);
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LPVOID context = nullptr;
    ASSERT_EQ(readPiece(file, 20, &context), header(BACKUP_DATA, 0, 6000, 0));
    std::string data = readPiece(file, 4096, &context);
    // 4096 bytes came with the first read, so this one gets the remaining 1904.
    data += readPiece(file, 4096, &context);
    EXPECT_EQ(data, content);
    DWORD got = 0;
    BackupRead(file, nullptr, 0, &got, TRUE, FALSE, &context);
    CloseHandle(file);
}

TEST_F(BackupTest, SymbolicLinkGivesOnlyItsLxSymlinkReparseData) {
    std::string link = dir / "link";
    const std::string target = "some/target \xff";
    // The target does not exist and is not valid UTF-8; the link has to be read without resolving
    // it, and its bytes must come through unchanged.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    HANDLE file = openForBackup(link);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<Stream> streams = readAllStreams(file);
    CloseHandle(file);
    // The layout is the tag, a length, a 32-bit 2 and the target without a closing zero. The
    // length counts what follows it, 4 + 13 = 17, so the whole buffer is 25 bytes.
    std::string buffer = test::littleEndian(IO_REPARSE_TAG_LX_SYMLINK, 4) +
                         std::string{static_cast<char>(4 + target.size()), '\0', '\0', '\0'} +
                         test::littleEndian(2, 4) + target;
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].head, header(BACKUP_REPARSE_DATA, 0, buffer.size(), 0));
    EXPECT_EQ(streams[0].data, buffer);
}

TEST_F(BackupTest, FifoSocketAndDirectoryHaveNoMainDataAndNeverBlock) {
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string socketPath = dir / "sock";
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and the copy stops one byte short, so the path stays terminated.
    strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding creates the socket's entry in the directory.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string sub = dir / "sub";
    test::makeDirectory(sub);
    test::setAttribute(sub, "user.note", "on a directory");

    alarm(20);  // a blocking open or read ends the test run instead of hanging it
    for (const std::string& path : {fifo, socketPath}) {
        HANDLE file = openForBackup(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        EXPECT_TRUE(readAllStreams(file).empty()) << path;
        CloseHandle(file);
    }
    HANDLE file = openForBackup(sub);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<Stream> streams = readAllStreams(file);
    CloseHandle(file);
    // The alarm is cancelled here, or it would later end the process in the middle of another
    // test.
    alarm(0);
    close(s);
    // The directory's attribute is its first and only stream, as no main data comes before it.
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].id(), BACKUP_ALTERNATE_DATA);
    EXPECT_EQ(streams[0].data, "on a directory");
}

TEST_F(BackupTest, StreamNamesThatAreNotUtf8RoundTripAsLoneSurrogates) {
    std::string path = dir / "file";
    test::writeFile(path, "");
    // The name mixes a stray FF byte, which becomes the lone surrogate U+DCFF, with a valid pair
    // that becomes the single unit U+00E9.
    test::setAttribute(path, "user.b\xff\xc3\xa9", "v");
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<Stream> streams = readAllStreams(file);
    CloseHandle(file);
    ASSERT_EQ(streams.size(), 2u);
    // ':' 'b' U+DCFF U+00E9 ':' '$' 'D' 'A' 'T' 'A'
    std::string name = test::utf16(":b") + "\xff\xdc" + std::string("\xe9\0", 2) + test::utf16(":$DATA");
    EXPECT_EQ(streams[1].head, header(BACKUP_ALTERNATE_DATA, 0, 1, name.size()) + name);
}

TEST_F(BackupTest, AbortReleasesAndAFreshContextStartsOver) {
    std::string path = dir / "file";
    test::writeFile(path, "abc");
    test::setAttribute(path, "user.s", "v");
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LPVOID context = nullptr;
    ASSERT_EQ(readPiece(file, 20, &context), header(BACKUP_DATA, 0, 3, 0));
    ASSERT_NE(context, nullptr);
    DWORD got = 7;
    EXPECT_TRUE(BackupRead(file, nullptr, 0, &got, TRUE, FALSE, &context));
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(got, 0u);
    // The handle stays open, yet the null context brings the first header again instead of going
    // on with the file's data.
    EXPECT_EQ(readPiece(file, 20, &context), header(BACKUP_DATA, 0, 3, 0));
    BackupRead(file, nullptr, 0, &got, TRUE, FALSE, &context);
    CloseHandle(file);
}

TEST_F(BackupTest, InjectedFailureHitsTheNthReadOnly) {
    std::string path = dir / "file";
    test::writeFile(path, "abc");
    test::setAttribute(path, "user.s", "v");
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    faults::reset();
    // The 2 picks the second BackupRead on this file; the reads before and after it succeed.
    faults::failCall("BackupRead", 2, ERROR_READ_FAULT, "file");
    LPVOID context = nullptr;
    EXPECT_EQ(readPiece(file, 20, &context), header(BACKUP_DATA, 0, 3, 0));
    EXPECT_EQ(readPiece(file, 20, &context), "<failed>");
    EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
    EXPECT_EQ(readPiece(file, 3, &context), "abc");  // the failed call consumed nothing
    // The fault is cleared before the releasing call, which is a BackupRead too.
    faults::reset();
    DWORD got = 0;
    EXPECT_TRUE(BackupRead(file, nullptr, 0, &got, TRUE, FALSE, &context));
    EXPECT_EQ(context, nullptr);
    CloseHandle(file);
}

// Through a final link that the open followed, the streams are the target's: its main data and
// its named streams, never the link's reparse data.
TEST_F(BackupTest, FollowedLinkGivesTheTargetsStreams) {
    std::string target = dir / "target";
    test::writeFile(target, "target data");
    test::setAttribute(target, "user.tag", "on the target");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through the link to its target.
    HANDLE file = CreateFileA((dir / "link").c_str(), GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<Stream> streams = readAllStreams(file);
    CloseHandle(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].head, header(BACKUP_DATA, 0, 11, 0));
    EXPECT_EQ(streams[1].id(), BACKUP_ALTERNATE_DATA);
    EXPECT_EQ(streams[1].data, "on the target");
}

// One entry after the other reuses what the previous one left (the context and its storage):
// each entry still gets exactly its own streams, whatever the one before it held, from the
// longest name an attribute can have and a value too large to be kept, to no stream at all.
TEST_F(BackupTest, EachEntryGetsOnlyItsOwnStreamsWhateverTheOneBeforeHeld) {
    test::LargeValueDir large;
    // 250 stray bytes: the longest NAME of a user.* attribute, one UTF-16 unit per byte.
    const std::string longest(250, '\xff');
    const std::string bigValue(10000, 'v');
    struct Entry {
        std::string name;
        std::string attribute;  // NAME of user.NAME, empty for none
        std::string value;
    } entries[] = {
        {"long", longest, bigValue},
        {"short", "s", "abc"},
        {"none", "", ""},
        {"mid", "m\xc3\xa9", std::string(5000, '\0')},
        {"tiny", "t", "1"},
    };
    // The files are all written before the first is read. Each one's content is its own name, so
    // the main data size also differs between some neighbours: 4 for "none", 3 for "mid".
    for (const Entry& e : entries) {
        test::writeFile(large / e.name, e.name);
        if (e.attribute.empty()) continue;
        std::string attribute = "user." + e.attribute;
        if (lsetxattr((large / e.name).c_str(), attribute.c_str(), e.value.data(), e.value.size(),
                      0) != 0) {
            GTEST_SKIP() << "no file system here keeps a value of " << e.value.size() << " bytes";
        }
    }
    // The second round puts "long" after "tiny", so the largest entry is also read after a small
    // one.
    for (int round = 0; round < 2; ++round) {
        for (const Entry& e : entries) {
            HANDLE file = openForBackup(large / e.name);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            std::vector<Stream> streams = readAllStreams(file);
            CloseHandle(file);
            ASSERT_EQ(streams.size(), e.attribute.empty() ? 1u : 2u) << e.name;
            EXPECT_EQ(streams[0].head, header(BACKUP_DATA, 0, e.name.size(), 0)) << e.name;
            if (e.attribute.empty()) continue;
            std::string name;
            // The expected names are built by hand for the two special cases. The longest has 1 +
            // 250 + 6 = 257 units, 514 bytes; in "mid" the two UTF-8 bytes become one unit, giving
            // 9 units, 18 bytes.
            if (e.attribute == longest) {
                name = test::utf16(":");
                for (size_t i = 0; i < longest.size(); ++i) name += "\xff\xdc";  // U+DCFF
                name += test::utf16(":$DATA");
            } else if (e.attribute == "m\xc3\xa9") {
                name = test::utf16(":m") + std::string("\xe9\0", 2) + test::utf16(":$DATA");
            } else {
                name = test::utf16(":" + e.attribute + ":$DATA");
            }
            EXPECT_EQ(streams[1].head,
                      header(BACKUP_ALTERNATE_DATA, 0, e.value.size(), name.size()) + name)
                << e.name;
            EXPECT_EQ(streams[1].data, e.value) << e.name;
        }
    }
}

// Name lists and values too large for the first, page-sized read are still delivered whole.
TEST_F(BackupTest, LongNameListsAndLargeValuesComeWhole) {
    test::LargeValueDir large;
    std::string path = large / "file";
    test::writeFile(path, "");
    std::string big(60000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
    bool kept = lsetxattr(path.c_str(), "user.big", big.data(), big.size(), 0) == 0;
    // The 40 names take 126 or 127 bytes plus a closing zero each, so with user.big the list is
    // 5119 bytes, more than a 4096-byte page. The loop stops at the first attribute the file
    // system refuses.
    for (int i = 0; kept && i < 40; ++i) {
        std::string name = "user." + std::string(120, 'n') + std::to_string(i);
        kept = lsetxattr(path.c_str(), name.c_str(), "v", 1, 0) == 0;
    }
    if (!kept) GTEST_SKIP() << "no file system here keeps that many attributes";
    HANDLE file = openForBackup(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<Stream> streams = readAllStreams(file);
    CloseHandle(file);
    std::map<std::string, std::string> found;
    // Stream 0 is the main data, which has no name.
    for (size_t i = 1; i < streams.size(); ++i) {
        std::string name;  // ":" NAME ":$DATA" in UTF-16LE, all ASCII here
        // The name starts after the 20-byte header, and every second byte is the low half of a
        // unit, which for ASCII is the character.
        for (size_t at = 20; at < streams[i].head.size(); at += 2) name += streams[i].head[at];
        found[name] = streams[i].data;
    }
    std::map<std::string, std::string> wanted;
    // The file's earlier helper reads the list into 4096 bytes, too few for this one, so the names
    // and values come from the support library.
    for (const auto& entry : test::userAttributes(path)) {
        wanted[":" + entry.first + ":$DATA"] = entry.second;
    }
    // 40 small attributes and the big one; the count also rules out that two empty maps are
    // compared.
    ASSERT_EQ(wanted.size(), 41u);
    EXPECT_EQ(found, wanted);
    EXPECT_EQ(found[":big:$DATA"], big);
}

}  // namespace
