// The Linux backend of the seam, through platform::FileSystem, on real files and real extended
// attributes in temporary directories.
//
// The behaviours every backend shares (listings, examination, the backup layout, named streams,
// attributes and times, dump files, scratch copies) are cases run against each entry of
// BACKENDS: a backend comes with a Scene that lays out the entries a case starts from. The
// behaviours of the Linux mapping itself (the attribute word from the mode, the U+DC80 escapes,
// LX symlink buffers, flock, signals, ntfs-3g) follow on real files alone.
#include "platform/linux/linux_file_system.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/status.h"
#include "platform/name_conversion.h"
#include "platform/reader_bound.h"
#include "support/child_process.h"
#include "support/current_directory.h"
#include "support/deep_tree.h"
#include "support/dump_text.h"
#include "support/ntfs_volume.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

using platform::EntryFacts;
using platform::Failure;
using platform::FileSystem;
using platform::Status;

constexpr uint32_t READONLY = 0x1, HIDDEN = 0x2, SYSTEM = 0x4, DIRECTORY = 0x10, ARCHIVE = 0x20,
                   REPARSE_POINT = 0x400;
constexpr uint32_t DATA = 1, EA_DATA = 2, SECURITY_DATA = 3, ALTERNATE_DATA = 4, OBJECT_ID = 7,
                   REPARSE_DATA = 8;
constexpr uint32_t LX_SYMLINK = 0xA000001D;

// ---------------------------------------------------------------------------------------------
// Helpers over the interface.

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
const char16_t* units(const std::u16string& s) { return s.data(); }
int32_t count(const std::u16string& s) { return static_cast<int32_t>(s.size()); }

// Facts that carry a last-write time alone, for putBackLastWriteTime to set.
EntryFacts timeOnly(platform::FileTime time) {
    EntryFacts facts;
    facts.lastWriteTime = time;
    return facts;
}

// Opens an entry's streams and reads the facts the open entry has.
Status openWithFacts(FileSystem& fs, const char* path, EntryFacts* facts,
                     std::unique_ptr<platform::EntryStreams>* streams) {
    Status opened = fs.openEntryStreams(path, nullptr, streams);
    if (!opened.ok()) return opened;
    return (*streams)->facts(facts);
}
std::u16string streamName(const std::string& ascii) { return wide(":" + ascii + ":$DATA"); }

// The 20-byte header as the backup interface lays it out.
std::string header(uint32_t id, uint32_t attributes, uint64_t size, uint32_t nameBytes) {
    return test::littleEndian(id, 4) + test::littleEndian(attributes, 4) +
           test::littleEndian(size, 8) + test::littleEndian(nameBytes, 4);
}

struct Listed {
    std::string name;
    EntryFacts facts;
};

// Every entry a search gives, or the search's failure.
std::vector<Listed> listAll(FileSystem& fs, const std::string& pattern, Status* status,
                            bool directoriesOnly = false) {
    std::vector<Listed> entries;
    std::unique_ptr<platform::DirectoryListing> listing;
    *status = fs.search(pattern.c_str(), directoriesOnly, &listing);
    if (!status->ok()) return entries;
    platform::ListedEntry entry;
    Status next;
    while ((next = listing->next(&entry)).ok() && entries.size() < 1000) {
        entries.push_back({std::string(entry.name, entry.nameLength), entry.facts});
    }
    EXPECT_EQ(next.failure, Failure::EndOfListing);
    return entries;
}

std::vector<std::string> namesOf(const std::vector<Listed>& entries) {
    std::vector<std::string> names;
    for (const Listed& e : entries) names.push_back(e.name);
    return names;
}

struct Stream {
    std::string head;  // header and name bytes
    std::string data;  // empty for the main data, which is skipped
    uint32_t id() const { return static_cast<unsigned char>(head[0]); }
    std::string name() const { return head.substr(20); }
};

// One read of up to `wanted` bytes; "<failed>" when it fails.
std::string readPiece(platform::EntryStreams& streams, uint32_t wanted, Status* status = nullptr) {
    std::vector<uint8_t> buffer(wanted + 1);
    uint32_t got = 0xDEAD;
    Status read = streams.read(buffer.data(), wanted, &got);
    if (status != nullptr) *status = read;
    if (!read.ok()) return "<failed>";
    return std::string(reinterpret_cast<char*>(buffer.data()), got);
}

// Every stream as the dumper reads it: header, name, data (the main data skipped). A stream that
// fails to begin is recorded with an empty head and its status in `failures`.
std::vector<Stream> readAllStreams(platform::EntryStreams& streams,
                                   std::vector<Status>* failures = nullptr) {
    std::vector<Stream> all;
    while (all.size() < 100) {
        Status status;
        std::string head = readPiece(streams, 20, &status);
        if (!status.ok()) {
            EXPECT_NE(failures, nullptr) << "failure " << status.systemError;
            if (failures == nullptr) break;
            failures->push_back(status);
            continue;
        }
        if (head.empty()) break;
        EXPECT_EQ(head.size(), 20u);
        if (head.size() != 20) break;
        uint64_t size = 0;
        uint32_t nameBytes = 0;
        memcpy(&size, &head[8], 8);
        memcpy(&nameBytes, &head[16], 4);
        Stream s;
        s.head = head + readPiece(streams, nameBytes);
        EXPECT_EQ(s.head.size(), 20u + nameBytes);
        if (s.id() != DATA) {
            s.data = readPiece(streams, static_cast<uint32_t>(size));
            EXPECT_EQ(s.data.size(), size);
        }
        streams.skipData(size);
        all.push_back(s);
    }
    return all;
}

std::vector<Stream> backupStreams(FileSystem& fs, const std::string& path,
                                  std::vector<Status>* failures = nullptr) {
    std::unique_ptr<platform::EntryStreams> streams;
    EntryFacts facts;
    Status opened = openWithFacts(fs, path.c_str(), &facts, &streams);
    EXPECT_TRUE(opened.ok()) << path << " error " << opened.systemError;
    if (!opened.ok()) return {};
    return readAllStreams(*streams, failures);
}

// The stream names listStreams gives, in its order.
std::vector<std::u16string> streamNames(FileSystem& fs, const std::string& path,
                                        Status* status = nullptr) {
    std::vector<std::u16string> names;
    Status listed = fs.listStreams(
        path.c_str(), nullptr,
        [](void* context, const char16_t* name, int32_t n) {
            static_cast<std::vector<std::u16string>*>(context)->emplace_back(
                reinterpret_cast<const char16_t*>(name), static_cast<size_t>(n));
        },
        &names);
    if (status != nullptr) *status = listed;
    return names;
}

// The whole value of a stream, or "<status N>" when it cannot be opened.
std::string readStream(FileSystem& fs, const std::string& path, const std::u16string& name) {
    std::unique_ptr<platform::StreamReading> reading;
    Status opened = fs.openStreamForReading(path.c_str(), units(name), count(name), &reading);
    if (!opened.ok()) return "<status " + std::to_string(static_cast<int>(opened.failure)) + ">";
    std::string value;
    uint8_t buffer[7];  // small pieces: the reading goes on where the last one stopped
    uint32_t got = 0;
    while (reading->read(buffer, sizeof buffer, &got).ok() && got != 0) {
        value.append(reinterpret_cast<char*>(buffer), got);
    }
    return value;
}

// Opens, writes in pieces and commits; the commit's status.
Status writeStream(FileSystem& fs, const std::string& path, const std::u16string& name,
                   const std::string& value, bool* created = nullptr) {
    std::unique_ptr<platform::StreamWriting> writing;
    bool made = false;
    Status opened = fs.openStreamForWriting(path.c_str(), units(name), count(name), EntryFacts{},
                                            &made, &writing);
    if (created != nullptr) *created = made;
    if (!opened.ok()) return opened;
    for (size_t at = 0; at < value.size(); at += 1000) {
        std::string piece = value.substr(at, 1000);
        uint32_t written = 0;
        Status wrote = writing->write(reinterpret_cast<const uint8_t*>(piece.data()),
                                      static_cast<uint32_t>(piece.size()), &written);
        if (!wrote.ok()) return wrote;
        EXPECT_EQ(written, piece.size());
    }
    return writing->commit();
}

std::string readWhole(platform::ReadableFile& file) {
    std::string bytes;
    uint8_t buffer[4096];
    uint32_t got = 0;
    while (file.read(buffer, sizeof buffer, &got).ok() && got != 0) {
        bytes.append(reinterpret_cast<char*>(buffer), got);
    }
    return bytes;
}

Status writeAll(platform::WritableFile& file, const std::string& bytes) {
    uint32_t written = 0;
    return file.write(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()), &written);
}

// ---------------------------------------------------------------------------------------------
// The backends and the scenes they lay out.

// Lays out the entries a case starts from, in the backend's world; paths are relative to root().
class Scene {
public:
    virtual ~Scene() = default;
    virtual FileSystem& fs() = 0;
    virtual std::string root() const = 0;
    virtual void makeFile(const std::string& path, const std::string& data) = 0;
    virtual void makeDirectory(const std::string& path) = 0;
    virtual void makeLink(const std::string& path, const std::string& target) = 0;
    // The named stream NAME (on Linux the attribute user.NAME).
    virtual void setStream(const std::string& path, const std::string& name,
                           const std::string& value) = 0;
    // The last-write time, as the dump's 100 ns count.
    virtual void setLastWriteTime(const std::string& path, platform::FileTime time) = 0;

    std::string at(const std::string& path) const { return root() + "/" + path; }
};

class RealFilesScene final : public Scene {
public:
    FileSystem& fs() override { return platform::linuxFileSystem(); }
    std::string root() const override { return dir_.path(); }
    void makeFile(const std::string& path, const std::string& data) override {
        test::writeFile(at(path), data);
    }
    void makeDirectory(const std::string& path) override { test::makeDirectory(at(path)); }
    void makeLink(const std::string& path, const std::string& target) override {
        ASSERT_EQ(symlink(target.c_str(), at(path).c_str()), 0);
    }
    void setStream(const std::string& path, const std::string& name,
                   const std::string& value) override {
        test::setUserAttribute(at(path), name, value);
    }
    void setLastWriteTime(const std::string& path, platform::FileTime time) override {
        int64_t seconds = static_cast<int64_t>(time / 10000000) - 11644473600LL;
        test::setModificationTime(at(path), static_cast<time_t>(seconds),
                                  static_cast<long>(time % 10000000) * 100);
    }

private:
    test::TempDir dir_;
};

struct Backend {
    const char* name;
    std::function<std::unique_ptr<Scene>()> makeScene;
};

const Backend BACKENDS[] = {
    {"Linux", [] { return std::unique_ptr<Scene>(new RealFilesScene); }},
};

class FileSystemCase : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { scene_ = GetParam().makeScene(); }
    Scene& scene() { return *scene_; }
    FileSystem& fs() { return scene_->fs(); }
    std::string at(const std::string& path) const { return scene_->at(path); }

private:
    std::unique_ptr<Scene> scene_;
};

INSTANTIATE_TEST_SUITE_P(Backends, FileSystemCase, ::testing::ValuesIn(BACKENDS),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Listing and examining.

TEST_P(FileSystemCase, WholeListingHasEveryEntryWithItsFactsAndAnEntryNamedStarFirst) {
    scene().makeDirectory("d");
    scene().makeFile("d/plain", "12345");
    scene().makeFile("d/.dotted", "");
    scene().makeDirectory("d/sub");
    scene().makeLink("d/link", "plain");
    scene().makeFile("d/*", "star");
    scene().setLastWriteTime("d/plain", 132000000001234567ull);

    Status status;
    std::vector<Listed> entries = listAll(fs(), at("d/*"), &status);
    ASSERT_TRUE(status.ok());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "*");  // the entry of that very name, then the whole directory
    std::multiset<std::string> names;
    std::map<std::string, EntryFacts> facts;
    for (const Listed& e : entries) {
        names.insert(e.name);
        facts[e.name] = e.facts;
    }
    EXPECT_EQ(names,
              (std::multiset<std::string>{"*", ".", "..", ".dotted", "link", "plain", "sub"}));
    EXPECT_EQ(facts["plain"].attributes, ARCHIVE);
    EXPECT_EQ(facts["plain"].lastWriteTime, 132000000001234567ull);
    EXPECT_EQ(facts[".dotted"].attributes, ARCHIVE | HIDDEN);
    EXPECT_EQ(facts["sub"].attributes, DIRECTORY);
    EXPECT_EQ(facts["."].attributes & (DIRECTORY | HIDDEN), DIRECTORY);
    EXPECT_EQ(facts[".."].attributes & (DIRECTORY | HIDDEN), DIRECTORY);
    EXPECT_EQ(facts["link"].attributes & (REPARSE_POINT | DIRECTORY), REPARSE_POINT);
    EXPECT_NE(facts["link"].reparseTag, 0u);
}

