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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/reader_bound.h"
#include "platform/file_system.h"
#include "platform/linux/status.h"
#include "platform/name_conversion.h"
#include "support/child_process.h"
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
const char16_t* units(const std::u16string& s) {
    return s.data();
}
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
    Status opened =
        fs.openStreamForWriting(path.c_str(), units(name), count(name), EntryFacts{}, &made, &writing);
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
    struct Case {
        std::string pattern;
        bool directoriesOnly;
        Failure failure;
        std::set<std::string> names;
    } cases[] = {
        {"d/b", false, Failure::None, {"b"}},
        {"d/sub", true, Failure::None, {"sub"}},
        {"d/a?", false, Failure::None, {"a1", "a2"}},
        {"d/*", true, Failure::None, {".", "..", "sub"}},
        {"d/c*", false, Failure::FileNotFound, {}},
        {"d/missing", false, Failure::FileNotFound, {}},
        {"d/", false, Failure::FileNotFound, {}},
        {"nowhere/*", false, Failure::PathNotFound, {}},
        {"d/b/x", false, Failure::PathNotFound, {}},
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
        ASSERT_TRUE(fs().openStreamForWriting(at("file").c_str(), units(name), count(name), EntryFacts{},
                                              &created, &writing)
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
        EXPECT_EQ(fs().openStreamForWriting(at(c.path).c_str(), units(name), count(name), EntryFacts{},
                                            &created, &writing)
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
}

// ---------------------------------------------------------------------------------------------
// The scratch copy of an encrypted file.

TEST_P(FileSystemCase, ScratchCopyHasTheDataAndTheStreams) {
    scene().makeFile("secret", "plain text");
    scene().setStream("secret", "s", "stream value");
    char first[PATH_MAX];
    char second[PATH_MAX];
    ASSERT_TRUE(fs().makeScratchName(scene().root().c_str(), "efdxyz", first).ok());
    ASSERT_TRUE(fs().makeScratchName(scene().root().c_str(), "efd", second).ok());
    EXPECT_EQ(std::string(first), at("efd1.TMP"));  // three bytes of the prefix, then the number
    EXPECT_EQ(std::string(second), at("efd2.TMP"));
    ASSERT_TRUE(fs().copyFile(at("secret").c_str(), first).ok());
    EXPECT_EQ(test::readFile(first), "plain text");
    EXPECT_EQ(readStream(fs(), first, streamName("s")), "stream value");
    EXPECT_TRUE(fs().decrypt(first).ok());
    EXPECT_EQ(fs().copyFile(at("missing").c_str(), second).failure, Failure::FileNotFound);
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
    struct Case {
        std::string name;
        uint32_t attributes;
    } cases[] = {
        {"read-only", ARCHIVE | READONLY},
        {".fifo", SYSTEM | HIDDEN},
        {"to-root", REPARSE_POINT},  // a link to a directory is no directory
        {"locked", DIRECTORY | READONLY},
    };
    for (const Case& c : cases) {
        EntryFacts examined;
        ASSERT_TRUE(fs.examine((dir / c.name).c_str(), &examined).ok()) << c.name;
        EXPECT_EQ(examined.attributes, c.attributes) << c.name;
        Status status;
        std::vector<Listed> listed = listAll(fs, dir / c.name, &status);
        ASSERT_EQ(listed.size(), 1u) << c.name;
        EXPECT_EQ(listed[0].facts.attributes, c.attributes) << c.name;
        struct stat st;
        ASSERT_EQ(lstat((dir / c.name).c_str(), &st), 0);
        EXPECT_EQ(examined.mode, st.st_mode) << c.name;
        EXPECT_EQ(examined.owner, st.st_uid) << c.name;
    }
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
    ASSERT_TRUE(fs.putBackLastWriteTime((dir / "link").c_str(), timeOnly(facts.lastWriteTime)).ok());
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
        EXPECT_TRUE(backupStreams(fs, path).empty()) << path;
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
    std::string path = dir / "file";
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
        EXPECT_EQ(
            fs.openStreamForWriting(path.c_str(), units(name), count(name), EntryFacts{}, &created, &writing)
                .failure,
            Failure::Other);
    }
    EXPECT_TRUE(writeStream(fs, path, wide(":lower:$data"), "x").ok());  // $DATA in any case
    EXPECT_EQ(test::attributeOf(path, "user.lower"), "x");
    std::u16string overlong = streamName(std::string(251, 'n'));
    Status refused = fs.openStreamForWriting(path.c_str(), units(overlong), count(overlong),
                                             EntryFacts{},
                                             &created, &writing);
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
    ASSERT_TRUE(
        fs.openStreamForWriting(path.c_str(), units(name), count(name), EntryFacts{}, &created, &writing)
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
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    std::unique_ptr<platform::StreamWriting> writing;
    bool created = false;
    std::u16string name = streamName("s");
    Status refused = fs.openStreamForWriting((dir / "link").c_str(), units(name), count(name), EntryFacts{},
                                             &created, &writing);
    EXPECT_EQ(refused.systemError, static_cast<uint32_t>(EACCES));
    Status listed;
    EXPECT_TRUE(streamNames(fs, dir / "link", &listed).empty());
    EXPECT_TRUE(listed.ok());
    EXPECT_TRUE(test::userAttributes(dir / "file").empty());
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
    struct Case {
        int error;
        Failure failure;
    } cases[] = {
        {ENOENT, Failure::FileNotFound},
        {ENODATA, Failure::FileNotFound},
        {ENOTDIR, Failure::PathNotFound},
        {EEXIST, Failure::AlreadyExists},
        {EBUSY, Failure::SharingViolation},
        {ETXTBSY, Failure::SharingViolation},
        {EACCES, Failure::Other},
        {ENOSPC, Failure::Other},
        {E2BIG, Failure::Other},
    };
    for (const Case& c : cases) {
        Status status = platform::linuxfs::statusOfErrno(c.error);
        EXPECT_EQ(status.failure, c.failure) << c.error;
        EXPECT_EQ(status.systemError, static_cast<uint32_t>(c.error)) << c.error;
    }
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
        {"", "ja_JP", "en_US", 0x0411},
        {"C", "ja_JP", "ja_JP", 0x0409},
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

TEST_F(LinuxFileSystemTest, StandardOutputIsNoneWhenItsDescriptorIsClosed) {
    int status = test::exitStatusInChild([&] {
        if (fs.standardOutput() == nullptr) return 1;
        close(1);
        return fs.standardOutput() == nullptr ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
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
    Status status;
    std::map<std::string, uint32_t> listed;
    for (const Listed& e : listAll(fs, volume / "*", &status)) listed[e.name] = e.facts.attributes;
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(listed["marked"], word);
    EXPECT_EQ(listed[".dotted"], ARCHIVE);
    EXPECT_EQ(listed["dir"] & DIRECTORY, DIRECTORY);
    EntryFacts facts;
    ASSERT_TRUE(fs.examine(marked.c_str(), &facts).ok());
    EXPECT_EQ(facts.attributes, word);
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
