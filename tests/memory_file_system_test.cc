// The in-memory file system keeps the rules of the interface that the core's tests rely on.
#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/entry_facts_of.h"

namespace {

using platform::EntryFacts;
using platform::Failure;
using platform::Status;
using test::MemoryFileSystem;
using test::MemoryFileSystemOptions;
using test::NameRules;
using test::streamName;
using test::withRules;

// The names a search gives, "." and ".." included.
std::vector<std::string> listed(MemoryFileSystem& fs, const char* pattern,
                                bool directoriesOnly = false) {
    std::vector<std::string> names;
    std::unique_ptr<platform::DirectoryListing> listing;
    Status status = fs.search(pattern, directoriesOnly, &listing);
    if (!status.ok()) return {"<failed>"};
    platform::ListedEntry entry;
    while ((status = listing->next(&entry)).ok()) names.emplace_back(entry.name, entry.nameLength);
    EXPECT_EQ(status.failure, Failure::EndOfListing);
    return names;
}

// Everything an entry's streams deliver, each read asking for `wanted` bytes; `sizes` gets the
// size of each read.
std::string readWhole(platform::EntryStreams& streams, uint32_t wanted,
                      std::vector<uint32_t>* sizes = nullptr) {
    std::string bytes;
    std::vector<uint8_t> buffer(wanted);
    for (;;) {
        uint32_t got = 0;
        EXPECT_TRUE(streams.read(buffer.data(), wanted, &got).ok());
        if (got == 0) return bytes;
        if (sizes != nullptr) sizes->push_back(got);
        bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
}

std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes += static_cast<char>(v);
    return bytes;
}

Status writeStream(MemoryFileSystem& fs, const char* path, const std::u16string& name,
                   const std::string& value, bool commit, bool* created = nullptr) {
    std::u16string n = name;
    bool made = false;
    std::unique_ptr<platform::StreamWriting> writing;
    Status status = fs.openStreamForWriting(path, n.data(), static_cast<int32_t>(n.size()),
                                            test::factsWithAttributes(0), &made, &writing);
    if (created != nullptr) *created = made;
    if (!status.ok()) return status;
    uint32_t written = 0;
    status = writing->write(reinterpret_cast<const uint8_t*>(value.data()),
                            static_cast<uint32_t>(value.size()), &written);
    if (!status.ok() || !commit) return status;
    return writing->commit();
}

// --- what a search lists ---

TEST(MemoryFileSystemSearch, EveryEntryWithStarFirstThenDotsThenCreationOrder) {
    MemoryFileSystem fs;
    fs.addFile("d/b");
    fs.addDirectory("d/sub");
    fs.addFile("d/*");
    fs.addFile("d/a");
    EXPECT_EQ(listed(fs, "d/*"), (std::vector<std::string>{"*", ".", "..", "b", "sub", "a"}));
    EXPECT_EQ(listed(fs, "d/*", true), (std::vector<std::string>{".", "..", "sub"}));
    EXPECT_EQ(listed(fs, "d/*/"), (std::vector<std::string>{"*"}));  // the entry named "*"
    EXPECT_EQ(listed(fs, "d/a"), (std::vector<std::string>{"a"}));
}

TEST(MemoryFileSystemSearch, ListingGivesEachEntrysFactsAndDotsThoseOfTheDirectories) {
    MemoryFileSystem fs;
    EntryFacts top{test::kDirectoryAttribute | test::kHiddenAttribute, 11, 0, 0, 0, 0};
    EntryFacts file{test::kReparsePointAttribute, 33, 0xA000000C, 1000, 100, 0644};
    fs.addDirectory("top", top);
    fs.addDirectory("top/d");
    fs.addFile("top/d/link", "", file);
    std::unique_ptr<platform::DirectoryListing> listing;
    ASSERT_TRUE(fs.search("top/d/*", false, &listing).ok());
    platform::ListedEntry entry;
    ASSERT_TRUE(listing->next(&entry).ok());  // "."
    EXPECT_EQ(entry.facts.attributes, test::kDirectoryAttribute);
    ASSERT_TRUE(listing->next(&entry).ok());  // ".."
    EXPECT_EQ(entry.facts.lastWriteTime, 11u);
    ASSERT_TRUE(listing->next(&entry).ok());
    EXPECT_EQ(std::string(entry.name), "link");
    EXPECT_EQ(entry.facts.reparseTag, 0xA000000Cu);
    EXPECT_EQ(entry.facts.owner, 1000u);
    EXPECT_EQ(entry.facts.mode, 0644u);
}

TEST(MemoryFileSystemSearch, EmptyDirectoryWithoutDotEntriesIsFileNotFound) {
    MemoryFileSystemOptions options;
    options.listsDotEntries = false;
    MemoryFileSystem fs(options);
    fs.addDirectory("empty");
    std::unique_ptr<platform::DirectoryListing> listing;
    EXPECT_EQ(fs.search("empty/*", false, &listing).failure, Failure::FileNotFound);
}

struct NameCase {
    NameRules rules;
    const char* added;
    const char* asked;
    const char* listedName;  // null: not found
};

// The name a listing gives is the directory's own, however it was asked for.
TEST(MemoryFileSystemSearch, NamesFollowTheRulesOfTheirSystem) {
    const NameCase cases[] = {
        {NameRules::Linux, "d/Notes.txt", "d/Notes.txt", "Notes.txt"},
        {NameRules::Linux, "d/Notes.txt", "d/notes.txt", nullptr},
        {NameRules::Linux, "d/a\\b", "d/a\\b", "a\\b"},  // '\' is a name's character
        {NameRules::Linux, "d/10:30.txt", "d//./10:30.txt", "10:30.txt"},
        {NameRules::Windows, "d\\Notes.txt", "D/NOTES.TXT", "Notes.txt"},
        {NameRules::Windows, "d/sub/x", "d\\sub\\..\\sub/x", "x"},
    };
    for (const NameCase& c : cases) {
        MemoryFileSystem fs(withRules(c.rules));
        fs.addFile(c.added);
        std::vector<std::string> names = listed(fs, c.asked);
        EXPECT_EQ(names, std::vector<std::string>{c.listedName ? c.listedName : "<failed>"})
            << c.asked;
    }
}

// --- a missing entry, or a missing directory on the way ---

struct MissingCase {
    const char* path;
    Failure failure;
};

TEST(MemoryFileSystemMissing, EveryOperationTellsAMissingEntryFromAMissingDirectory) {
    using Call = std::function<Status(MemoryFileSystem&, const char*)>;
    std::u16string tag = streamName("tag");
    const int32_t tagUnits = static_cast<int32_t>(tag.size());
    const std::vector<std::pair<const char*, Call>> operations = {
        {"search",
         [](MemoryFileSystem& fs, const char* p) {
             std::unique_ptr<platform::DirectoryListing> out;
             return fs.search(p, false, &out);
         }},
        {"attributesOf",
         [](MemoryFileSystem& fs, const char* p) {
             uint32_t attributes = 0;
             return fs.attributesOf(p, &attributes);
         }},
        {"examine",
         [](MemoryFileSystem& fs, const char* p) {
             EntryFacts facts;
             return fs.examine(p, &facts);
         }},
        {"openEntryStreams",
         [](MemoryFileSystem& fs, const char* p) {
             std::unique_ptr<platform::EntryStreams> out;
             return fs.openEntryStreams(p, nullptr, &out);
         }},
        {"listStreams",
         [](MemoryFileSystem& fs, const char* p) {
             return fs.listStreams(
                 p, nullptr, [](void*, const char16_t*, int32_t) {}, nullptr);
         }},
        {"openStreamForWriting",
         [&](MemoryFileSystem& fs, const char* p) {
             bool created = false;
             std::unique_ptr<platform::StreamWriting> out;
             return fs.openStreamForWriting(p, tag.data(), tagUnits, test::factsWithAttributes(0),
                                            &created, &out);
         }},
        {"removeStream", [&](MemoryFileSystem& fs,
                             const char* p) { return fs.removeStream(p, tag.data(), tagUnits); }},
        {"setAttributes",
         [](MemoryFileSystem& fs, const char* p) { return fs.setAttributes(p, 0); }},
        {"putBackLastWriteTime",
         [](MemoryFileSystem& fs, const char* p) {
             return fs.putBackLastWriteTime(p, test::factsWithTime(5));
         }},
        {"openDump",
         [](MemoryFileSystem& fs, const char* p) {
             std::unique_ptr<platform::ReadableFile> out;
             return fs.openDump(p, &out);
         }},
        {"removeFile", [](MemoryFileSystem& fs, const char* p) { return fs.removeFile(p); }},
        {"copyFile", [](MemoryFileSystem& fs, const char* p) { return fs.copyFile(p, "d/copy"); }},
        {"decrypt", [](MemoryFileSystem& fs, const char* p) { return fs.decrypt(p); }},
    };
    const MissingCase cases[] = {
        {"d/missing", Failure::FileNotFound},
        {"gone/file", Failure::PathNotFound},
        {"d/file/below", Failure::PathNotFound},  // a file on the way is no directory
    };
    for (NameRules rules : {NameRules::Linux, NameRules::Windows}) {
        MemoryFileSystem fs(withRules(rules));
        fs.addFile("d/file");
        for (const auto& operation : operations) {
            for (const MissingCase& c : cases) {
                EXPECT_EQ(operation.second(fs, c.path).failure, c.failure)
                    << operation.first << " " << c.path;
            }
        }
        EXPECT_FALSE(fs.exists("d/missing")) << "a restore never creates a file";
    }
}

TEST(MemoryFileSystemMissing, SearchOfEveryEntryOfAMissingDirectoryIsPathNotFound) {
    MemoryFileSystem fs;
    fs.addFile("d/file");
    std::unique_ptr<platform::DirectoryListing> listing;
    EXPECT_EQ(fs.search("gone/*", false, &listing).failure, Failure::PathNotFound);
    EXPECT_EQ(fs.search("d/file/*", false, &listing).failure, Failure::PathNotFound);
}

TEST(MemoryFileSystemMissing, SystemCodesAreThoseOfTheRulesSystem) {
    MemoryFileSystem onLinux(withRules(NameRules::Linux));
    MemoryFileSystem onWindows(withRules(NameRules::Windows));
    EntryFacts facts;
    EXPECT_EQ(onLinux.examine("gone/x", &facts).systemError, 2u);    // ENOENT
    EXPECT_EQ(onWindows.examine("gone/x", &facts).systemError, 3u);  // ERROR_PATH_NOT_FOUND
    EXPECT_EQ(onWindows.examine("x", &facts).systemError, 2u);       // ERROR_FILE_NOT_FOUND
}

// --- an entry's streams in the backup layout ---

TEST(MemoryFileSystemBackupLayout, MainDataThenEachNamedStreamWithItsHeaderAndName) {
    MemoryFileSystem fs;
    fs.addFile("f", "hello");
    fs.addStream("f", u":ab:$DATA", "xyz");
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(fs.openEntryStreams("f", nullptr, &streams).ok());
    std::string expected =
        bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "hello" +
        bytesOf({4, 0,   0, 0,   0, 0,   0, 0,   3, 0,   0, 0,   0, 0,   0, 0,   18, 0,   0,
                 0, ':', 0, 'a', 0, 'b', 0, ':', 0, '$', 0, 'D', 0, 'A', 0, 'T', 0,  'A', 0}) +
        "xyz";
    EXPECT_EQ(readWhole(*streams, 4096), expected);
}

TEST(MemoryFileSystemBackupLayout, ReadsComeInPiecesOfAnySizeAndNeverRunIntoTheNextStream) {
    struct Case {
        uint32_t wanted;
        uint32_t largestPiece;
        std::vector<uint32_t> sizes;
    };
    // The data stream is 20 + 2 bytes, the named one 20 + 20 + 4.
    const Case cases[] = {
        {4096, 0, {22, 44}},
        {16, 0, {16, 6, 16, 16, 12}},
        {4096, 7, {7, 7, 7, 1, 7, 7, 7, 7, 7, 7, 2}},
        {1, 0, std::vector<uint32_t>(66, 1)},
    };
    for (const Case& c : cases) {
        MemoryFileSystemOptions options;
        options.largestPiece = c.largestPiece;
        MemoryFileSystem fs(options);
        fs.addFile("f", "hi");
        fs.addStream("f", streamName("tag"), "data");
        std::unique_ptr<platform::EntryStreams> streams;
        ASSERT_TRUE(fs.openEntryStreams("f", nullptr, &streams).ok());
        std::vector<uint32_t> sizes;
        EXPECT_EQ(readWhole(*streams, c.wanted, &sizes).size(), 66u);
        EXPECT_EQ(sizes, c.sizes) << c.wanted << " " << c.largestPiece;
    }
}

TEST(MemoryFileSystemBackupLayout, SkipPassesOverDataButNeverTheNextHeader) {
    MemoryFileSystem fs;
    fs.addFile("f", "0123456789");
    fs.addStream("f", streamName("t"), "v");
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(fs.openEntryStreams("f", nullptr, &streams).ok());
    streams->skipData(100);  // before the first read: nothing has begun
    uint8_t buffer[64];
    uint32_t got = 0;
    ASSERT_TRUE(streams->read(buffer, 20, &got).ok());
    EXPECT_EQ(buffer[0], 1);
    streams->skipData(3);
    ASSERT_TRUE(streams->read(buffer, 2, &got).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "34");
    streams->skipData(1000);  // the rest of the data, no further
    ASSERT_TRUE(streams->read(buffer, 64, &got).ok());
    EXPECT_EQ(got, 20u + 16u + 1u);
    EXPECT_EQ(buffer[0], 4);
    streams->skipData(1000);  // at the end of a stream: nothing left to pass over
    ASSERT_TRUE(streams->read(buffer, 64, &got).ok());
    EXPECT_EQ(got, 0u);
}

TEST(MemoryFileSystemBackupLayout, SkipOverAnUnreadNameGoesToTheData) {
    MemoryFileSystem fs;
    fs.addDirectory("d");
    fs.addStream("d", streamName("t"), "abc");
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(fs.openEntryStreams("d", nullptr, &streams).ok());
    uint8_t buffer[64];
    uint32_t got = 0;
    ASSERT_TRUE(streams->read(buffer, 20, &got).ok());
    EXPECT_EQ(buffer[0], 4) << "a directory has no main data";
    streams->skipData(1);
    ASSERT_TRUE(streams->read(buffer, 64, &got).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "bc");
}

TEST(MemoryFileSystemBackupLayout, EmptyFileStillReportsItsMainData) {
    MemoryFileSystem fs;
    fs.addFile("f");
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(fs.openEntryStreams("f", nullptr, &streams).ok());
    EXPECT_EQ(readWhole(*streams, 4096),
              bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// --- named streams ---

TEST(MemoryFileSystemStreams, ValueIsSetWholeAtCommitAndKeptWhenTheWritingIsGivenUp) {
    for (NameRules rules : {NameRules::Linux, NameRules::Windows}) {
        MemoryFileSystem fs(withRules(rules));
        fs.addFile("f");
        fs.addStream("f", streamName("old"), "before");
        std::u16string n = streamName("old");
        bool created = true;
        std::unique_ptr<platform::StreamWriting> writing;
        ASSERT_TRUE(fs.openStreamForWriting("f", n.data(), static_cast<int32_t>(n.size()),
                                            test::factsWithAttributes(0), &created, &writing)
                        .ok());
        EXPECT_FALSE(created);
        uint32_t written = 0;
        ASSERT_TRUE(writing->write(reinterpret_cast<const uint8_t*>("af"), 2, &written).ok());
        ASSERT_TRUE(writing->write(reinterpret_cast<const uint8_t*>("ter"), 3, &written).ok());
        EXPECT_EQ(fs.readStream("f", streamName("old")), "before") << "pieces are not the value";
        ASSERT_TRUE(writing->commit().ok());
        EXPECT_EQ(fs.readStream("f", streamName("old")), "after");

        ASSERT_TRUE(writeStream(fs, "f", streamName("old"), "lost", false).ok());
        EXPECT_EQ(fs.readStream("f", streamName("old")), "after");
    }
}

TEST(MemoryFileSystemStreams, StreamTheOpenCreatedGoesAgainWithoutCommit) {
    struct Case {
        NameRules rules;
        bool listedWhileWritten;
    };
    for (Case c : {Case{NameRules::Linux, false}, Case{NameRules::Windows, true}}) {
        MemoryFileSystem fs(withRules(c.rules));
        fs.addFile("f");
        std::u16string n = streamName("new");
        bool created = false;
        std::unique_ptr<platform::StreamWriting> writing;
        ASSERT_TRUE(fs.openStreamForWriting("f", n.data(), static_cast<int32_t>(n.size()),
                                            test::factsWithAttributes(0), &created, &writing)
                        .ok());
        EXPECT_TRUE(created);
        EXPECT_EQ(fs.streamNamesOf("f").size(), c.listedWhileWritten ? 1u : 0u);
        writing.reset();
        EXPECT_TRUE(fs.streamNamesOf("f").empty());
    }
}

TEST(MemoryFileSystemStreams, NamesListInCreationOrderAndCompareAsTheirSystemDoes) {
    struct Case {
        NameRules rules;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {NameRules::Linux, {u":b:$DATA", u":a:$DATA", u":A:$data"}},
        // The main data first; ":A:$DATA" is ":a:$DATA".
        {NameRules::Windows, {u"::$DATA", u":b:$DATA", u":a:$DATA"}},
    };
    for (const Case& c : cases) {
        MemoryFileSystem fs(withRules(c.rules));
        fs.addFile("f");
        for (const char16_t* name : {u":b:$DATA", u":a:$DATA", u":A:$data"}) {
            ASSERT_TRUE(writeStream(fs, "f", name, "v", true).ok());
        }
        std::vector<std::u16string> names;
        ASSERT_TRUE(fs.listStreams(
                          "f", nullptr,
                          [](void* context, const char16_t* name, int32_t count) {
                              static_cast<std::vector<std::u16string>*>(context)->emplace_back(
                                  name, name + count);
                          },
                          &names)
                        .ok());
        EXPECT_EQ(names, c.names);
    }
}

std::vector<std::u16string> streamsListed(MemoryFileSystem& fs, const char* path, Status* status) {
    std::vector<std::u16string> names;
    *status = fs.listStreams(
        path, nullptr,
        [](void* context, const char16_t* name, int32_t count) {
            static_cast<std::vector<std::u16string>*>(context)->emplace_back(name, name + count);
        },
        &names);
    return names;
}

// A directory has no main data: under Windows rules one without streams lists nothing at all,
// which the system tells as a failed listing.
TEST(MemoryFileSystemStreams, DirectoryListsItsNamedStreamsAloneOrFailsWithNone) {
    struct Case {
        NameRules rules;
        bool withStream;
        std::vector<std::u16string> names;
        Failure failure;
        uint32_t systemError;
    };
    const Case cases[] = {
        {NameRules::Linux, false, {}, Failure::None, 0},
        {NameRules::Windows, false, {}, Failure::Other, 38},  // ERROR_HANDLE_EOF
        {NameRules::Windows, true, {u":t:$DATA"}, Failure::None, 0},
    };
    for (const Case& c : cases) {
        MemoryFileSystem fs(withRules(c.rules));
        fs.addDirectory("d");
        if (c.withStream) fs.addStream("d", streamName("t"), "v");
        Status status;
        EXPECT_EQ(streamsListed(fs, "d", &status), c.names);
        EXPECT_EQ(status.failure, c.failure);
        EXPECT_EQ(status.systemError, c.systemError);
    }
}

TEST(MemoryFileSystemStreams, ReadingRemovingAndRefusedNames) {
    MemoryFileSystem fs;
    fs.addFile("f");
    fs.addStream("f", streamName("t"), "value");
    std::u16string t = streamName("t");
    std::unique_ptr<platform::StreamReading> reading;
    ASSERT_TRUE(
        fs.openStreamForReading("f", t.data(), static_cast<int32_t>(t.size()), &reading).ok());
    uint8_t buffer[16];
    uint32_t got = 0;
    ASSERT_TRUE(reading->read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "value");

    EXPECT_TRUE(fs.removeStream("f", t.data(), static_cast<int32_t>(t.size())).ok());
    EXPECT_EQ(fs.removeStream("f", t.data(), static_cast<int32_t>(t.size())).failure,
              Failure::FileNotFound);
    EXPECT_EQ(
        fs.openStreamForReading("f", t.data(), static_cast<int32_t>(t.size()), &reading).failure,
        Failure::FileNotFound);
    for (const char16_t* bad : {u"::$DATA", u":t", u"t:$DATA", u":t:$TEXT"}) {
        EXPECT_EQ(writeStream(fs, "f", bad, "v", true).failure, Failure::Other);
    }
}

TEST(MemoryFileSystemStreams, ValueLongerThanTheSystemHoldsIsRefusedNotCut) {
    MemoryFileSystem fs;  // Linux rules: 64 KiB
    fs.addFile("f");
    fs.addStream("f", streamName("big"), "old");
    std::string tooLong(65537, 'x');
    Status status = writeStream(fs, "f", streamName("big"), tooLong, true);
    EXPECT_EQ(status.failure, Failure::Other);
    EXPECT_EQ(status.systemError, 7u);  // E2BIG
    EXPECT_EQ(fs.readStream("f", streamName("big")), "old");
    EXPECT_TRUE(writeStream(fs, "f", streamName("big"), std::string(65536, 'y'), true).ok());
}

TEST(MemoryFileSystemStreams, WindowsRefusesReadOnlyFilesAndHiddenOnesOpenedWithoutTheirBits) {
    struct Case {
        uint32_t fileAttributes;
        uint32_t openAttributes;
        bool opens;
    };
    const Case cases[] = {
        {test::kArchiveAttribute, 0, true},
        {test::kReadOnlyAttribute, test::kReadOnlyAttribute, false},
        {test::kHiddenAttribute | test::kSystemAttribute, test::kHiddenAttribute, false},
        {test::kHiddenAttribute | test::kSystemAttribute,
         test::kHiddenAttribute | test::kSystemAttribute, true},
        {test::kDirectoryAttribute | test::kReadOnlyAttribute, 0, true},
    };
    for (const Case& c : cases) {
        for (NameRules rules : {NameRules::Linux, NameRules::Windows}) {
            MemoryFileSystem fs(withRules(rules));
            fs.addFile("f", "", EntryFacts{c.fileAttributes, 0, 0, 0, 0, 0});
            std::u16string n = streamName("t");
            bool created = false;
            std::unique_ptr<platform::StreamWriting> writing;
            Status status = fs.openStreamForWriting("f", n.data(), static_cast<int32_t>(n.size()),
                                                    test::factsWithAttributes(c.openAttributes),
                                                    &created, &writing);
            bool expected = rules == NameRules::Linux || c.opens;
            EXPECT_EQ(status.ok(), expected) << c.fileAttributes << " " << c.openAttributes;
        }
    }
}

// --- dumps, the log and their sharing ---

enum class Open { Exclusive, ExclusiveClosed, Dump, Unshared, Log };

Status openAs(MemoryFileSystem& fs, Open how, const char* path,
              std::vector<std::unique_ptr<platform::ReadableFile>>* readers,
              std::vector<std::unique_ptr<platform::WritableFile>>* writers) {
    std::unique_ptr<platform::ReadableFile> reader;
    std::unique_ptr<platform::WritableFile> writer;
    Status status;
    switch (how) {
    case Open::Exclusive:
    case Open::ExclusiveClosed:
        status = fs.createExclusively(path, &writer);
        if (status.ok() && how == Open::ExclusiveClosed) status = writer->close();
        break;
    case Open::Dump:
        status = fs.openDump(path, &reader);
        break;
    case Open::Unshared:
        status = fs.openNewDumpUnshared(path, &reader);
        break;
    case Open::Log:
        status = fs.createLog(path, &writer);
        break;
    }
    if (reader) readers->push_back(std::move(reader));
    if (writer) writers->push_back(std::move(writer));
    return status;
}

TEST(MemoryFileSystemDumps, OpenFilesAreSharedAsTheBackendsShareThem) {
    struct Case {
        Open first;
        Open second;
        Failure failure;
    };
    const Case cases[] = {
        {Open::Exclusive, Open::Unshared, Failure::SharingViolation},
        {Open::Exclusive, Open::Dump, Failure::SharingViolation},
        {Open::ExclusiveClosed, Open::Unshared, Failure::None},
        {Open::Dump, Open::Dump, Failure::None},
        {Open::Dump, Open::Unshared, Failure::SharingViolation},
        {Open::Unshared, Open::Dump, Failure::SharingViolation},
        {Open::Unshared, Open::Unshared, Failure::SharingViolation},
        {Open::Exclusive, Open::Exclusive, Failure::AlreadyExists},
        {Open::Exclusive, Open::Log, Failure::SharingViolation},
        {Open::Log, Open::Dump, Failure::None},
    };
    for (const Case& c : cases) {
        MemoryFileSystem fs;
        fs.addDirectory("d");
        if (c.first != Open::Exclusive && c.first != Open::ExclusiveClosed) fs.addFile("d/dump");
        std::vector<std::unique_ptr<platform::ReadableFile>> readers;
        std::vector<std::unique_ptr<platform::WritableFile>> writers;
        ASSERT_TRUE(openAs(fs, c.first, "d/dump", &readers, &writers).ok());
        EXPECT_EQ(openAs(fs, c.second, "d/dump", &readers, &writers).failure, c.failure)
            << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
    }
}

TEST(MemoryFileSystemDumps, WrittenBytesReachTheFileAndReadBackFromAnyPosition) {
    MemoryFileSystemOptions options;
    options.largestPiece = 3;
    MemoryFileSystem fs(options);
    fs.addDirectory("d");
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(fs.createExclusively("d/new", &dump).ok());
    uint32_t written = 0;
    ASSERT_TRUE(dump->write(reinterpret_cast<const uint8_t*>("line 1\r\n"), 8, &written).ok());
    ASSERT_TRUE(dump->close().ok());
    EXPECT_EQ(fs.contentsOf("d/new"), "line 1\r\n");
    EXPECT_FALSE(dump->write(reinterpret_cast<const uint8_t*>("x"), 1, &written).ok());

    std::unique_ptr<platform::ReadableFile> reading;
    ASSERT_TRUE(fs.openDump("d/new", &reading).ok());
    ASSERT_TRUE(reading->seekTo(2).ok());
    uint8_t buffer[16];
    uint32_t got = 0;
    ASSERT_TRUE(reading->read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "ne ");

    std::unique_ptr<platform::WritableFile> log;
    ASSERT_TRUE(fs.createLog("d/new", &log).ok());
    EXPECT_EQ(fs.contentsOf("d/new"), "") << "a log starts empty";
    EXPECT_EQ(fs.createExclusively("gone/new", &dump).failure, Failure::PathNotFound);
}

TEST(MemoryFileSystemDumps, ReplacedFileKeepsItsPlacePermissionsAndOnWindowsItsStreams) {
    for (NameRules rules : {NameRules::Linux, NameRules::Windows}) {
        MemoryFileSystem fs(withRules(rules));
        fs.addFile("d/dump", "old", EntryFacts{test::kArchiveAttribute, 0, 0, 1000, 100, 0640});
        fs.addStream("d/dump", streamName("kept"), "v");
        fs.addFile("d/new", "new");
        ASSERT_TRUE(fs.replaceFile("d/dump", "d/new").ok());
        EXPECT_EQ(fs.contentsOf("d/dump"), "new");
        EXPECT_FALSE(fs.exists("d/new"));
        EXPECT_EQ(fs.factsOf("d/dump")->owner, 1000u);
        EXPECT_EQ(fs.factsOf("d/dump")->mode, 0640u);
        EXPECT_EQ(fs.streamNamesOf("d/dump").size(), rules == NameRules::Windows ? 1u : 0u);
        EXPECT_EQ(fs.replaceFile("d/dump", "d/new").failure, Failure::FileNotFound);
    }
}

TEST(MemoryFileSystemDumps, WindowsRefusesToReplaceOrRemoveWhatIsOpenOrReadOnly) {
    for (NameRules rules : {NameRules::Linux, NameRules::Windows}) {
        bool windows = rules == NameRules::Windows;
        MemoryFileSystem fs(withRules(rules));
        fs.addFile("d/dump", "old");
        fs.addFile("d/new", "new");
        fs.addFile("d/locked", "", EntryFacts{test::kReadOnlyAttribute, 0, 0, 0, 0, 0});
        {
            std::unique_ptr<platform::ReadableFile> reading;
            ASSERT_TRUE(fs.openDump("d/dump", &reading).ok());
            EXPECT_EQ(fs.replaceFile("d/dump", "d/new").failure,
                      windows ? Failure::SharingViolation : Failure::None);
            EXPECT_EQ(fs.removeFile("d/dump").failure,
                      windows ? Failure::SharingViolation : Failure::None);
        }
        std::unique_ptr<platform::ReadableFile> unshared;
        fs.addFile("d/leftover");
        ASSERT_TRUE(fs.openNewDumpUnshared("d/leftover", &unshared).ok());
        EXPECT_TRUE(fs.removeFile("d/leftover").ok()) << "the unshared open lets a remover in";
        EXPECT_EQ(fs.removeFile("d/locked").ok(), !windows);
    }
}

// --- attributes, times, reparse tags, volumes ---

TEST(MemoryFileSystemFacts, SetAttributesChangesOnlyWhatAProgramMaySet) {
    struct Case {
        uint32_t before;
        uint32_t set;
        uint32_t after;
    };
    const uint32_t dir = test::kDirectoryAttribute, ro = test::kReadOnlyAttribute,
                   hidden = test::kHiddenAttribute, normal = test::kNormalAttribute,
                   archive = test::kArchiveAttribute, encrypted = test::kEncryptedAttribute;
    const Case cases[] = {
        {archive, archive | ro, archive | ro},
        {archive | ro, 0, normal},
        {archive, normal | hidden, hidden},
        {dir | hidden, 0, dir},
        {archive | encrypted, archive | ro, archive | ro | encrypted},
        {archive, dir | archive, archive},
    };
    for (const Case& c : cases) {
        MemoryFileSystem fs;
        fs.addFile("f", "", EntryFacts{c.before, 0, 0, 0, 0, 0});
        ASSERT_TRUE(fs.setAttributes("f", c.set).ok());
        EXPECT_EQ(fs.factsOf("f")->attributes, c.after) << c.before << " set " << c.set;
    }
}

TEST(MemoryFileSystemFacts, DefaultFactsAreThoseTheBackendGives) {
    MemoryFileSystem onLinux(withRules(NameRules::Linux));
    MemoryFileSystem onWindows(withRules(NameRules::Windows));
    for (MemoryFileSystem* fs : {&onLinux, &onWindows}) {
        fs->addFile("d/.profile");
        fs->addFile("d/plain");
        EXPECT_EQ(fs->factsOf("d")->attributes, test::kDirectoryAttribute);
        EXPECT_EQ(fs->factsOf("d/plain")->attributes, test::kArchiveAttribute);
    }
    EXPECT_EQ(onLinux.factsOf("d/.profile")->attributes,
              test::kArchiveAttribute | test::kHiddenAttribute);
    EXPECT_EQ(onWindows.factsOf("d/.profile")->attributes, test::kArchiveAttribute);
    EXPECT_THROW(onLinux.addFile("d/plain/x"), std::invalid_argument);
    EXPECT_THROW(onLinux.addFile("d/plain"), std::invalid_argument);
}

// An open entry gives what its backend's handle gives: under Windows rules attributes and time
// alone, under Linux rules the owner, group and mode too, and for a backup the facts the listing
// gave just before. A reparse tag comes only from a listing.
TEST(MemoryFileSystemFacts, OpenEntryGivesTheFactsOfItsBackend) {
    const EntryFacts kept{
        test::kReparsePointAttribute | test::kArchiveAttribute, 33, 0xA000000C, 1000, 100, 0644};
    const EntryFacts listing{test::kArchiveAttribute, 44, 0, 7, 8, 0600};
    for (NameRules rules : {NameRules::Linux, NameRules::Windows}) {
        bool onLinux = rules == NameRules::Linux;
        MemoryFileSystem fs(withRules(rules));
        fs.addFile("f", "", kept);
        uint32_t attributes = 0;
        ASSERT_TRUE(fs.attributesOf("f", &attributes).ok());
        EXPECT_EQ(attributes, kept.attributes);

        EntryFacts examined;
        ASSERT_TRUE(fs.examine("f", &examined).ok());
        EXPECT_EQ(examined.attributes, kept.attributes);
        EXPECT_EQ(examined.lastWriteTime, 33u);
        EXPECT_EQ(examined.reparseTag, 0u);
        EXPECT_EQ(examined.owner, onLinux ? 1000u : 0u);
        EXPECT_EQ(examined.mode, onLinux ? 0644u : 0u);

        std::unique_ptr<platform::EntryStreams> streams;
        ASSERT_TRUE(fs.openEntryStreams("f", &listing, &streams).ok());
        EntryFacts opened;
        ASSERT_TRUE(streams->facts(&opened).ok());
        EXPECT_EQ(opened.lastWriteTime, onLinux ? 44u : 33u);
        EXPECT_EQ(opened.attributes, onLinux ? listing.attributes : kept.attributes);
        ASSERT_TRUE(fs.openEntryStreams("f", nullptr, &streams).ok());
        ASSERT_TRUE(streams->facts(&opened).ok());
        EXPECT_EQ(opened.lastWriteTime, 33u);
        EXPECT_EQ(opened.reparseTag, 0u);
    }
}

TEST(MemoryFileSystemFacts, LastWriteTimeIsPutBackOnlyWhenItDiffers) {
    MemoryFileSystem fs;
    fs.addFile("f", "", EntryFacts{test::kArchiveAttribute, 1234, 0, 0, 0, 0});
    ASSERT_TRUE(fs.putBackLastWriteTime("f", test::factsWithTime(1234)).ok());
    EXPECT_EQ(fs.lastWriteTimeChanges(), 0);
    ASSERT_TRUE(fs.putBackLastWriteTime("f", test::factsWithTime(999)).ok());
    EXPECT_EQ(fs.lastWriteTimeChanges(), 1);
    EXPECT_EQ(fs.factsOf("f")->lastWriteTime, 999u);
}

TEST(MemoryFileSystemFacts, ReparseTagOnlyWhereTheEntryHasOne) {
    MemoryFileSystem fs;
    fs.addFile("link", "", EntryFacts{test::kReparsePointAttribute, 0, 0xA000000C, 0, 0, 0});
    fs.addFile("plain");
    uint32_t tag = 0;
    EXPECT_TRUE(fs.reparseTag("link", &tag));
    EXPECT_EQ(tag, 0xA000000Cu);
    EXPECT_FALSE(fs.reparseTag("plain", &tag));
    EXPECT_FALSE(fs.reparseTag("missing", &tag));
}

TEST(MemoryFileSystemFacts, VolumeStreamsFollowTheLongestConfiguredDirectory) {
    MemoryFileSystem fs(withRules(NameRules::Windows));
    fs.setVolumeStreams("E:\\", platform::VolumeStreams::None);
    fs.setVolumeStreams("e:\\net\\share", platform::VolumeStreams::Doubtful);
    EXPECT_EQ(fs.volumeStreams("C:\\data"), platform::VolumeStreams::Kept);
    EXPECT_EQ(fs.volumeStreams("E:\\photos"), platform::VolumeStreams::None);
    EXPECT_EQ(fs.volumeStreams("E:/NET/Share/x"), platform::VolumeStreams::Doubtful);
    EXPECT_EQ(fs.volumeStreams("E:\\net\\shared"), platform::VolumeStreams::None);
}

// --- scratch copies, the console, the process ---

TEST(MemoryFileSystemScratch, NamesAreFreshFilesCopiesTakeStreamsAndDecryptClearsTheBit) {
    MemoryFileSystem fs(withRules(NameRules::Windows));
    fs.addFile("C:\\d\\secret", "plain",
               EntryFacts{test::kArchiveAttribute | test::kEncryptedAttribute, 7, 0, 0, 0, 0});
    fs.addStream("C:\\d\\secret", streamName("t"), "v");
    fs.addFile("C:\\d\\efd1.TMP");
    std::string made;
    ASSERT_TRUE(fs.makeScratchName("C:\\d", "efdx", &made).ok());
    EXPECT_EQ(made, "C:\\d\\efd2.TMP");
    const char* name = made.c_str();
    EXPECT_TRUE(fs.exists(name));
    ASSERT_TRUE(fs.copyFile("C:\\d\\secret", name).ok());
    EXPECT_EQ(fs.contentsOf(name), "plain");
    EXPECT_EQ(fs.readStream(name, streamName("t")), "v");
    EXPECT_EQ(fs.factsOf(name)->lastWriteTime, 7u);
    ASSERT_TRUE(fs.decrypt(name).ok());
    EXPECT_EQ(fs.factsOf(name)->attributes, test::kArchiveAttribute);
    std::string other;
    EXPECT_EQ(fs.makeScratchName("C:\\gone", "efd", &other).failure, Failure::PathNotFound);
    // The scratch path is held to the fake's path limit: "C:\" (3), the directory, "\efd1.TMP" (9).
    std::string deep = "C:\\" + std::string(255, 'x');
    fs.addDirectory(deep);
    fs.setPathLimit(3 + 255 + 9);
    EXPECT_TRUE(fs.makeScratchName(deep.c_str(), "efd", &other).ok());
    fs.setPathLimit(3 + 255 + 8);
    EXPECT_EQ(fs.makeScratchName(deep.c_str(), "efd", &other).failure, Failure::Other);
}

int interruptsSeen = 0;

TEST(MemoryFileSystemProcess, ConsoleInterruptAndSystemQuestions) {
    MemoryFileSystemOptions options;
    options.hasStandardError = false;
    options.systemLanguage = 0x0411;
    options.ntFamily = false;
    MemoryFileSystem fs(options);
    uint32_t written = 0;
    ASSERT_NE(fs.standardOutput(), nullptr);
    ASSERT_TRUE(
        fs.standardOutput()->write(reinterpret_cast<const uint8_t*>("hi\n"), 3, &written).ok());
    EXPECT_EQ(fs.standardOutputText(), "hi\n");
    EXPECT_EQ(fs.standardError(), nullptr);
    EXPECT_EQ(fs.systemLanguage(), 0x0411);
    EXPECT_FALSE(fs.isNtFamily());

    EXPECT_FALSE(fs.interrupt());
    fs.setInterruptHandler([] { ++interruptsSeen; });
    EXPECT_TRUE(fs.interrupt());
    EXPECT_EQ(interruptsSeen, 1);
    fs.setInterruptHandler(nullptr);
    EXPECT_FALSE(fs.interrupt());
}

TEST(MemoryFileSystemProcess, ObjectsOutliveTheFileSystem) {
    std::unique_ptr<platform::WritableFile> dump;
    std::unique_ptr<platform::StreamWriting> writing;
    {
        MemoryFileSystem fs;
        fs.addFile("f");
        ASSERT_TRUE(fs.createExclusively("new", &dump).ok());
        std::u16string n = streamName("t");
        bool created = false;
        ASSERT_TRUE(fs.openStreamForWriting("f", n.data(), static_cast<int32_t>(n.size()),
                                            test::factsWithAttributes(0), &created, &writing)
                        .ok());
    }
    uint32_t written = 0;
    EXPECT_TRUE(dump->write(reinterpret_cast<const uint8_t*>("x"), 1, &written).ok());
    EXPECT_TRUE(writing->commit().ok());
}

}  // namespace