TEST_P(FileSystemCase, SearchOfOnePathOrPatternGivesWhatItNames) {
    scene().makeDirectory("d");
    scene().makeFile("d/a1", "");
    scene().makeFile("d/a2", "");
    scene().makeFile("d/b", "");
    scene().makeDirectory("d/sub");
    scene().makeDirectory("d/.hidden");
    scene().makeLink("d/to-sub", "sub");  // a link is never a directory
    struct Case {
        std::string pattern;
        bool directoriesOnly;
        Failure failure;
        std::set<std::string> names;
    } cases[] = {
        {"d/b", false, Failure::None, {"b"}},
        {"d/sub", true, Failure::None, {"sub"}},
        {"d/b", true, Failure::None, {"b"}},  // a name is its entry, whatever the entry is
        {"d/a?", false, Failure::None, {"a1", "a2"}},
        {"d/*", true, Failure::None, {".", "..", ".hidden", "sub"}},
        {"d/c*", false, Failure::FileNotFound, {}},
        {"d/c*", true, Failure::FileNotFound, {}},
        {"d/missing", false, Failure::FileNotFound, {}},
        {"d/", false, Failure::FileNotFound, {}},
        {"d/", true, Failure::FileNotFound, {}},
        {"nowhere/*", false, Failure::PathNotFound, {}},
        {"nowhere/*", true, Failure::PathNotFound, {}},
        {"nowhere/name", false, Failure::PathNotFound, {}},
        {"d/b/x", false, Failure::PathNotFound, {}},
        {"d/b/*", true, Failure::PathNotFound, {}},  // the directory part is a file
    };
    for (const Case& c : cases) {
        Status status;
        std::vector<Listed> entries = listAll(fs(), at(c.pattern), &status, c.directoriesOnly);
        EXPECT_EQ(status.failure, c.failure) << c.pattern;
        std::vector<std::string> names = namesOf(entries);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.names) << c.pattern;
        EXPECT_EQ(names.size(), c.names.size()) << c.pattern;
    }
}

TEST_P(FileSystemCase, ExamineGivesTheEntrysOwnFactsAndTellsWhatIsMissing) {
    scene().makeFile("file", "x");
    scene().makeDirectory("dir");
    scene().makeLink("link", "dir");
    scene().setLastWriteTime("file", 130000000000000001ull);
    EntryFacts facts;
    ASSERT_TRUE(fs().examine(at("file").c_str(), &facts).ok());
    EXPECT_EQ(facts.attributes, ARCHIVE);
    EXPECT_EQ(facts.lastWriteTime, 130000000000000001ull);
    EXPECT_EQ(facts.size, 1u);
    ASSERT_TRUE(fs().examine(at("link").c_str(), &facts).ok());
    EXPECT_EQ(facts.attributes & (REPARSE_POINT | DIRECTORY), REPARSE_POINT);  // never followed
    EXPECT_EQ(fs().examine(at("missing").c_str(), &facts).failure, Failure::FileNotFound);
    EXPECT_EQ(fs().examine(at("gone/file").c_str(), &facts).failure, Failure::PathNotFound);
    EXPECT_EQ(fs().examine(at("file/below").c_str(), &facts).failure, Failure::PathNotFound);
    EXPECT_EQ(fs().examine("", &facts).failure, Failure::PathNotFound);

    uint32_t tag = 0;
    EXPECT_TRUE(fs().reparseTag(at("link").c_str(), &tag));
    EXPECT_NE(tag, 0u);
    EXPECT_FALSE(fs().reparseTag(at("file").c_str(), &tag));
    EXPECT_FALSE(fs().reparseTag(at("missing").c_str(), &tag));
}

// ---------------------------------------------------------------------------------------------
// The backup layout.

TEST_P(FileSystemCase, BackupGivesMainDataThenEachNamedStreamInListingOrder) {
    scene().makeFile("file", "hello");
    scene().setStream("file", "alpha", "A");
    scene().setStream("file", "empty", "");
    scene().setStream("file", "binary", std::string("\0\xff\x01\n", 4));
    std::vector<std::u16string> order = streamNames(fs(), at("file"));
    ASSERT_EQ(order.size(), 3u);
    std::map<std::u16string, std::string> values = {
        {streamName("alpha"), "A"},
        {streamName("empty"), ""},
        {streamName("binary"), std::string("\0\xff\x01\n", 4)}};
    EntryFacts facts;
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(openWithFacts(fs(), at("file").c_str(), &facts, &streams).ok());
    EXPECT_EQ(facts.attributes, ARCHIVE);
    std::vector<Stream> all = readAllStreams(*streams);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].head, header(DATA, 0, 5, 0));
    for (size_t i = 0; i < order.size(); ++i) {
        std::string name(reinterpret_cast<const char*>(order[i].data()), 2 * order[i].size());
        const std::string& value = values[order[i]];
        EXPECT_EQ(all[1 + i].head, header(ALTERNATE_DATA, 0, value.size(), name.size()) + name);
        EXPECT_EQ(all[1 + i].data, value);
    }
}

