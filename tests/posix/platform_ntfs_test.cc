// The listings and the backup interface on a real NTFS volume through ntfs-3g: the volume's own
// attribute word, its security descriptors, extended attributes, object ids and reparse data,
// and named streams as user attributes.
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/dump_text.h"
#include "support/ntfs_volume.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

std::string bigEndian32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string fromHex(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return out;
}

WIN32_FIND_DATAA findOne(const std::string& path) {
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA(path.c_str(), &data);
    EXPECT_NE(search, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return data;
}

struct Stream {
    uint32_t id = 0, attributes = 0;
    std::string name;  // UTF-16LE bytes
    std::string data;  // empty for the main data, which is skipped
    bool failed = false;
    DWORD error = 0;
};

// Every stream as the dumper reads it; a failed header read is recorded and reading goes on.
std::vector<Stream> backupStreams(const std::string& path, BOOL security) {
    std::vector<Stream> streams;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    if (file == INVALID_HANDLE_VALUE) return streams;
    LPVOID context = nullptr;
    std::vector<BYTE> buffer(70000);
    DWORD got = 0;
    while (streams.size() < 20) {
        Stream s;
        if (!BackupRead(file, buffer.data(), 20, &got, FALSE, security, &context)) {
            s.failed = true;
            s.error = GetLastError();
            streams.push_back(s);
            continue;
        }
        if (got == 0) break;
        uint32_t header[5];
        memcpy(header, buffer.data(), 20);
        s.id = header[0];
        s.attributes = header[1];
        EXPECT_TRUE(BackupRead(file, buffer.data(), header[4], &got, FALSE, security, &context));
        s.name.assign(reinterpret_cast<char*>(buffer.data()), got);
        if (s.id != BACKUP_DATA) {
            EXPECT_TRUE(BackupRead(file, buffer.data(), header[2], &got, FALSE, security, &context));
            s.data.assign(reinterpret_cast<char*>(buffer.data()), got);
        }
        DWORD low = 0, high = 0;
        BackupSeek(file, header[2], header[3], &low, &high, &context);
        streams.push_back(s);
    }
    BackupRead(file, nullptr, 0, &got, TRUE, FALSE, &context);
    CloseHandle(file);
    return streams;
}

std::vector<uint32_t> idsOf(const std::vector<Stream>& streams) {
    std::vector<uint32_t> ids;
    for (const Stream& s : streams) ids.push_back(s.failed ? 0 : s.id);
    return ids;
}

// Big enough that ntfs-3g never takes a file with the system bit for an Interix special file.
const std::string SOME_DATA(200, 'd');

TEST(NtfsTest, AttributeWordIsTheVolumesOwn) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::string marked = volume / "marked";
    test::writeFile(marked, SOME_DATA);
    const DWORD word = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    test::setAttribute(marked, "system.ntfs_attrib_be", bigEndian32(word));
    test::writeFile(volume / ".dotted", SOME_DATA);  // not hidden: the volume says so
    test::makeDirectory(volume / "dir");

    EXPECT_EQ(findOne(marked).dwFileAttributes, word);
    EXPECT_EQ(findOne(volume / ".dotted").dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(findOne(volume / "dir").dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY,
              FILE_ATTRIBUTE_DIRECTORY);
}

TEST(NtfsTest, StreamsComeInTheirOrderWithTheVolumesOwnData) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::string path = volume / "file";
    test::writeFile(path, SOME_DATA);
    test::setAttribute(path, "user.tag", "tagged");
    const std::string ea = fromHex("100000000002030041420078797a0000");  // one EA: AB = "xyz"
    test::setAttribute(path, "system.ntfs_ea", ea);
    const std::string objectId = fromHex("00112233445566778899aabbccddeeff");
    test::setAttribute(path, "system.ntfs_object_id", objectId);
    std::string acl = test::attributeOf(path, "system.ntfs_acl");
    ASSERT_NE(acl, "<none>");

    std::vector<Stream> streams = backupStreams(path, TRUE);
    ASSERT_EQ(idsOf(streams), std::vector<uint32_t>({BACKUP_SECURITY_DATA, BACKUP_DATA,
                                                     BACKUP_EA_DATA, BACKUP_ALTERNATE_DATA,
                                                     BACKUP_OBJECT_ID}));
    EXPECT_EQ(streams[0].attributes, STREAM_CONTAINS_SECURITY);
    EXPECT_EQ(streams[0].data, acl);
    EXPECT_EQ(streams[2].data, ea);
    EXPECT_EQ(streams[3].name, test::utf16(":tag:$DATA"));
    EXPECT_EQ(streams[3].data, "tagged");
    EXPECT_EQ(streams[4].data, test::attributeOf(path, "system.ntfs_object_id"));
    EXPECT_EQ(streams[4].data.substr(0, 16), objectId);

    // Without security the descriptor is left out and nothing else changes.
    EXPECT_EQ(idsOf(backupStreams(path, FALSE)),
              std::vector<uint32_t>({BACKUP_DATA, BACKUP_EA_DATA, BACKUP_ALTERNATE_DATA,
                                     BACKUP_OBJECT_ID}));
}

