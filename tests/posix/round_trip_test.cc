// Back up a directory, lose every user attribute, restore, and compare with what the system's
// own attribute tools report, on an ordinary file system and on a real NTFS volume.
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ntfs_volume.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

struct WantedAttribute {
    std::string file;  // relative to the directory; "sub" is a directory
    std::string name;  // without "user."
    std::string value;
};

std::string bytesOf(size_t count, int seed) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += static_cast<char>((i * 31 + seed) & 0xFF);
    return out;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// `getfattr -R -d -m - -e hex` of the directory, its records sorted, so that the order in which
// the directory lists its entries does not matter.
std::string attributeReport(const std::string& directory) {
    std::string report = test::commandOutput("cd " + shellQuoted(directory) +
                                             " && getfattr -R -d -m - -e hex . 2>&1");
    std::vector<std::string> records;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find("\n\n", start);
        if (end == std::string::npos) end = report.size();
        records.push_back(report.substr(start, end - start));
        start = end + 2;
    }
    std::sort(records.begin(), records.end());
    std::string sorted;
    for (const std::string& record : records) sorted += record + "\n\n";
    return sorted;
}

void removeEveryUserAttribute(const std::string& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        test::removeUserAttributes(entry.path().string());
    }
}

void createEntries(const std::string& directory, const std::vector<WantedAttribute>& wanted) {
    for (const WantedAttribute& item : wanted) {
        std::string path = directory + "/" + item.file;
        if (item.file == "sub") {
            test::makeDirectory(path);
        } else if (!test::fileExists(path)) {
            test::writeFile(path, "main data of " + item.file);
        }
        test::setUserAttribute(path, item.name, item.value);
    }
}

// Backs the directory up, removes every user attribute and restores it with the program's own
// run flow; returns the report after the restore and checks the runs said nothing amiss.
std::string roundTrip(const std::string& directory, const std::string& before) {
    test::RunResult backup = test::runInProcess({"/B", "/D", "/H", directory});
    EXPECT_EQ(backup.output.find("rror"), std::string::npos) << backup.output;
    removeEveryUserAttribute(directory);
    EXPECT_NE(attributeReport(directory), before) << "the attributes were not removed";
    test::RunResult restore = test::runInProcess({"/R", directory});
    EXPECT_EQ(restore.output.find("rror"), std::string::npos) << restore.output;
    EXPECT_EQ(restore.output.find("unsafe"), std::string::npos) << restore.output;
    return attributeReport(directory);
}

std::vector<WantedAttribute> portableAttributes() {
    return {
        {"plain.txt", "binary", std::string("\x00\r\n\xff\x01", 5)},
        {"plain.txt", "empty", ""},
        {"plain.txt", "sixteen", bytesOf(16, 1)},
        {"plain.txt", "seventeen", bytesOf(17, 2)},
        {"plain.txt", "page", bytesOf(4096, 3)},
        {"plain.txt", "page.and.one", bytesOf(4097, 4)},
        {"plain.txt", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "utf-8 name"},
        {"r\xc3\xa9sum\xc3\xa9.txt", "tag", "utf-8 file name"},
        {".hidden", "tag", "a hidden file"},
        {"sub", "on.a.directory", "directory value"},
    };
}

TEST(RoundTrip, EveryUserAttributeComesBackAsTheAttributeToolsSeeIt) {
    test::LargeValueDir dir;  // 4097-byte values need more than ext4 keeps per file
    std::vector<WantedAttribute> wanted = portableAttributes();
    // POSIX names may hold what NTFS names may not.
    wanted.push_back({"plain.txt", "ctl\x01\x1f\x7f", "control characters in the name"});
    wanted.push_back({"plain.txt", "bad\xff\xfe", "a name that is not UTF-8"});
    wanted.push_back({"plain.txt", "DosStream.x:$DATA", "colons in the name"});
    wanted.push_back({"10:30.txt", "tag", "a colon in the file name"});
    wanted.push_back({"a:b:c", "x:y", "colons in both"});
    wanted.push_back({"not\xff\xfeutf8", "tag", "a file name that is not UTF-8"});
    // The largest value Linux keeps: its dump is read in several pieces, with lines that go on
    // from one read into the next.
    wanted.push_back({"largest.txt", "largest", bytesOf(65536, 5)});
    createEntries(dir.path(), wanted);
    std::string before = attributeReport(dir.path());
    ASSERT_NE(before.find("user.page.and.one="), std::string::npos) << before;

    EXPECT_EQ(roundTrip(dir.path(), before), before);
}

TEST(RoundTrip, NtfsVolumeGetsRealNamedStreams) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    std::vector<WantedAttribute> wanted = portableAttributes();
    createEntries(volume.root(), wanted);
    std::string before = attributeReport(volume.root());
    ASSERT_NE(before.find("user.page.and.one="), std::string::npos) << before;

    EXPECT_EQ(roundTrip(volume.root(), before), before);

    // Seen through the volume's Windows interface, the restored attributes are named streams.
    ASSERT_TRUE(volume.remount("streams_interface=windows")) << volume.problem();
    for (const WantedAttribute& item : wanted) {
        if (item.file == "sub") continue;  // a directory's stream cannot be opened as a file
        SCOPED_TRACE(item.name);
        std::string stream = volume / (item.file + ":" + item.name);
        EXPECT_EQ(test::readFile(stream), item.value);
        if (item.value.empty()) {
            EXPECT_TRUE(test::fileExists(stream));
        }
    }
}

}  // namespace