TEST_P(FileSystemCase, ReadsComeInThePiecesAskedForAndNeverCrossAStream) {
    scene().makeFile("file", "");
    scene().setStream("file", "s", "0123456789");
    EntryFacts facts;
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(openWithFacts(fs(), at("file").c_str(), &facts, &streams).ok());
    // An empty file still has its main data stream; a large read ends with its header.
    EXPECT_EQ(readPiece(*streams, 4096), header(DATA, 0, 0, 0));
    std::string name = test::utf16(":s:$DATA");
    std::string whole = header(ALTERNATE_DATA, 0, 10, name.size()) + name + "0123456789";
    std::string pieces;
    for (uint32_t wanted : {7u, 13u, 3u, 100u}) {
        std::string piece = readPiece(*streams, wanted);
        EXPECT_EQ(piece.size(), std::min<size_t>(wanted, whole.size() - pieces.size()));
        pieces += piece;
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(readPiece(*streams, 4096), "");  // no more streams
    EXPECT_EQ(readPiece(*streams, 4096), "");
}

TEST_P(FileSystemCase, SkipPassesOnlyOverTheCurrentStreamsData) {
    scene().makeFile("file", std::string(5000, 'm'));
    scene().setStream("file", "s", "0123456789");
    EntryFacts facts;
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(openWithFacts(fs(), at("file").c_str(), &facts, &streams).ok());
    ASSERT_EQ(readPiece(*streams, 20), header(DATA, 0, 5000, 0));
    streams->skipData(4000);
    EXPECT_EQ(readPiece(*streams, 3), "mmm");  // the main data's last 1000 bytes are still there
    streams->skipData(1ull << 32);             // more than is left: the rest, and no further
    std::string name = test::utf16(":s:$DATA");
    ASSERT_EQ(readPiece(*streams, 20 + name.size()),
              header(ALTERNATE_DATA, 0, 10, name.size()) + name);
    streams->skipData(3);
    EXPECT_EQ(readPiece(*streams, 4), "3456");
    streams->skipData(10);
    streams->skipData(10);  // at the end: nothing
    EXPECT_EQ(readPiece(*streams, 20), "");
}

TEST_P(FileSystemCase, MainDataReadsAsTheFilesBytes) {
    std::string content(6000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    scene().makeFile("file", content);
    EntryFacts facts;
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(openWithFacts(fs(), at("file").c_str(), &facts, &streams).ok());
    ASSERT_EQ(readPiece(*streams, 20), header(DATA, 0, 6000, 0));
    std::string data = readPiece(*streams, 4096);
    data += readPiece(*streams, 4096);
    EXPECT_EQ(data, content);
}

TEST_P(FileSystemCase, DirectoryHasNoMainDataButItsNamedStreams) {
    scene().makeDirectory("sub");
    scene().setStream("sub", "note", "on a directory");
    std::vector<Stream> all = backupStreams(fs(), at("sub"));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id(), ALTERNATE_DATA);
    EXPECT_EQ(all[0].data, "on a directory");
}

TEST_P(FileSystemCase, EntryStreamsOfWhatIsNotThereFailAsMissing) {
    EntryFacts facts;
    std::unique_ptr<platform::EntryStreams> streams;
    EXPECT_EQ(openWithFacts(fs(), at("missing").c_str(), &facts, &streams).failure,
              Failure::FileNotFound);
    EXPECT_EQ(openWithFacts(fs(), at("gone/x").c_str(), &facts, &streams).failure,
              Failure::PathNotFound);
    EXPECT_EQ(streams, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Named streams.

TEST_P(FileSystemCase, StreamsAreListedReadWrittenAndRemoved) {
    scene().makeFile("file", "data");
    scene().setStream("file", "old", "before");
    EXPECT_EQ(streamNames(fs(), at("file")), std::vector<std::u16string>{streamName("old")});
    EXPECT_EQ(readStream(fs(), at("file"), streamName("old")), "before");

    bool created = true;
    EXPECT_TRUE(writeStream(fs(), at("file"), streamName("old"), "after", &created).ok());
    EXPECT_FALSE(created);  // it existed
    EXPECT_EQ(readStream(fs(), at("file"), streamName("old")), "after");
    std::string longer(2500, 'b');  // in pieces, and more than ext4 keeps beside its others
    for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(writeStream(fs(), at("file"), streamName("new"), longer, &created).ok());
    // Linux sets nothing before the commit: the open creates no stream that a writing given up
    // would have to remove.
    EXPECT_FALSE(created);
    EXPECT_TRUE(readStream(fs(), at("file"), streamName("new")) == longer);
    EXPECT_TRUE(writeStream(fs(), at("file"), streamName("none"), "").ok());  // an empty value
    EXPECT_EQ(readStream(fs(), at("file"), streamName("none")), "");
    EXPECT_EQ(streamNames(fs(), at("file")).size(), 3u);

    EXPECT_TRUE(
        fs().removeStream(at("file").c_str(), units(streamName("old")), count(streamName("old")))
            .ok());
    EXPECT_EQ(
        fs().removeStream(at("file").c_str(), units(streamName("old")), count(streamName("old")))
            .failure,
        Failure::FileNotFound);
    EXPECT_EQ(readStream(fs(), at("file"), streamName("old")), "<status 1>");  // FileNotFound
    EXPECT_EQ(test::readFile(at("file")).size(), 4u);
}

TEST_P(FileSystemCase, WritingGivenUpLeavesTheStreamAsItWas) {
    scene().makeFile("file", "");
    scene().setStream("file", "kept", "old value");
    for (const std::string& stream : {std::string("kept"), std::string("fresh")}) {
        std::unique_ptr<platform::StreamWriting> writing;
        bool created = false;
        std::u16string name = streamName(stream);
        ASSERT_TRUE(fs().openStreamForWriting(at("file").c_str(), units(name), count(name),
                                              EntryFacts{}, &created, &writing)
                        .ok());
        uint32_t written = 0;
        ASSERT_TRUE(writing->write(reinterpret_cast<const uint8_t*>("part"), 4, &written).ok());
        writing.reset();  // abandoned: no commit
    }
    EXPECT_EQ(readStream(fs(), at("file"), streamName("kept")), "old value");
    EXPECT_EQ(streamNames(fs(), at("file")), std::vector<std::u16string>{streamName("kept")});
}

TEST_P(FileSystemCase, StreamOpensOfWhatIsNotThereFailAsMissingAndNeverCreateTheFile) {
    scene().makeFile("file", "");
    std::u16string name = streamName("s");
    struct Case {
        std::string path;
        Failure failure;
    } cases[] = {{"missing", Failure::FileNotFound}, {"gone/file", Failure::PathNotFound}};
    for (const Case& c : cases) {
        std::unique_ptr<platform::StreamWriting> writing;
        std::unique_ptr<platform::StreamReading> reading;
        bool created = false;
        EXPECT_EQ(fs().openStreamForWriting(at(c.path).c_str(), units(name), count(name),
                                            EntryFacts{}, &created, &writing)
                      .failure,
                  c.failure)
            << c.path;
        EXPECT_EQ(fs().openStreamForReading(at(c.path).c_str(), units(name), count(name), &reading)
                      .failure,
                  c.failure)
            << c.path;
        EXPECT_EQ(fs().removeStream(at(c.path).c_str(), units(name), count(name)).failure,
                  c.failure)
            << c.path;
        Status listed;
        streamNames(fs(), at(c.path), &listed);
        EXPECT_EQ(listed.failure, c.failure) << c.path;
        EntryFacts facts;
        EXPECT_FALSE(fs().examine(at(c.path).c_str(), &facts).ok()) << c.path;
    }
    EXPECT_EQ(readStream(fs(), at("file"), name), "<status 1>");
}

// ---------------------------------------------------------------------------------------------
// Attributes and times.

TEST_P(FileSystemCase, ReadOnlyStateIsSetAndLifted) {
    scene().makeFile("file", "");
    EntryFacts facts;
    ASSERT_TRUE(fs().setAttributes(at("file").c_str(), READONLY | ARCHIVE).ok());
    ASSERT_TRUE(fs().examine(at("file").c_str(), &facts).ok());
    EXPECT_EQ(facts.attributes, READONLY | ARCHIVE);
    ASSERT_TRUE(fs().setAttributes(at("file").c_str(), ARCHIVE).ok());
    ASSERT_TRUE(fs().examine(at("file").c_str(), &facts).ok());
    EXPECT_EQ(facts.attributes, ARCHIVE);
    EXPECT_EQ(fs().setAttributes(at("missing").c_str(), ARCHIVE).failure, Failure::FileNotFound);
}

TEST_P(FileSystemCase, LastWriteTimeIsPutBack) {
    scene().makeFile("file", "");
    const platform::FileTime time = 131000000009876543ull;
    ASSERT_TRUE(fs().putBackLastWriteTime(at("file").c_str(), timeOnly(time)).ok());
    EntryFacts facts;
    ASSERT_TRUE(fs().examine(at("file").c_str(), &facts).ok());
    EXPECT_EQ(facts.lastWriteTime, time);
    EXPECT_TRUE(fs().putBackLastWriteTime(at("file").c_str(), timeOnly(time)).ok());
    EXPECT_EQ(fs().putBackLastWriteTime(at("missing").c_str(), timeOnly(time)).failure,
              Failure::FileNotFound);
}

// ---------------------------------------------------------------------------------------------
// Dump files.

TEST_P(FileSystemCase, NewDumpIsCreatedOnceAndHeldShutWhileItIsWritten) {
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(fs().createExclusively(at("new.shd").c_str(), &dump).ok());
    std::unique_ptr<platform::WritableFile> second;
    EXPECT_EQ(fs().createExclusively(at("new.shd").c_str(), &second).failure,
              Failure::AlreadyExists);
    std::unique_ptr<platform::ReadableFile> leftover;
    EXPECT_EQ(fs().openNewDumpUnshared(at("new.shd").c_str(), &leftover).failure,
              Failure::SharingViolation);
    ASSERT_TRUE(writeAll(*dump, "QELVOR dump\r\nrest").ok());
    ASSERT_TRUE(dump->close().ok());
    ASSERT_TRUE(fs().openNewDumpUnshared(at("new.shd").c_str(), &leftover).ok());
    EXPECT_EQ(readWhole(*leftover), "QELVOR dump\r\nrest");
    leftover.reset();

    std::unique_ptr<platform::ReadableFile> reading;
    ASSERT_TRUE(fs().openDump(at("new.shd").c_str(), &reading).ok());
    ASSERT_TRUE(reading->seekTo(13).ok());
    EXPECT_EQ(readWhole(*reading), "rest");
    EXPECT_EQ(fs().openDump(at("missing").c_str(), &reading).failure, Failure::FileNotFound);
    EXPECT_EQ(fs().openDump(at("gone/x").c_str(), &reading).failure, Failure::PathNotFound);
    EXPECT_EQ(fs().createExclusively(at("gone/x").c_str(), &second).failure, Failure::PathNotFound);
}

TEST_P(FileSystemCase, LogIsCreatedOrEmptied) {
    scene().makeFile("log", "old contents");
    std::unique_ptr<platform::WritableFile> log;
    ASSERT_TRUE(fs().createLog(at("log").c_str(), &log).ok());
    ASSERT_TRUE(writeAll(*log, "new").ok());
    ASSERT_TRUE(log->close().ok());
    EXPECT_EQ(test::readFile(at("log")), "new");
    ASSERT_TRUE(fs().createLog(at("fresh").c_str(), &log).ok());
    log.reset();  // closed without a word
    EXPECT_TRUE(test::fileExists(at("fresh")));
    // A directory is neither a log nor a dump.
    scene().makeDirectory("sub");
    EXPECT_EQ(fs().createLog(at("sub").c_str(), &log).failure, Failure::Other);
    std::unique_ptr<platform::ReadableFile> dump;
    EXPECT_EQ(fs().openDump(at("sub").c_str(), &dump).failure, Failure::Other);
}

TEST_P(FileSystemCase, ReplacementAndRemovalOfDumps) {
    scene().makeFile("qelvor.shd", "old");
    scene().makeFile("qelvor.new", "new");
    ASSERT_TRUE(fs().replaceFile(at("qelvor.shd").c_str(), at("qelvor.new").c_str()).ok());
    EXPECT_EQ(test::readFile(at("qelvor.shd")), "new");
    EXPECT_FALSE(test::fileExists(at("qelvor.new")));
    scene().makeFile("first.new", "first");  // nothing to replace: moved in place
    ASSERT_TRUE(fs().replaceFile(at("first.shd").c_str(), at("first.new").c_str()).ok());
    EXPECT_EQ(test::readFile(at("first.shd")), "first");
    EXPECT_EQ(fs().replaceFile(at("x.shd").c_str(), at("missing").c_str()).failure,
              Failure::FileNotFound);

    ASSERT_TRUE(fs().removeFile(at("qelvor.shd").c_str()).ok());
    EXPECT_EQ(fs().removeFile(at("qelvor.shd").c_str()).failure, Failure::FileNotFound);
    EXPECT_EQ(fs().removeFile(at("gone/x").c_str()).failure, Failure::PathNotFound);
    scene().makeDirectory("sub");
    EXPECT_EQ(fs().removeFile(at("sub").c_str()).failure, Failure::Other);
    EXPECT_TRUE(test::fileExists(at("sub")));
}

// ---------------------------------------------------------------------------------------------
// The scratch copy of an encrypted file.

TEST_P(FileSystemCase, ScratchCopyHasTheDataAndTheStreams) {
    scene().makeFile("secret", "plain text");
    scene().setStream("secret", "s", "stream value");
    std::string firstMade;
    std::string secondMade;
    ASSERT_TRUE(fs().makeScratchName(scene().root().c_str(), "efdxyz", &firstMade).ok());
    ASSERT_TRUE(fs().makeScratchName(scene().root().c_str(), "efd", &secondMade).ok());
    EXPECT_EQ(firstMade, at("efd1.TMP"));  // three bytes of the prefix, then the number
    EXPECT_EQ(secondMade, at("efd2.TMP"));
    const char* first = firstMade.c_str();
    const char* second = secondMade.c_str();
    ASSERT_TRUE(fs().copyFile(at("secret").c_str(), first).ok());
    EXPECT_EQ(test::readFile(first), "plain text");
    EXPECT_EQ(readStream(fs(), first, streamName("s")), "stream value");
    EXPECT_TRUE(fs().decrypt(first).ok());
    EXPECT_EQ(fs().copyFile(at("missing").c_str(), second).failure, Failure::FileNotFound);

    scene().makeFile("efd3.TMP", "taken");  // the next free number, the taken name left alone
    std::string third;
    ASSERT_TRUE(fs().makeScratchName((scene().root() + "/").c_str(), "efd", &third).ok());
    EXPECT_EQ(third, at("efd4.TMP"));
    EXPECT_EQ(test::readFile(at("efd3.TMP")), "taken");
    EXPECT_EQ(fs().makeScratchName(at("missing").c_str(), "efd", &third).failure,
              Failure::PathNotFound);
    EXPECT_EQ(fs().decrypt(at("missing").c_str()).failure, Failure::FileNotFound);
    scene().makeDirectory("sub");
    EXPECT_FALSE(fs().decrypt(at("sub").c_str()).ok());
}

TEST_P(FileSystemCase, SystemQuestions) {
    EXPECT_TRUE(fs().isNtFamily());
    EXPECT_NE(fs().standardError(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The Linux mapping itself, on real files.

class LinuxFileSystemTest : public ::testing::Test {
protected:
    FileSystem& fs = platform::linuxFileSystem();
    test::TempDir dir;
};

TEST_F(LinuxFileSystemTest, AttributeWordFollowsTheModeTypeAndName) {
    std::string readOnly = dir / "read-only";
    test::writeFile(readOnly, "");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(mkfifo((dir / ".fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/", (dir / "to-root").c_str()), 0);
    test::makeDirectory(dir / "locked");
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0555), 0);
    test::writeFile(dir / ".hidden", "");
    ASSERT_EQ(symlink(".fifo", (dir / "to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    test::writeFile(dir / "caf\xE9", "");  // Latin-1, not UTF-8
    struct Case {
        std::string name;  // in the scratch directory, or an absolute path
        uint32_t attributes;
    } cases[] = {
        {"read-only", ARCHIVE | READONLY}, {".hidden", ARCHIVE | HIDDEN},
        {".fifo", SYSTEM | HIDDEN},        {"/dev/null", SYSTEM},
        {"to-root", REPARSE_POINT},  // a link to a directory is no directory
        {"to-fifo", REPARSE_POINT},        {"dangling", REPARSE_POINT},
        {"locked", DIRECTORY | READONLY},  {"caf\xE9", ARCHIVE},
    };
    alarm(20);  // an open that blocks on the FIFO ends the test run instead of hanging it
    for (const Case& c : cases) {
        std::string path = c.name[0] == '/' ? c.name : dir / c.name;
        EntryFacts examined;
        ASSERT_TRUE(fs.examine(path.c_str(), &examined).ok()) << c.name;
        EXPECT_EQ(examined.attributes, c.attributes) << c.name;
        uint32_t attributes = 0;
        ASSERT_TRUE(fs.attributesOf(path.c_str(), &attributes).ok()) << c.name;
        EXPECT_EQ(attributes, c.attributes) << c.name;
        EntryFacts opened;
        std::unique_ptr<platform::EntryStreams> streams;
        ASSERT_TRUE(openWithFacts(fs, path.c_str(), &opened, &streams).ok()) << c.name;
        EXPECT_EQ(opened.attributes, c.attributes) << c.name;
        Status status;
        std::vector<Listed> listed = listAll(fs, path, &status);
        ASSERT_EQ(listed.size(), 1u) << c.name;
        EXPECT_EQ(listed[0].facts.attributes, c.attributes) << c.name;
        EXPECT_EQ(listed[0].facts.reparseTag, (c.attributes & REPARSE_POINT) ? LX_SYMLINK : 0u)
            << c.name;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(examined.mode, st.st_mode) << c.name;
        EXPECT_EQ(examined.owner, st.st_uid) << c.name;
    }
    alarm(0);
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0755), 0);
}

TEST_F(LinuxFileSystemTest, ReadOnlyIsTheOwnersWriteBitAndLinksAreLeftAlone) {
    std::string file = dir / "file";
    test::writeFile(file, "");
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    ASSERT_TRUE(fs.setAttributes(file.c_str(), READONLY | HIDDEN | SYSTEM).ok());
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0464u);  // only the owner's write bit goes
    ASSERT_TRUE(fs.setAttributes((dir / "link").c_str(), 0).ok());
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0464u);  // never through the link
    ASSERT_TRUE(fs.setAttributes(file.c_str(), ARCHIVE).ok());
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    test::makeDirectory(dir / "sub");
    ASSERT_EQ(chmod((dir / "sub").c_str(), 0755), 0);
    ASSERT_TRUE(fs.setAttributes((dir / "sub").c_str(), READONLY | DIRECTORY).ok());
    ASSERT_EQ(stat((dir / "sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    ASSERT_EQ(chmod((dir / "sub").c_str(), 0755), 0);
}

TEST_F(LinuxFileSystemTest, TimeIsPutBackOnTheEntryItselfAndLeftAloneWhenItIsTheSame) {
    std::string file = dir / "file";
    test::writeFile(file, "");
    test::setModificationTime(file, 1500000000, 123456789);  // below 100 ns: 89 more
    struct timespec access = {1400000000, 0};
    struct timespec times[2] = {access, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EntryFacts facts;
    ASSERT_TRUE(fs.examine(file.c_str(), &facts).ok());
    ASSERT_TRUE(fs.putBackLastWriteTime(file.c_str(), timeOnly(facts.lastWriteTime)).ok());
    EXPECT_EQ(test::modificationTime(file).tv_nsec, 123456789);  // not cut to 100 ns
    ASSERT_TRUE(fs.putBackLastWriteTime(file.c_str(), timeOnly(facts.lastWriteTime + 10)).ok());
    EXPECT_EQ(test::modificationTime(file).tv_nsec, 123456700 + 1000);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1400000000);  // the access time stays

    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    ASSERT_TRUE(
        fs.putBackLastWriteTime((dir / "link").c_str(), timeOnly(facts.lastWriteTime)).ok());
    EXPECT_EQ(test::modificationTime(file).tv_nsec, 123456700 + 1000);  // the target's stays
    struct stat link;
    ASSERT_EQ(lstat((dir / "link").c_str(), &link), 0);
    EXPECT_EQ(link.st_mtim.tv_sec, 1500000000);
}

TEST_F(LinuxFileSystemTest, SymbolicLinkGivesOnlyItsLxSymlinkReparseData) {
    const std::string target = "some/target \xff";
    test::writeFile(dir / "real", "target data");
    test::setUserAttribute(dir / "real", "tag", "on the target");
    ASSERT_EQ(symlink(target.c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("real", (dir / "to-real").c_str()), 0);
    std::string buffer = test::littleEndian(LX_SYMLINK, 4) +
                         std::string{static_cast<char>(4 + target.size()), '\0', '\0', '\0'} +
                         test::littleEndian(2, 4) + target;
    std::vector<Stream> streams = backupStreams(fs, dir / "link");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].head, header(REPARSE_DATA, 0, buffer.size(), 0));
    EXPECT_EQ(streams[0].data, buffer);
    // A link to a file with streams is still the link alone: it is never followed.
    streams = backupStreams(fs, dir / "to-real");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].id(), REPARSE_DATA);
    uint32_t tag = 0;
    ASSERT_TRUE(fs.reparseTag((dir / "link").c_str(), &tag));
    EXPECT_EQ(tag, LX_SYMLINK);
}

TEST_F(LinuxFileSystemTest, FifoAndSocketHaveNoStreamsAndNeverBlock) {
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string socketPath = dir / "sock";
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    alarm(20);  // a blocking open or read ends the test run instead of hanging it
    for (const std::string& path : {fifo, socketPath}) {
        EntryFacts facts;
        std::unique_ptr<platform::EntryStreams> streams;
        ASSERT_TRUE(openWithFacts(fs, path.c_str(), &facts, &streams).ok()) << path;
        EXPECT_EQ(facts.attributes, SYSTEM) << path;
        EXPECT_TRUE(readAllStreams(*streams).empty()) << path;
    }
    // A dump that is a FIFO opens, but is never read.
    std::unique_ptr<platform::ReadableFile> dump;
    ASSERT_TRUE(fs.openDump(fifo.c_str(), &dump).ok());
    uint8_t byte;
    uint32_t got = 0;
    EXPECT_EQ(dump->read(&byte, 1, &got).failure, Failure::Other);
    alarm(0);
    close(s);
}

// A file the process may not read refuses the backup's open, as Windows refuses it.
TEST_F(LinuxFileSystemTest, UnreadableFileRefusesItsEntryStreamsToAnOrdinaryUser) {
    test::writeFile(dir / "private", "x");
    ASSERT_EQ(chmod((dir / "private").c_str(), 0200), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the ordinary user may look into it
    int status = test::exitStatusInChild([&] {
        if (geteuid() == 0 && setuid(65534) != 0) return 10;
        if (access((dir / "private").c_str(), R_OK) == 0) return 11;
        EntryFacts facts;
        std::unique_ptr<platform::EntryStreams> streams;
        Status opened = openWithFacts(fs, (dir / "private").c_str(), &facts, &streams);
        return opened.failure == Failure::Other && opened.systemError == EACCES ? 0 : 1;
    });
    if (status == 11) GTEST_SKIP() << "the file is readable all the same here";
    EXPECT_EQ(status, 0);
}

TEST_F(LinuxFileSystemTest, NamesThatAreNotUtf8TravelAsLoneSurrogatesBothWays) {
    std::string path = dir / "caf\xE9-\xFF.txt";  // Latin-1 bytes, not UTF-8
    test::writeFile(path, "");
    test::setUserAttribute(path, "b\xff\xc3\xa9", "v");
    // ':' 'b' U+DCFF U+00E9 ':' '$' 'D' 'A' 'T' 'A'
    std::u16string name = u":b\xDCFF\u00E9:$DATA";
    std::vector<Stream> streams = backupStreams(fs, path);
    ASSERT_EQ(streams.size(), 2u);
    std::string bytes(reinterpret_cast<const char*>(name.data()), 2 * name.size());
    EXPECT_EQ(streams[1].head, header(ALTERNATE_DATA, 0, 1, bytes.size()) + bytes);
    EXPECT_EQ(streamNames(fs, path), std::vector<std::u16string>{name});
    EXPECT_EQ(readStream(fs, path, name), "v");
    // Written back under the same units, the attribute has its very bytes again.
    test::removeUserAttributes(path);
    ASSERT_TRUE(writeStream(fs, path, name, "again").ok());
    EXPECT_EQ(test::attributeOf(path, "user.b\xff\xc3\xa9"), "again");

    char text[64];
    int32_t length = platform::narrowUnits(units(name) + 1, count(name) - 7, text, sizeof text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "b\xff\xc3\xa9");
    EXPECT_EQ(platform::narrowUnits(units(name) + 1, count(name) - 7, text, 3), 0);  // no room
    const uint8_t dumpName[] = {'f', 0xff, ':', '\\'};
    length = platform::pathNameOfDumpName(dumpName, 4, text, sizeof text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "f\xff:\\");
}

// The file's path and the stream's name come apart: a name may hold what a path would split.
TEST_F(LinuxFileSystemTest, StreamNamesWithSlashesColonsAndBackslashesAreWrittenWhole) {
    std::string path = dir / "10:30.txt";
    test::writeFile(path, "");
    for (std::string stream : {"a/b", "c\\d", "DosStream.x:$DATA", "..", "/"}) {
        ASSERT_TRUE(writeStream(fs, path, streamName(stream), stream).ok()) << stream;
        EXPECT_EQ(test::attributeOf(path, "user." + stream), stream) << stream;
        EXPECT_EQ(readStream(fs, path, streamName(stream)), stream) << stream;
    }
    EXPECT_EQ(streamNames(fs, path).size(), 5u);
}

TEST_F(LinuxFileSystemTest, MalformedOrOverlongStreamNamesAreRefused) {
    std::string path = dir / "file";
    test::writeFile(path, "");
    std::unique_ptr<platform::StreamWriting> writing;
    bool created = false;
    for (const std::u16string& name : {wide("::$DATA"), wide(":s"), wide("s:$DATA"), wide("")}) {
        EXPECT_EQ(fs.openStreamForWriting(path.c_str(), units(name), count(name), EntryFacts{},
                                          &created, &writing)
                      .failure,
                  Failure::Other);
    }
    EXPECT_TRUE(writeStream(fs, path, wide(":lower:$data"), "x").ok());  // $DATA in any case
    EXPECT_EQ(test::attributeOf(path, "user.lower"), "x");
    std::u16string overlong = streamName(std::string(251, 'n'));
    Status refused = fs.openStreamForWriting(path.c_str(), units(overlong), count(overlong),
                                             EntryFacts{}, &created, &writing);
    EXPECT_EQ(refused.failure, Failure::Other);
    EXPECT_EQ(refused.systemError, static_cast<uint32_t>(ENAMETOOLONG));
    std::unique_ptr<platform::StreamReading> reading;
    EXPECT_EQ(fs.openStreamForReading((dir / "missing").c_str(), units(overlong), count(overlong),
                                      &reading)
                  .failure,
              Failure::FileNotFound);  // the file's absence comes first
}

TEST_F(LinuxFileSystemTest, ValueLargerThanLinuxKeepsFailsAtItsWriteAndKeepsTheOldValue) {
    std::string path = dir / "file";
    test::writeFile(path, "");
    test::setUserAttribute(path, "s", "old");
    std::unique_ptr<platform::StreamWriting> writing;
    bool created = false;
    std::u16string name = streamName("s");
    ASSERT_TRUE(fs.openStreamForWriting(path.c_str(), units(name), count(name), EntryFacts{},
                                        &created, &writing)
                    .ok());
    std::string piece(65536, 'v');
    uint32_t written = 0;
    ASSERT_TRUE(
        writing->write(reinterpret_cast<const uint8_t*>(piece.data()), 65536, &written).ok());
    Status tooLarge = writing->write(reinterpret_cast<const uint8_t*>("x"), 1, &written);
    EXPECT_EQ(tooLarge.failure, Failure::Other);
    EXPECT_EQ(tooLarge.systemError, static_cast<uint32_t>(E2BIG));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(writing->commit().systemError, static_cast<uint32_t>(E2BIG));
    EXPECT_EQ(test::attributeOf(path, "user.s"), "old");
}

TEST_F(LinuxFileSystemTest, StreamsOfALinkAreRefusedForWritingAndNoneAreListed) {
    test::writeFile(dir / "file", "");
    test::setUserAttribute(dir / "file", "tag", "the target's");
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    std::unique_ptr<platform::StreamWriting> writing;
    bool created = false;
    std::u16string name = streamName("s");
    Status refused = fs.openStreamForWriting((dir / "link").c_str(), units(name), count(name),
                                             EntryFacts{}, &created, &writing);
    EXPECT_EQ(refused.systemError, static_cast<uint32_t>(EACCES));
    Status listed;
    EXPECT_TRUE(streamNames(fs, dir / "link", &listed).empty());
    EXPECT_TRUE(listed.ok());
    // Neither read nor removed through the link: the link has none of its own.
    EXPECT_EQ(readStream(fs, dir / "link", streamName("tag")), "<status 1>");  // FileNotFound
    std::u16string tag = streamName("tag");
    EXPECT_FALSE(fs.removeStream((dir / "link").c_str(), units(tag), count(tag)).ok());
    EXPECT_EQ(test::userAttributes(dir / "file"),
              (std::map<std::string, std::string>{{"tag", "the target's"}}));
    // A directory without streams lists none, and that is no failure.
    EXPECT_TRUE(streamNames(fs, dir.path(), &listed).empty());
    EXPECT_TRUE(listed.ok());
}

TEST_F(LinuxFileSystemTest, OnlyUserAttributesAreNamedStreamsAsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: sets a trusted.* attribute";
    std::string path = dir / "file";
    test::writeFile(path, "hello");
    test::setUserAttribute(path, "alpha", "A");
    test::setAttribute(path, "trusted.not-a-stream", "x");
    std::vector<Stream> streams = backupStreams(fs, path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].name(), test::utf16(":alpha:$DATA"));
    EXPECT_EQ(streamNames(fs, path), std::vector<std::u16string>{streamName("alpha")});
}

// One entry after the other, each gets exactly its own streams, from the longest name an
// attribute can have and a value larger than a page to no stream at all.
TEST_F(LinuxFileSystemTest, EachEntryGetsOnlyItsOwnStreams) {
    test::LargeValueDir large;
    const std::string longest(250, '\xff');  // the longest NAME of a user.* attribute
    struct Entry {
        std::string name, attribute, value;
    } entries[] = {
        {"long", longest, std::string(10000, 'v')},
        {"short", "s", "abc"},
        {"none", "", ""},
        {"mid", "m\xc3\xa9", std::string(5000, '\0')},
    };
    for (const Entry& e : entries) {
        test::writeFile(large / e.name, e.name);
        if (e.attribute.empty()) continue;
        std::string attribute = "user." + e.attribute;
        if (lsetxattr((large / e.name).c_str(), attribute.c_str(), e.value.data(), e.value.size(),
                      0) != 0) {
            GTEST_SKIP() << "no file system here keeps a value of " << e.value.size() << " bytes";
        }
    }
    for (int round = 0; round < 2; ++round) {
        for (const Entry& e : entries) {
            std::vector<Stream> streams = backupStreams(fs, large / e.name);
            ASSERT_EQ(streams.size(), e.attribute.empty() ? 1u : 2u) << e.name;
            EXPECT_EQ(streams[0].head, header(DATA, 0, e.name.size(), 0)) << e.name;
            if (e.attribute.empty()) continue;
            std::u16string name = u":";
            if (e.attribute == longest) {
                name += std::u16string(250, u'\xDCFF');
            } else if (e.attribute == "m\xc3\xa9") {
                name += u"m\u00E9";
            } else {
                name += wide(e.attribute);
            }
            name += u":$DATA";
            std::string bytes(reinterpret_cast<const char*>(name.data()), 2 * name.size());
            EXPECT_EQ(streams[1].head,
                      header(ALTERNATE_DATA, 0, e.value.size(), bytes.size()) + bytes)
                << e.name;
            EXPECT_EQ(streams[1].data, e.value) << e.name;
        }
    }
}

// Name lists and values too large for the first, page-sized read are still delivered whole.
TEST_F(LinuxFileSystemTest, LongNameListsAndLargeValuesComeWhole) {
    test::LargeValueDir large;
    std::string path = large / "file";
    test::writeFile(path, "");
    std::string big(60000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
    bool kept = lsetxattr(path.c_str(), "user.big", big.data(), big.size(), 0) == 0;
    for (int i = 0; kept && i < 40; ++i) {
        std::string name = "user." + std::string(120, 'n') + std::to_string(i);
        kept = lsetxattr(path.c_str(), name.c_str(), "v", 1, 0) == 0;
    }
    if (!kept) GTEST_SKIP() << "no file system here keeps that many attributes";
    std::map<std::string, std::string> found;
    for (const Stream& s : backupStreams(fs, path)) {
        if (s.id() != ALTERNATE_DATA) continue;
        std::string name;  // ":" NAME ":$DATA" in UTF-16LE, all ASCII here
        for (size_t at = 20; at < s.head.size(); at += 2) name += s.head[at];
        found[name] = s.data;
    }
    std::map<std::string, std::string> wanted;
    for (const auto& entry : test::userAttributes(path)) {
        wanted[":" + entry.first + ":$DATA"] = entry.second;
    }
    ASSERT_EQ(wanted.size(), 41u);
    EXPECT_EQ(found, wanted);
    EXPECT_EQ(streamNames(fs, path).size(), 41u);
    EXPECT_EQ(readStream(fs, path, streamName("big")), big);
    // The scratch copy takes them all whole too.
    ASSERT_TRUE(fs.copyFile(path.c_str(), (large / "copy").c_str()).ok());
    EXPECT_TRUE(test::userAttributes(large / "copy") == test::userAttributes(path));
}

// The lock of a new dump is flock's, which holds between any two opens, in one process or two.
TEST_F(LinuxFileSystemTest, NewDumpIsHeldByAnExclusiveFlockThatOtherProgramsSee) {
    std::string path = dir / "qelvor.new";
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(fs.createExclusively(path.c_str(), &dump).ok());
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // its owner's alone while it is written
    ASSERT_TRUE(dump->close().ok());
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // Held by another program, the leftover's open tells it by SharingViolation too.
    std::unique_ptr<platform::ReadableFile> leftover;
    EXPECT_EQ(fs.openNewDumpUnshared(path.c_str(), &leftover).failure, Failure::SharingViolation);
    close(fd);
    EXPECT_TRUE(fs.openNewDumpUnshared(path.c_str(), &leftover).ok());
}

TEST_F(LinuxFileSystemTest, ReplacementKeepsTheOldDumpsModeAndDumpAccessFollowsTheBound) {
    test::writeFile(dir / "qelvor.shd", "old");
    ASSERT_EQ(chmod((dir / "qelvor.shd").c_str(), 0640), 0);
    test::writeFile(dir / "private", "");
    ASSERT_EQ(chmod((dir / "private").c_str(), 0600), 0);
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(fs.createExclusively((dir / "qelvor.new").c_str(), &dump).ok());
    ASSERT_EQ(chmod((dir / "qelvor.new").c_str(), 0666), 0);
    platform::ReaderBound bound;
    fs.giveDumpItsAccess(*dump, (dir / "qelvor.shd").c_str(), bound);
    struct stat st;
    ASSERT_EQ(stat((dir / "qelvor.new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced dump's
    EntryFacts privateFacts;
    ASSERT_TRUE(fs.examine((dir / "private").c_str(), &privateFacts).ok());
    bound.narrowTo(&privateFacts);
    fs.narrowFileAccess(*dump, bound);
    ASSERT_EQ(stat((dir / "qelvor.new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // no wider than the files it holds the streams of
    ASSERT_TRUE(dump->close().ok());
    ASSERT_EQ(chmod((dir / "qelvor.new").c_str(), 0666), 0);
    ASSERT_TRUE(fs.replaceFile((dir / "qelvor.shd").c_str(), (dir / "qelvor.new").c_str()).ok());
    ASSERT_EQ(stat((dir / "qelvor.shd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(LinuxFileSystemTest, ErrnoValuesBecomeTheFailuresTheCoreTellsApart) {
    // `code`: the Windows error code of the same meaning, which messages show.
    struct Case {
        int error;
        Failure failure;
        uint32_t code;
    } cases[] = {
        {ENOENT, Failure::FileNotFound, 2},
        {ENODATA, Failure::FileNotFound, 2},
        {ENOTDIR, Failure::PathNotFound, 3},
        {EEXIST, Failure::AlreadyExists, 80},
        {EBUSY, Failure::SharingViolation, 32},
        {ETXTBSY, Failure::SharingViolation, 32},
        {EACCES, Failure::Other, 5},
        {EPERM, Failure::Other, 5},
        {EISDIR, Failure::Other, 5},
        {EBADF, Failure::Other, 6},
        {ENOMEM, Failure::Other, 8},
        {EMFILE, Failure::Other, 4},
        {EINVAL, Failure::Other, 87},
        {ENOSPC, Failure::Other, 112},
        {EDQUOT, Failure::Other, 112},
        {EFBIG, Failure::Other, 112},
        {ENAMETOOLONG, Failure::Other, 206},
        {E2BIG, Failure::Other, 223},
        {ERANGE, Failure::Other, 223},
        {ENOTSUP, Failure::Other, 50},
        {EIO, Failure::Other, 30},
        {EPROTO, Failure::Other, 1},
    };
    for (const Case& c : cases) {
        Status status = platform::linuxfs::statusOfErrno(c.error);
        EXPECT_EQ(status.failure, c.failure) << c.error;
        EXPECT_EQ(status.systemError, static_cast<uint32_t>(c.error)) << c.error;
        EXPECT_EQ(fs.messageCode(status), c.code) << c.error;
    }
    EXPECT_EQ(fs.messageCode(Status{Failure::PathNotFound, ENOENT}), 3u);
    EXPECT_EQ(platform::linuxfs::statusForPath(ENOENT, (dir / "x").c_str()).failure,
              Failure::FileNotFound);
    EXPECT_EQ(platform::linuxfs::statusForPath(ENOENT, (dir / "no/x").c_str()).failure,
              Failure::PathNotFound);
}

TEST_F(LinuxFileSystemTest, LanguageComesFromTheLocaleVariables) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        char16_t language;
    } cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", 0x0411},
        {nullptr, nullptr, "ja", 0x0411},
        {nullptr, nullptr, "jp_JP", 0x0409},
        {nullptr, "C", "ja_JP.UTF-8", 0x0409},  // LC_MESSAGES before LANG
        {"", "ja_JP", "en_US", 0x0411},         // an empty variable counts as unset
        {"", "", "ja_JP", 0x0411},
        {"C", "ja_JP", "ja_JP", 0x0409},  // LC_ALL before both
        {"ja_JP.eucJP", "C", "C", 0x0411},
        {nullptr, nullptr, nullptr, 0x0409},
    };
    for (const Case& c : cases) {
        test::ScopedEnvironment environment;
        environment.set("LC_ALL", c.all);
        environment.set("LC_MESSAGES", c.messages);
        environment.set("LANG", c.lang);
        EXPECT_EQ(fs.systemLanguage(), c.language) << (c.lang ? c.lang : "-");
    }
}

std::string interruptMarker;
void markInterrupt() {
    int fd = open(interruptMarker.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) close(fd);
}

// The hook runs, then the signal ends the process as it would have without it; with the hook
// removed, the signal just ends the process.
TEST_F(LinuxFileSystemTest, InterruptHookRunsAndTheSignalStillEndsTheProcess) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool removed : {false, true}) {
            interruptMarker =
                dir / ("marker-" + std::to_string(signalNumber) + (removed ? "-removed" : ""));
            pid_t child = fork();
            if (child == 0) {
                alarm(10);
                fs.setInterruptHandler(markInterrupt);
                if (removed) fs.setInterruptHandler(nullptr);
                raise(signalNumber);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << signalNumber;
            EXPECT_EQ(WTERMSIG(status), signalNumber);
            EXPECT_EQ(test::fileExists(interruptMarker), !removed) << signalNumber;
        }
    }
}

// A signal that was ignored when the hook came (nohup, a background job) stays ignored. The
// handlers are installed once for the process, so the child tells when an earlier test of this
// process installed them already.
TEST_F(LinuxFileSystemTest, SignalIgnoredBeforeTheHookStaysIgnored) {
    interruptMarker = dir / "marker-ignored";
    int status = test::exitStatusInChild([] {
        struct sigaction current {};
        sigaction(SIGTERM, nullptr, &current);
        if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) return 9;
        signal(SIGHUP, SIG_IGN);
        platform::linuxFileSystem().setInterruptHandler(markInterrupt);
        raise(SIGHUP);
        return 7;
    });
    if (status == 9) GTEST_SKIP() << "an earlier test of this process installed the handlers";
    EXPECT_EQ(status, 7);
    EXPECT_FALSE(test::fileExists(interruptMarker));
}

TEST_F(LinuxFileSystemTest, StandardOutputIsNoneWhenItsDescriptorIsClosed) {
    int status = test::exitStatusInChild([&] {
        if (fs.standardOutput() == nullptr) return 1;
        close(1);
        return fs.standardOutput() == nullptr ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------------------------------------
// Listings on Linux: wildcards against the directory's own bytes, and the directories of a leaf.

// '*' and '?' are the only wildcards, matched case-sensitively against whole characters; an
// existing name that also reads as a pattern is that entry, first, then whatever else it matches.
TEST_F(LinuxFileSystemTest, PatternsMatchStarAndQuestionMarkOnlyAndAnExistingNameComesFirst) {
    for (const char* name : {"a.txt", "ab.txt", "b.TXT", "x[1].log", "x1.log", "back\\slash",
                             "\xc3\xa9", "a*b", "aXb", "q?", "qq", "[ab]"}) {
        test::writeFile(dir / name, "");
    }
    struct Case {
        std::string pattern;
        std::string first;  // empty: any order
        std::multiset<std::string> names;
    } cases[] = {
        {"*.txt", "", {"a.txt", "ab.txt"}},  // not b.TXT
        {"*.TXT", "", {"b.TXT"}},
        {"?.txt", "", {"a.txt"}},       // '?' is exactly one character
        {"x[1]*", "", {"x[1].log"}},    // '[' is no character class
        {"*\\*", "", {"back\\slash"}},  // nor is '\' an escape
        {"?", "", {".", "\xc3\xa9"}},   // one character, not one byte
        {"[ab]", "[ab]", {"[ab]"}},
        {"a*b", "a*b", {"a*b", "aXb"}},
        {"q?", "q?", {"q?", "qq"}},
    };
    for (const Case& c : cases) {
        Status status;
        std::vector<std::string> names = namesOf(listAll(fs, dir / c.pattern, &status));
        ASSERT_TRUE(status.ok()) << c.pattern;
        EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), c.names) << c.pattern;
        if (!c.first.empty()) {
            EXPECT_EQ(names.front(), c.first) << c.pattern;
        }
    }
}

TEST_F(LinuxFileSystemTest, ListedNamesAreTheDirectorysOwnBytesWhereverThePatternLeads) {
    const std::vector<std::string> names = {
        "bad\xff\xfe"
        "bytes",
        "10:30.txt", "a\\b", "C:"};
    for (const std::string& name : names) test::writeFile(dir / name, "");
    Status status;
    std::vector<std::string> all = namesOf(listAll(fs, dir / "*", &status));
    EXPECT_EQ(std::multiset<std::string>(all.begin(), all.end()),
              (std::multiset<std::string>{".", "..",
                                          "bad\xff\xfe"
                                          "bytes",
                                          "10:30.txt", "a\\b", "C:"}));
    for (const std::string& name : names) {
        EXPECT_EQ(namesOf(listAll(fs, dir / name, &status)), std::vector<std::string>{name});
    }
    // Each byte that is not UTF-8 is a character of its own.
    EXPECT_EQ(namesOf(listAll(fs, dir / "bad??bytes", &status)),
              std::vector<std::string>{"bad\xff\xfe"
                                       "bytes"});
    test::ScopedCurrentDirectory here(dir.path());
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"10:30.txt", {"10:30.txt"}},  // no directory part: the current directory
        {"C*", {"C:"}},
        {dir.path() + "//C:", {"C:"}},
        {"/tmp", {"tmp"}},  // in "/"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(listAll(fs, c.pattern, &status)), c.names) << c.pattern;
        EXPECT_TRUE(status.ok()) << c.pattern;
    }
}

// Each entry is examined under its own path, whether its name is longer or shorter than the one
// before: a link's tag and a file's size are the entry's own.
TEST_F(LinuxFileSystemTest, EntriesOfEveryNameLengthAreListedWithTheirOwnFacts) {
    std::set<std::string> links;
    std::map<std::string, uint64_t> sizes;
    char letter = 'a';
    for (size_t length : {1, 40, 2, 120, 3, 60, 1}) {
        std::string name(length, letter++);
        ASSERT_EQ(symlink(std::string(length * 3, 't').c_str(), (dir / name).c_str()), 0);
        links.insert(name);
        test::writeFile(dir / ("file-" + name), std::string(length, 'x'));
        sizes["file-" + name] = length;
    }
    Status status;
    std::vector<Listed> entries = listAll(fs, dir / "*", &status);
    ASSERT_EQ(entries.size(), 2 + links.size() + sizes.size());
    for (const Listed& e : entries) {
        if (links.count(e.name) != 0) {
            EXPECT_EQ(e.facts.attributes, REPARSE_POINT) << e.name;
            EXPECT_EQ(e.facts.reparseTag, LX_SYMLINK) << e.name;
        } else if (sizes.count(e.name) != 0) {
            EXPECT_EQ(e.facts.attributes, ARCHIVE) << e.name;
            EXPECT_EQ(e.facts.size, sizes[e.name]) << e.name;
            EXPECT_EQ(e.facts.reparseTag, 0u) << e.name;
        } else {
            EXPECT_TRUE(e.name == "." || e.name == "..") << e.name;
        }
    }
}

platform::FileTime ticksOfSeconds(time_t seconds) {
    return (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull;
}

// Of a directory without subdirectories (files, FIFOs and links to directories are none), the
// directories are "." and "..", with the facts that reading it gives them: its own and its
// parent's, neither hidden by the name of a hidden directory. An entry named "*" still comes
// first, and a directory that has a subdirectory is read.
TEST_F(LinuxFileSystemTest, DirectoriesOfALeafAreItsDotEntriesWithTheFactsOfItsReading) {
    test::makeDirectory(dir / "other");
    struct Case {
        const char* name;
        std::vector<std::string> directories;  // in their order, but for "parent"
    } cases[] = {
        {"leaf", {".", ".."}},
        {".hidden-leaf", {".", ".."}},
        {"starred", {"*", ".", ".."}},
        {"parent", {".", "..", "child"}},
    };
    for (const Case& c : cases) {
        std::string path = dir / c.name;
        test::makeDirectory(path);
        test::writeFile(path + "/file", "x");
        ASSERT_EQ(mkfifo((path + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink("../other", (path + "/to-dir").c_str()), 0);
    }
    test::writeFile(dir / "starred/*", "x");
    test::makeDirectory(dir / "parent/child");
    for (const Case& c : cases) test::setModificationTime(dir / c.name, 1200000000, 0);
    test::setModificationTime(dir.path(), 1000000000, 0);
    for (const Case& c : cases) {
        std::string pattern = dir / c.name + "/*";
        Status status;
        std::vector<Listed> only = listAll(fs, pattern, &status, true);
        ASSERT_TRUE(status.ok()) << c.name;
        std::vector<std::string> names = namesOf(only);
        if (std::string(c.name) == "parent") std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.directories) << c.name;
        std::map<std::string, EntryFacts> read;
        for (const Listed& e : listAll(fs, pattern, &status)) read[e.name] = e.facts;
        for (const Listed& e : only) {
            if (e.name != "." && e.name != "..") continue;
            EXPECT_EQ(e.facts.attributes, DIRECTORY) << c.name << " " << e.name;
            EXPECT_EQ(e.facts.lastWriteTime,
                      ticksOfSeconds(e.name == "." ? 1200000000 : 1000000000))
                << c.name << " " << e.name;
            EXPECT_EQ(e.facts.attributes, read[e.name].attributes) << c.name << " " << e.name;
            EXPECT_EQ(e.facts.lastWriteTime, read[e.name].lastWriteTime) << c.name << " " << e.name;
            EXPECT_EQ(e.facts.inode, read[e.name].inode) << c.name << " " << e.name;
        }
    }
}

// Whether directories on the file system of `path` have a link count of 2 plus their number of
// subdirectories (ext2/3/4, XFS, tmpfs).
bool linksCountSubdirectories(const std::string& path) {
    struct statfs volume {};
    if (statfs(path.c_str(), &volume) != 0) return false;
    return volume.f_type == 0xEF53 || volume.f_type == 0x58465342 || volume.f_type == 0x01021994;
}

// The entries of a listing of directories only, or -1 when the search fails.
int countDirectories(FileSystem& fs, const std::string& pattern) {
    std::unique_ptr<platform::DirectoryListing> listing;
    if (!fs.search(pattern.c_str(), true, &listing).ok()) return -1;
    platform::ListedEntry entry;
    int entries = 0;
    while (listing->next(&entry).ok()) ++entries;
    return entries;
}

// Where the link count says that a directory has no subdirectories, its listing of directories
// never opens it: it works when the process cannot open one more descriptor, while that of a
// directory with a subdirectory, which must be read, fails then. (Both are listed first with
// descriptors to spare, so that whatever the backend learns once of the volume is learnt.)
TEST_F(LinuxFileSystemTest, DirectoriesOfALeafAreListedWithoutOpeningIt) {
    if (!linksCountSubdirectories(dir.path())) {
        GTEST_SKIP() << "the link counts of this file system say nothing of subdirectories";
    }
    test::makeDirectory(dir / "leaf");
    test::makeDirectory(dir / "parent");
    test::makeDirectory(dir / "parent/child");
    EXPECT_EQ(countDirectories(fs, dir / "leaf/*"), 2);
    EXPECT_EQ(countDirectories(fs, dir / "parent/*"), 3);
    int status = test::exitStatusInChild([&] {
        int lowestFree = dup(0);
        close(lowestFree);
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);  // no further descriptor
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        if (countDirectories(fs, dir / "leaf/*") != 2) return 11;
        return countDirectories(fs, dir / "parent/*") == -1 ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
}

// A leaf that the process may search but not read is refused as its reading is refused, though
// its dot entries could be examined.
TEST_F(LinuxFileSystemTest, DirectoriesOfALeafTheUserMayNotReadAreRefusedToAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    test::makeDirectory(dir / "locked");
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0711), 0);  // others may search it, not read it
    int status = test::exitStatusInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
        std::unique_ptr<platform::DirectoryListing> listing;
        Status refused = fs.search((dir / "locked/*").c_str(), true, &listing);
        return refused.failure == Failure::Other && refused.systemError == EACCES ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// The backend keeps nothing of one call for the next: threads that list and examine their own
// directories at once each see their own entries.
TEST_F(LinuxFileSystemTest, SeveralThreadsListAndExamineTheirOwnDirectories) {
    constexpr int THREADS = 8;
    for (int t = 0; t < THREADS; ++t) {
        std::string directory = dir / ("d" + std::to_string(t));
        test::makeDirectory(directory);
        for (int f = 0; f < 10 + t; ++f) test::writeFile(directory + "/f" + std::to_string(f), "");
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            std::string directory = dir / ("d" + std::to_string(t));
            for (int round = 0; round < 50; ++round) {
                int files = 0;
                std::unique_ptr<platform::DirectoryListing> listing;
                if (fs.search((directory + "/*").c_str(), false, &listing).ok()) {
                    platform::ListedEntry entry;
                    while (listing->next(&entry).ok()) {
                        if (entry.facts.attributes & ARCHIVE) ++files;
                    }
                }
                uint32_t attributes = 0;
                bool examined = fs.attributesOf((directory + "/f0").c_str(), &attributes).ok();
                if (files != 10 + t || !examined || attributes != ARCHIVE) ++wrong;
                if (countDirectories(fs, directory + "/*") != 2) ++wrong;  // "." and ".."
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Streams, attributes and the main data on Linux.

TEST_F(LinuxFileSystemTest, ValueIsSetWholeAtTheCommitAndNotBefore) {
    std::string path = dir / "notes.txt";
    test::writeFile(path, "main data");
    test::setUserAttribute(path, "tag", "old value");
    std::unique_ptr<platform::StreamWriting> writing;
    bool created = true;
    std::u16string name = streamName("tag");
    ASSERT_TRUE(fs.openStreamForWriting(path.c_str(), units(name), count(name), EntryFacts{},
                                        &created, &writing)
                    .ok());
    uint32_t written = 0;
    ASSERT_TRUE(writing->write(reinterpret_cast<const uint8_t*>("hello, "), 7, &written).ok());
    ASSERT_TRUE(writing->write(reinterpret_cast<const uint8_t*>("world\0!"), 7, &written).ok());
    EXPECT_EQ(test::attributeOf(path, "user.tag"), "old value");  // untouched until the commit
    ASSERT_TRUE(writing->commit().ok());
    EXPECT_EQ(test::attributeOf(path, "user.tag"), std::string("hello, world\0!", 14));
    EXPECT_EQ(test::readFile(path), "main data");
}

// ext4 keeps all of a file's attributes in one block: a value it has no room for fails at the
// commit, as a full disk, and the old value stays.
TEST_F(LinuxFileSystemTest, ValueTheFileSystemHasNoRoomForFailsTheCommitAndKeepsTheOldValue) {
    if (test::commandOutput("stat -f -c %T " + dir.path()) != "ext2/ext3\n") {
        GTEST_SKIP() << "needs ext4, whose attributes share one block";
    }
    test::writeFile(dir / "f", "");
    test::setUserAttribute(dir / "f", "s", "previous");
    Status committed = writeStream(fs, dir / "f", streamName("s"), std::string(5000, 'x'));
    EXPECT_EQ(committed.failure, Failure::Other);
    EXPECT_EQ(fs.messageCode(committed), 112u) << committed.systemError;  // the disk is full
    EXPECT_EQ(test::attributeOf(dir / "f", "user.s"), "previous");
}

// A stream of a file the process may not write is refused at its open, as Windows refuses it,
// not only at the commit; one of a file it may write is written as ever.
TEST_F(LinuxFileSystemTest, StreamOfAFileTheUserMayNotWriteIsRefusedAtItsOpen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string theirs = dir / "theirs";
    std::string shared = dir / "shared";
    for (const std::string& path : {theirs, shared}) {
        test::writeFile(path, "");
        test::setUserAttribute(path, "s", "previous");
    }
    ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
    std::u16string name = streamName("s");
    int status = test::exitStatusInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
        std::unique_ptr<platform::StreamWriting> writing;
        bool created = false;
        Status refused = fs.openStreamForWriting(theirs.c_str(), units(name), count(name),
                                                 EntryFacts{}, &created, &writing);
        if (refused.ok() || refused.systemError != EACCES) return 1;
        return writeStream(fs, shared, name, "mine").ok() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::attributeOf(theirs, "user.s"), "previous");
    EXPECT_EQ(test::attributeOf(shared, "user.s"), "mine");
}

// The restore examines a file before it opens its streams with those facts. Should the file go
// away or become a link in between, the commit fails: nothing is created, and nothing is
// written through the link.
TEST_F(LinuxFileSystemTest, FileReplacedAfterItWasExaminedFailsTheCommitOfItsStream) {
    std::string file = dir / "f";
    test::writeFile(dir / "target", "");
    std::u16string name = streamName("s");
    for (bool becomesLink : {false, true}) {
        SCOPED_TRACE(becomesLink ? "becomes a link" : "goes away");
        test::writeFile(file, "");
        EntryFacts facts;
        ASSERT_TRUE(fs.examine(file.c_str(), &facts).ok());
        ASSERT_EQ(unlink(file.c_str()), 0);
        if (becomesLink) {
            ASSERT_EQ(symlink("target", file.c_str()), 0);
        }
        std::unique_ptr<platform::StreamWriting> writing;
        bool created = false;
        ASSERT_TRUE(fs.openStreamForWriting(file.c_str(), units(name), count(name), facts, &created,
                                            &writing)
                        .ok());
        uint32_t written = 0;
        ASSERT_TRUE(writing->write(reinterpret_cast<const uint8_t*>("v"), 1, &written).ok());
        Status committed = writing->commit();
        EXPECT_EQ(committed.failure, becomesLink ? Failure::Other : Failure::FileNotFound);
        EXPECT_EQ(test::fileExists(file), becomesLink);
        EXPECT_TRUE(test::userAttributes(dir / "target").empty());
        unlink(file.c_str());
    }
}

// The main data comes from the very entry that the open examined: a reading under way goes on
// from it when another file takes its name, and one not yet begun is refused rather than given
// the other file's bytes.
TEST_F(LinuxFileSystemTest, MainDataComesOnlyFromTheEntryThatWasOpened) {
    test::writeFile(dir / "file", "first");
    test::writeFile(dir / "other", "another file");
    std::unique_ptr<platform::EntryStreams> reading, unread;
    ASSERT_TRUE(fs.openEntryStreams((dir / "file").c_str(), nullptr, &reading).ok());
    ASSERT_TRUE(fs.openEntryStreams((dir / "file").c_str(), nullptr, &unread).ok());
    ASSERT_EQ(readPiece(*reading, 20), header(DATA, 0, 5, 0));
    ASSERT_EQ(readPiece(*reading, 2), "fi");
    ASSERT_EQ(readPiece(*unread, 20), header(DATA, 0, 5, 0));
    ASSERT_EQ(rename((dir / "other").c_str(), (dir / "file").c_str()), 0);
    EXPECT_EQ(readPiece(*reading, 100), "rst");
    Status refused;
    EXPECT_EQ(readPiece(*unread, 100, &refused), "<failed>");
    EXPECT_EQ(refused.failure, Failure::SharingViolation);
}

// Only the owner (or root) may change a file's read-only state.
TEST_F(LinuxFileSystemTest, ReadOnlyStateOfAnotherUsersFileIsRefusedToAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string theirs = dir / "theirs";
    std::string mine = dir / "mine";
    for (const std::string& path : {theirs, mine}) {
        test::writeFile(path, "x");
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
    int status = test::exitStatusInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
        Status refused = fs.setAttributes(theirs.c_str(), READONLY);
        if (refused.ok()) return 1;
        if (fs.messageCode(refused) != 5) return 2;  // access denied
        return fs.setAttributes(mine.c_str(), READONLY).ok() ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    struct stat st;
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// ---------------------------------------------------------------------------------------------
// Dumps, the log and the scratch copy on Linux.

mode_t modeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(LinuxFileSystemTest, ReplacementTakesTheOldOwnerNeverWidensTheModeAndNeverFollowsALink) {
    std::string replaced = dir / "qelvor.shd";
    std::string replacement = dir / "qelvor.shd.new";
    test::writeFile(replaced, "old");
    test::writeFile(replacement, "new");
    ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
    ASSERT_EQ(chmod(replacement.c_str(), 0664), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(replaced.c_str(), 1234, 2345), 0);
    }
    ASSERT_TRUE(fs.replaceFile(replaced.c_str(), replacement.c_str()).ok());
    EXPECT_EQ(test::readFile(replaced), "new");
    EXPECT_FALSE(test::fileExists(replacement));
    EXPECT_EQ(modeOf(replaced), 0640u);
    if (root) {
        struct stat st {};
        ASSERT_EQ(lstat(replaced.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
    // A replacement its creator made narrower stays so.
    test::writeFile(replacement, "narrow");
    ASSERT_EQ(chmod(replacement.c_str(), 0600), 0);
    ASSERT_TRUE(fs.replaceFile(replaced.c_str(), replacement.c_str()).ok());
    EXPECT_EQ(modeOf(replaced), 0600u);

    // A link under either name is moved or replaced itself; its target stays as it was.
    test::writeFile(dir / "target", "target");
    ASSERT_EQ(chmod((dir / "target").c_str(), 0600), 0);
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    test::writeFile(dir / "new", "new");
    ASSERT_EQ(chmod((dir / "new").c_str(), 0644), 0);
    ASSERT_TRUE(fs.replaceFile((dir / "link").c_str(), (dir / "new").c_str()).ok());
    EXPECT_EQ(test::readFile(dir / "link"), "new");
    EXPECT_EQ(modeOf(dir / "link"), 0644u);
    EXPECT_EQ(test::readFile(dir / "target"), "target");
    ASSERT_EQ(symlink("target", (dir / "link2").c_str()), 0);
    ASSERT_TRUE(fs.replaceFile((dir / "link").c_str(), (dir / "link2").c_str()).ok());
    struct stat st {};
    ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(modeOf(dir / "target"), 0600u);
}

// The log's name is followed as a plain open follows it: a link's target is emptied and
// written, a dangling link's target is made. A device takes the log, and a FIFO without a
// reader fails at once instead of waiting for one.
TEST_F(LinuxFileSystemTest, LogFollowsALinkAndNeverBlocksOnASpecialFile) {
    test::writeFile(dir / "target", "keep?");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    std::unique_ptr<platform::WritableFile> log;
    ASSERT_TRUE(fs.createLog((dir / "link").c_str(), &log).ok());
    ASSERT_TRUE(writeAll(*log, "via link").ok());
    ASSERT_TRUE(log->close().ok());
    EXPECT_EQ(test::readFile(dir / "target"), "via link");
    struct stat st {};
    ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_TRUE(fs.createLog((dir / "dangling").c_str(), &log).ok());
    log.reset();
    EXPECT_TRUE(test::fileExists(dir / "nowhere"));

    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int status = test::exitStatusInChild([&] {
        std::unique_ptr<platform::WritableFile> special;
        if (!fs.createLog("/dev/null", &special).ok() || !writeAll(*special, "x").ok()) return 1;
        special.reset();
        return fs.createLog(fifo.c_str(), &special).ok() ? 2 : 0;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A write to a pipe whose reader is gone fails, as a log's or as standard output's, instead of
// ending the process by SIGPIPE.
TEST_F(LinuxFileSystemTest, WriteToAPipeWithoutAReaderFailsAndTheProcessLivesOn) {
    int status = test::exitStatusInChild([&] {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        std::string writeEnd = "/proc/self/fd/" + std::to_string(fds[1]);
        std::unique_ptr<platform::WritableFile> log;
        if (!fs.createLog(writeEnd.c_str(), &log).ok()) return 2;
        close(fds[0]);
        Status wrote = writeAll(*log, "lost");
        if (wrote.ok() || wrote.systemError != EPIPE) return 3;
        if (pipe(fds) != 0 || dup2(fds[1], 1) != 1) return 4;
        close(fds[0]);
        platform::WritableFile* output = fs.standardOutput();
        if (output == nullptr) return 5;
        wrote = writeAll(*output, "lost too");
        return !wrote.ok() && wrote.systemError == EPIPE ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
}

// A write that the kernel takes only in part (here at the file size limit) goes on until the
// real error comes and tells the bytes that reached the file, as a full disk. A dump gathers
// small writes, whose failure comes at the close then.
TEST_F(LinuxFileSystemTest, WriteCutShortByTheKernelTellsWhatReachedTheFile) {
    std::string path = dir / "limited";
    int status = test::exitStatusInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {5000, 5000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        std::unique_ptr<platform::WritableFile> log;
        if (!fs.createLog(path.c_str(), &log).ok()) return 2;
        std::string data(100000, 'q');
        uint32_t written = 0;
        Status wrote = log->write(reinterpret_cast<const uint8_t*>(data.data()), 100000, &written);
        if (wrote.ok() || written != 5000) return 3;
        if (fs.messageCode(wrote) != 112) return 4;
        if (!log->close().ok()) return 5;
        std::unique_ptr<platform::WritableFile> dump;
        if (!fs.createExclusively((path + ".new").c_str(), &dump).ok()) return 6;
        for (int i = 0; i < 12; ++i) {
            if (!writeAll(*dump, std::string(1000, 'r')).ok()) return 7;
        }
        Status closed = dump->close();
        return !closed.ok() && fs.messageCode(closed) == 112 ? 0 : 8;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::readFile(path).size(), 5000u);
    EXPECT_EQ(test::readFile(path + ".new").size(), 5000u);
}

// A dump's writes are gathered and handed over in large pieces: pieces of every size, below and
// above what is gathered, reach the file whole and in their order.
TEST_F(LinuxFileSystemTest, DumpWrittenInPiecesOfEverySizeHoldsEveryByteInOrder) {
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(fs.createExclusively((dir / "qelvor.new").c_str(), &dump).ok());
    std::string expected;
    int piece = 0;
    for (int round = 0; round < 3; ++round) {
        for (size_t size : {1000, 1, 70000, 3, 65536, 65535, 200000, 7, 64000, 1600}) {
            std::string bytes(size, static_cast<char>('a' + piece++ % 26));
            ASSERT_TRUE(writeAll(*dump, bytes).ok()) << size;
            expected += bytes;
        }
    }
    ASSERT_TRUE(dump->close().ok());
    EXPECT_TRUE(test::readFile(dir / "qelvor.new") == expected);
}

// The scratch copy overwrites an ordinary file of one name in place; a file with other names,
// and a link, are replaced by a new file, so nothing is written through them. The copy has the
// data, the streams (and none of those it had), the time. A copy onto the source itself is
// refused, a missing source makes nothing, and a name too long for a path is none.
TEST_F(LinuxFileSystemTest, CopyOverwritesOnlyAFileOfOneNameAndTakesTheSourcesStreamsAndTime) {
    std::string from = dir / "source";
    test::writeFile(from, std::string(100000, 's'));
    test::setUserAttribute(from, "tag", "value");
    test::setUserAttribute(from, "a:b", "");
    test::setModificationTime(from, 1400000000, 0);
    for (const char* name : {"plain", "linked", "target"}) {
        test::writeFile(dir / name, "old");
        test::setUserAttribute(dir / name, "stale", "x");
    }
    ASSERT_EQ(link((dir / "linked").c_str(), (dir / "other-name").c_str()), 0);
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    for (const char* name : {"plain", "linked", "link"}) {
        std::string to = dir / name;
        ASSERT_TRUE(fs.copyFile(from.c_str(), to.c_str()).ok()) << name;
        struct stat st {};
        ASSERT_EQ(lstat(to.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mtim.tv_sec, 1400000000) << name;
        EXPECT_TRUE(test::readFile(to) == std::string(100000, 's')) << name;
        EXPECT_EQ(test::userAttributes(to),
                  (std::map<std::string, std::string>{{"a:b", ""}, {"tag", "value"}}))
            << name;
    }
    EXPECT_EQ(test::readFile(dir / "other-name"), "old");
    EXPECT_EQ(test::readFile(dir / "target"), "old");
    EXPECT_EQ(test::attributeOf(dir / "target", "user.stale"), "x");
    EXPECT_FALSE(fs.copyFile(from.c_str(), from.c_str()).ok());  // never empties the source
    EXPECT_EQ(test::readFile(from).size(), 100000u);
    EXPECT_EQ(fs.copyFile((dir / "missing").c_str(), (dir / "x").c_str()).failure,
              Failure::FileNotFound);
    EXPECT_FALSE(test::fileExists(dir / "x"));

    std::string out;
    std::string deep = dir.path() + std::string(PATH_MAX - dir.path().size() - 8, '/');
    EXPECT_EQ(fs.makeScratchName(deep.c_str(), "efd", &out).systemError,
              static_cast<uint32_t>(ENAMETOOLONG));
}

// ---------------------------------------------------------------------------------------------
// Names between path bytes and UTF-16: UTF-8 decodes, every other byte becomes U+DC00 + the
// byte, and any byte string comes back as it was.

std::u16string widened(const std::string& bytes) {
    char16_t out[64];
    int32_t n = platform::widenPathText(bytes.data(), static_cast<int32_t>(bytes.size()), out, 64);
    return std::u16string(out, static_cast<size_t>(n));
}

std::string narrowed(const std::u16string& wide) {
    char out[256];
    int32_t n = platform::narrowUnits(wide.data(), count(wide), out, sizeof out);
    return std::string(out, static_cast<size_t>(n));
}

// The limit pathFits tells is the one the system keeps: a directory whose path has the longest
// length that fits opens, and one byte more is refused by the system as too long.
TEST(LinuxPathLimit, PathFitsAgreesWithWhatTheSystemOpens) {
    test::TempDir dir;
    FileSystem& files = platform::linuxFileSystem();
    std::string longest = test::deepDirectory(dir.path() + "/deep", PATH_MAX - 3) + "/x";
    ASSERT_EQ(longest.size(), static_cast<size_t>(PATH_MAX - 1));
    test::createFileIn(longest.substr(0, longest.size() - 2), "x");
    std::string tooLong = longest + "y";

    EXPECT_TRUE(files.pathFits(longest.c_str(), static_cast<uint32_t>(longest.size())));
    EXPECT_FALSE(files.pathFits(tooLong.c_str(), static_cast<uint32_t>(tooLong.size())));
    uint32_t attributes = 0;
    EXPECT_TRUE(files.attributesOf(longest.c_str(), &attributes).ok());
    struct stat st;
    EXPECT_NE(lstat(tooLong.c_str(), &st), 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(LinuxNameConversion, Utf8DecodesAndEveryOtherByteIsEscaped) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"ascii", "a:b", u"a:b"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE6\x97\xA5", u"\u65E5"},
        {"four-byte as a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"lone continuation", "\x80", u"\xDC80"},
        {"0xFF", "a\xFF", u"a\xDCFF"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"CESU surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"truncated at the end", "x\xE6\x97", u"x\xDCE6\xDC97"},
        {"truncated before ascii", "\xE6\x97z", u"\xDCE6\xDC97z"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widened(c.bytes), c.units) << c.what;
        EXPECT_EQ(narrowed(c.units), c.bytes) << c.what;
    }
}

TEST(LinuxNameConversion, EveryShortByteStringComesBackWhole) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(narrowed(widened(bytes)), bytes) << a << " " << b;
        }
    }
    // Longer strings, biased towards the bytes that begin and continue sequences.
    std::mt19937 random(12345);
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                         0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                         0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int i = 0; i < 200000; ++i) {
        std::string bytes(1 + random() % 8, '\0');
        for (char& c : bytes) c = static_cast<char>(interesting[random() % sizeof interesting]);
        ASSERT_EQ(narrowed(widened(bytes)), bytes);
    }
}

// Units that no byte string widens to (a lone high surrogate, a low one outside the escapes)
// still give bytes: their UTF-8 form.
TEST(LinuxNameConversion, UnitsThatNoByteStringGivesBecomeTheirUtf8Form) {
    EXPECT_EQ(narrowed(u"\xD800"
                       u"a"),
              "\xED\xA0\x80"
              "a");
    EXPECT_EQ(narrowed(u"\xDC7F\xDD00"), "\xED\xB1\xBF\xED\xB4\x80");
    EXPECT_EQ(narrowed(u"\xD83D\xDE00\xDC80"), "\xF0\x9F\x98\x80\x80");
}

TEST(LinuxNameConversion, ConversionFitsItsRoomOrGivesNothing) {
    char16_t wide[4];
    EXPECT_EQ(platform::widenPathText("\xF0\x9F\x98\x80", 4, wide, 2), 2);  // exactly full
    EXPECT_EQ(platform::widenPathText("\xF0\x9F\x98\x80", 4, wide, 1), 0);
    EXPECT_EQ(platform::widenPathText("abc", 0, wide, 4), 0);
    char bytes[4];
    EXPECT_EQ(platform::narrowUnits(u"\u65E5", 1, bytes, 3), 3);
    EXPECT_EQ(platform::narrowUnits(u"\u65E5", 1, bytes, 2), 0);
}

// ---------------------------------------------------------------------------------------------
// ntfs-3g: the volume's own attribute word, security, extended attributes, object ids and
// reparse data.

// Big enough that ntfs-3g never takes a file with the system bit for an Interix special file.
const std::string SOME_DATA(200, 'd');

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

std::vector<uint32_t> idsOf(const std::vector<Stream>& streams) {
    std::vector<uint32_t> ids;
    for (const Stream& s : streams) ids.push_back(s.id());
    return ids;
}

TEST(LinuxFileSystemNtfs, AttributeWordIsTheVolumesOwn) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    FileSystem& fs = platform::linuxFileSystem();
    std::string marked = volume / "marked";
    test::writeFile(marked, SOME_DATA);
    const uint32_t word = HIDDEN | SYSTEM | ARCHIVE;
    test::setAttribute(marked, "system.ntfs_attrib_be", bigEndian32(word));
    test::writeFile(volume / ".dotted", SOME_DATA);  // not hidden: the volume says so
    test::makeDirectory(volume / "dir");
    ASSERT_EQ(symlink("dir", (volume / "link").c_str()), 0);
    Status status;
    std::map<std::string, uint32_t> listed;
    for (const Listed& e : listAll(fs, volume / "*", &status)) listed[e.name] = e.facts.attributes;
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(listed["marked"], word);
    EXPECT_EQ(listed[".dotted"], ARCHIVE);
    EXPECT_EQ(listed["dir"] & DIRECTORY, DIRECTORY);
    EXPECT_EQ(listed["link"] & (REPARSE_POINT | DIRECTORY), REPARSE_POINT);  // never a directory
    EntryFacts facts;
    ASSERT_TRUE(fs.examine(marked.c_str(), &facts).ok());
    EXPECT_EQ(facts.attributes, word);
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(openWithFacts(fs, marked.c_str(), &facts, &streams).ok());
    EXPECT_EQ(facts.attributes, word);
    ASSERT_TRUE(fs.examine((volume / "link").c_str(), &facts).ok());
    EXPECT_EQ(facts.attributes & (REPARSE_POINT | DIRECTORY), REPARSE_POINT);
}

TEST(LinuxFileSystemNtfs, StreamsComeInTheirOrderWithTheVolumesOwnData) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    FileSystem& fs = platform::linuxFileSystem();
    std::string path = volume / "file";
    test::writeFile(path, SOME_DATA);
    test::setAttribute(path, "user.tag", "tagged");
    const std::string ea = fromHex("100000000002030041420078797a0000");  // one EA: AB = "xyz"
    test::setAttribute(path, "system.ntfs_ea", ea);
    const std::string objectId = fromHex("00112233445566778899aabbccddeeff");
    test::setAttribute(path, "system.ntfs_object_id", objectId);
    std::string acl = test::attributeOf(path, "system.ntfs_acl");
    ASSERT_NE(acl, "<none>");

    std::vector<Stream> streams = backupStreams(fs, path);
    ASSERT_EQ(idsOf(streams),
              std::vector<uint32_t>({SECURITY_DATA, DATA, EA_DATA, ALTERNATE_DATA, OBJECT_ID}));
    EXPECT_EQ(streams[0].head, header(SECURITY_DATA, 2, acl.size(), 0));  // contains security
    EXPECT_EQ(streams[0].data, acl);
    EXPECT_EQ(streams[2].data, ea);
    EXPECT_EQ(streams[3].name(), test::utf16(":tag:$DATA"));
    EXPECT_EQ(streams[3].data, "tagged");
    EXPECT_EQ(streams[4].data, test::attributeOf(path, "system.ntfs_object_id"));
    EXPECT_EQ(streams[4].data.substr(0, 16), objectId);
}

TEST(LinuxFileSystemNtfs, NamedStreamIsTheUserAttributeOfTheSameName) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    FileSystem& fs = platform::linuxFileSystem();
    std::string path = volume / "file";
    test::writeFile(path, SOME_DATA);
    EXPECT_EQ(fs.volumeStreams(volume.root().c_str()), platform::VolumeStreams::Kept);
    ASSERT_TRUE(writeStream(fs, path, streamName("note"), "kept as a stream").ok());
    ASSERT_TRUE(volume.remount("streams_interface=windows")) << volume.problem();
    EXPECT_EQ(test::readFile(path + ":note"), "kept as a stream");
}

TEST(LinuxFileSystemNtfs, VolumeWithoutUserAttributesKeepsNoStreams) {
    test::NtfsVolume volume("streams_interface=none");
    REQUIRE_NTFS_VOLUME(volume);
    EXPECT_EQ(platform::linuxFileSystem().volumeStreams((volume.root() + "/").c_str()),
              platform::VolumeStreams::None);
}

TEST(LinuxFileSystemNtfs, StreamLargerThanAnAttributeCanCarryFailsItsOwnReadOnly) {
    test::NtfsVolume volume("streams_interface=windows");
    REQUIRE_NTFS_VOLUME(volume);
    FileSystem& fs = platform::linuxFileSystem();
    std::string path = volume / "file";
    test::writeFile(path, SOME_DATA);
    test::writeFile(path + ":big", std::string(100000, 'b'));
    test::writeFile(path + ":small", "s");
    ASSERT_TRUE(volume.remount()) << volume.problem();

    // The stream that cannot be read fails with a code of its own; the others still come.
    std::vector<Status> failures;
    std::vector<Stream> streams = backupStreams(fs, path, &failures);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].failure, Failure::Other);
    EXPECT_TRUE(failures[0].systemError == E2BIG || failures[0].systemError == ERANGE)
        << failures[0].systemError;
    // The security descriptor comes first: the backup layout always holds it.
    ASSERT_EQ(idsOf(streams), std::vector<uint32_t>({SECURITY_DATA, DATA, ALTERNATE_DATA}));
    EXPECT_EQ(streams[2].name(), test::utf16(":small:$DATA"));
    EXPECT_EQ(streams[2].data, "s");
    EXPECT_EQ(readStream(fs, path, streamName("small")), "s");
}

TEST(LinuxFileSystemNtfs, ReparseDataOfLinks) {
    test::NtfsVolume volume;
    REQUIRE_NTFS_VOLUME(volume);
    FileSystem& fs = platform::linuxFileSystem();
    test::writeFile(volume / "target", SOME_DATA);
    // A Windows symbolic link (relative, to "target") stored as the volume's own reparse data;
    // the entry shows as a link once the volume is mounted again.
    std::string windowsLink = volume / "windows-link";
    test::writeFile(windowsLink, "");
    const std::string reparse = fromHex(
        "0c0000a0"
        "2400"
        "0000"
        "0000"
        "0c00"
        "0c00"
        "0c00"
        "01000000"
        "740061007200670065007400"
        "740061007200670065007400");
    test::setAttribute(windowsLink, "system.ntfs_reparse_data", reparse);
    // A link made through ntfs-3g itself carries no reparse data: it gets the LX buffer.
    std::string posixLink = volume / "posix-link";
    ASSERT_EQ(symlink("target", posixLink.c_str()), 0);
    ASSERT_TRUE(volume.remount()) << volume.problem();

    Status status;
    std::vector<Listed> found = listAll(fs, windowsLink, &status);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].facts.attributes & (REPARSE_POINT | DIRECTORY), REPARSE_POINT);
    EXPECT_EQ(found[0].facts.reparseTag, 0xA000000Cu);
    std::vector<Stream> streams = backupStreams(fs, windowsLink);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams.back().id(), REPARSE_DATA);
    EXPECT_EQ(streams.back().data, reparse);

    uint32_t tag = 0;
    ASSERT_TRUE(fs.reparseTag(posixLink.c_str(), &tag));
    EXPECT_EQ(tag, LX_SYMLINK);
    streams = backupStreams(fs, posixLink);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams.back().id(), REPARSE_DATA);
    EXPECT_EQ(streams.back().data.substr(0, 4), fromHex("1d0000a0"));
    EXPECT_EQ(streams.back().data.substr(12), "target");
}

}  // namespace