TEST(NtfsTest, NamedStreamIsTheUserAttributeOfTheSameName) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::string path = volume / "file";
    test::writeFile(path, SOME_DATA);
    test::setAttribute(path, "user.note", "kept as a stream");
    ASSERT_TRUE(volume.remount("streams_interface=windows")) << volume.problem();
    EXPECT_EQ(test::readFile(path + ":note"), "kept as a stream");
}

TEST(NtfsTest, StreamLargerThanAnAttributeCanCarryFailsItsOwnReadOnly) {
    test::NtfsVolume volume("streams_interface=windows");
    REQUIRE_NTFS_VOLUME(volume);
    std::string path = volume / "file";
    test::writeFile(path, SOME_DATA);
    test::writeFile(path + ":big", std::string(100000, 'b'));
    test::writeFile(path + ":small", "s");
    ASSERT_TRUE(volume.remount()) << volume.problem();

    std::vector<Stream> streams = backupStreams(path, FALSE);
    // The stream that cannot be read fails with a code of its own; the others still come.
    int failures = 0;
    for (const Stream& s : streams) {
        if (s.failed) {
            ++failures;
            EXPECT_EQ(s.error, ERROR_FILE_TOO_LARGE);
        }
    }
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(streams.size(), 3u);
    const Stream& small = streams[1].failed ? streams[2] : streams[1];
    EXPECT_EQ(small.name, test::utf16(":small:$DATA"));
    EXPECT_EQ(small.data, "s");
}

TEST(NtfsTest, ReparseDataOfLinks) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    test::writeFile(volume / "target", SOME_DATA);
    // A Windows symbolic link (IO_REPARSE_TAG_SYMLINK, relative, to "target") stored as the
    // volume's own reparse data; the entry shows as a link once the volume is mounted again.
    std::string windowsLink = volume / "windows-link";
    test::writeFile(windowsLink, "");
    const std::string reparse = fromHex(
        "0c0000a0" "2400" "0000" "0000" "0c00" "0c00" "0c00" "01000000"
        "740061007200670065007400" "740061007200670065007400");
    test::setAttribute(windowsLink, "system.ntfs_reparse_data", reparse);
    // A link made through ntfs-3g itself carries no reparse data: it gets the LX buffer.
    std::string posixLink = volume / "posix-link";
    ASSERT_EQ(symlink("target", posixLink.c_str()), 0);
    ASSERT_TRUE(volume.remount()) << volume.problem();

    WIN32_FIND_DATAA found = findOne(windowsLink);
    EXPECT_EQ(found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(found.dwReserved0, 0xA000000Cu);
    std::vector<Stream> streams = backupStreams(windowsLink, FALSE);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams.back().id, BACKUP_REPARSE_DATA);
    EXPECT_EQ(streams.back().data, reparse);

    EXPECT_EQ(findOne(posixLink).dwReserved0, IO_REPARSE_TAG_LX_SYMLINK);
    streams = backupStreams(posixLink, FALSE);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams.back().id, BACKUP_REPARSE_DATA);
    EXPECT_EQ(streams.back().data.substr(0, 4), fromHex("1d0000a0"));
    EXPECT_EQ(streams.back().data.substr(12), "target");
}

}  // namespace
