// The file record of a file on a real NTFS volume (ntfs-3g): the volume's own attribute word,
// its security descriptor and its named stream.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <memory>
#include <string>

#include "support/dump_text.h"
#include "support/dumper_rig.h"
#include "support/file_target.h"
#include "support/ntfs_volume.h"
#include "support/run_texts.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

// Reads the attribute with lgetxattr, so a symbolic link would be asked itself rather than its
// target. The buffer holds 64 KiB, the largest attribute value Linux allows. A failed read records
// a non-fatal failure and returns an empty string, so callers must check the size before they use
// the bytes.
std::string attributeValue(const std::string& path, const char* name) {
    char value[65536];
    ssize_t n = lgetxattr(path.c_str(), name, value, sizeof(value));
    EXPECT_GE(n, 0) << name << ": " << strerror(errno);
    return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

// Pads to eight lowercase hex digits as the record's attribute line does: 0x26 becomes "00000026".
std::string hex8(uint32_t value) {
    char text[16];
    snprintf(text, sizeof(text), "%08x", value);
    return text;
}

std::string lastWriteLine(const std::string& path) {
    return "# LastWriteTime: " + test::lastWriteTimeHex(path);
}

// Dumps `path` with a fresh dumper; the record as the record sink wrote it.
std::string dumpRecord(const std::string& path, int32_t* result) {
    test::TempDir captures;
    std::string out = captures / "record.out";
    auto rig = std::make_unique<test::DumperRig>();
    test::FileTarget record(out);
    EXPECT_TRUE(record.isOpen());
    rig->records.attachPrimary(record.file());
    *result = rig->dumper.dumpFileStreams(rig->records, path.c_str()).error;
    rig->records.detachPrimary();
    rig.reset();
    return test::readFile(out);
}

TEST(FileStreamDumperOnNtfs, RecordShowsTheVolumesAttributesSecurityAndNamedStream) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::string path = volume / "marked.txt";
    // More than a few bytes: ntfs-3g takes a tiny file with the system bit for a special file.
    std::string data = "a file with the hidden and system bits set on the volume itself";
    test::writeFile(path, data);
    ASSERT_EQ(lsetxattr(path.c_str(), "user.tag", "hi\r\n", 4, 0), 0) << strerror(errno);

    std::string word = attributeValue(path, "system.ntfs_attrib_be");
    ASSERT_EQ(word.size(), 4u);
    uint32_t attributes = 0;
    for (unsigned char byte : word) attributes = (attributes << 8) | byte;
    attributes |= FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    unsigned char bigEndian[4] = {static_cast<unsigned char>(attributes >> 24),
                                  static_cast<unsigned char>(attributes >> 16),
                                  static_cast<unsigned char>(attributes >> 8),
                                  static_cast<unsigned char>(attributes)};
    ASSERT_EQ(lsetxattr(path.c_str(), "system.ntfs_attrib_be", bigEndian, 4, 0), 0)
        << strerror(errno);
    // What the volume keeps now, hidden and system included.
    word = attributeValue(path, "system.ntfs_attrib_be");
    ASSERT_EQ(word.size(), 4u);
    uint32_t stored = 0;
    for (unsigned char byte : word) stored = (stored << 8) | byte;
    ASSERT_EQ(stored & 0x6u, 0x6u);
    std::string security = attributeValue(path, "system.ntfs_acl");
    ASSERT_FALSE(security.empty());

    int32_t result = -1;
    std::string record = dumpRecord(path, &result);
    EXPECT_EQ(result, 0);

    // The expected names of the attribute word, in the record's order.
    std::string names;
    if (stored & FILE_ATTRIBUTE_ARCHIVE) names += " Archive";
    names += " Hidden System";
    std::string expected = test::crlf(
        "<marked.txt>\n# File attributes: " + hex8(stored) + "\n#-" + names + "\n" +
        lastWriteLine(path) + "\n" +
        "# Stream 1. security descriptor (contains security data)\n" +
        test::hexLines('@', test::littleEndian(BACKUP_SECURITY_DATA, 4) +
                                test::littleEndian(STREAM_CONTAINS_SECURITY, 4) +
                                test::littleEndian(security.size(), 8) + test::littleEndian(0, 4)) +
        test::hexLines('%', security) +
        "# Stream 2. standard data\n" +
        test::hexLines('@', test::headerBytes(BACKUP_DATA, data.size(), 0)) +
        "% ... dump skipped ...\n" +
        "# Stream 3. alternate data\n" +
        test::hexLines('@', test::headerBytes(BACKUP_ALTERNATE_DATA, 4, 20)) +
        test::hexLines('$', test::utf16(":tag:$DATA"), true) +
        test::hexLines('%', "hi\r\n", true) + "#\n");
    EXPECT_EQ(test::withoutChecks(record), expected);
    EXPECT_NE(record.find(test::checkLineOf(record) + "\r\n#\r\n"), std::string::npos) << record;
}

}  // namespace
