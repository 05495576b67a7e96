// The fault-injecting wrapper fails the calls its rules choose, on the wrapped file system and
// on the objects it hands out, and counts what was asked.
#include "support/faulty_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/entry_facts_of.h"
#include "support/memory_file_system.h"

namespace {

using platform::EntryFacts;
using platform::Failure;
using platform::Status;
using test::FaultRule;
using test::FaultyFileSystem;
using test::MemoryFileSystem;
using test::Operation;
using test::streamName;

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

class FaultyFileSystemTest : public ::testing::Test {
protected:
    FaultyFileSystemTest() : faulty_(memory_) {
        memory_.addFile("d/a", "aaa");
        memory_.addFile("d/b", "bbb");
        memory_.addStream("d/a", streamName("t"), "old");
    }

    bool examineWorks(const char* path) {
        EntryFacts facts;
        return faulty_.examine(path, &facts).ok();
    }

    Status writeStream(const char* path, const std::string& value) {
        std::u16string n = streamName("t");
        bool created = false;
        std::unique_ptr<platform::StreamWriting> writing;
        Status status =
            faulty_.openStreamForWriting(path, n.data(), static_cast<int32_t>(n.size()),
                                         test::factsWithAttributes(0), &created, &writing);
        uint32_t written = 0;
        if (status.ok()) {
            status =
                writing->write(bytes(value.c_str()), static_cast<uint32_t>(value.size()), &written);
        }
        if (status.ok()) status = writing->commit();
        return status;
    }

    MemoryFileSystem memory_;
    FaultyFileSystem faulty_;
};

TEST_F(FaultyFileSystemTest, RulesChooseWhichCallsFail) {
    struct Case {
        const char* name;
        FaultRule rule;
        std::vector<const char*> paths;
        std::vector<bool> works;
    };
    const Case cases[] = {
        {"every call", FaultRule(Operation::Examine), {"d/a", "d/b"}, {false, false}},
        {"the second",
         FaultRule(Operation::Examine).onCall(2),
         {"d/a", "d/a", "d/a"},
         {true, false, true}},
        {"from the second on",
         FaultRule(Operation::Examine).onCall(2).andLater(),
         {"d/a", "d/a", "d/a"},
         {true, false, false}},
        {"by path",
         FaultRule(Operation::Examine).forPath("/b"),
         {"d/a", "d/b", "d/a"},
         {true, false, true}},
        {"the second of a path",
         FaultRule(Operation::Examine).forPath("/b").onCall(2),
         {"d/b", "d/a", "d/a", "d/b"},
         {true, true, true, false}},
        {"another operation", FaultRule(Operation::Search), {"d/a"}, {true}},
    };
    for (const Case& c : cases) {
        MemoryFileSystem memory;
        memory.addFile("d/a");
        memory.addFile("d/b");
        FaultyFileSystem faulty(memory);
        faulty.addRule(c.rule);
        for (size_t i = 0; i < c.paths.size(); ++i) {
            EntryFacts facts;
            EXPECT_EQ(faulty.examine(c.paths[i], &facts).ok(), c.works[i]) << c.name << " " << i;
        }
    }
}

TEST_F(FaultyFileSystemTest, FailureIsTheRulesAndTheTargetIsNotAsked) {
    faulty_.addRule(FaultRule(Operation::RemoveFile).giving(Failure::SharingViolation, 32));
    Status status = faulty_.removeFile("d/a");
    EXPECT_EQ(status.failure, Failure::SharingViolation);
    EXPECT_EQ(status.systemError, 32u);
    EXPECT_TRUE(memory_.exists("d/a"));
    EXPECT_EQ(faulty_.injected(), 1);
}

TEST_F(FaultyFileSystemTest, SeveralRulesKeepTheirOwnCountsAndTheFirstThatFiresDecides) {
    faulty_.addRule(FaultRule(Operation::Examine).onCall(2).giving(Failure::Other, 1));
    faulty_.addRule(FaultRule(Operation::Examine).forPath("d/b").giving(Failure::FileNotFound, 2));
    faulty_.addRule(FaultRule(Operation::Decrypt).onCall(1));
    EntryFacts facts;
    EXPECT_EQ(faulty_.examine("d/b", &facts).failure, Failure::FileNotFound);
    EXPECT_EQ(faulty_.examine("d/b", &facts).failure, Failure::Other);  // the first rule's 2nd
    EXPECT_EQ(faulty_.examine("d/a", &facts).failure, Failure::None);
    EXPECT_EQ(faulty_.decrypt("d/a").failure, Failure::Other);
    EXPECT_TRUE(faulty_.decrypt("d/a").ok());
    faulty_.clearRules();
    EXPECT_TRUE(examineWorks("d/b"));
}

TEST_F(FaultyFileSystemTest, OperationsOnTwoPathsMatchEither) {
    faulty_.addRule(FaultRule(Operation::CopyFile).forPath("target"));
    EXPECT_FALSE(faulty_.copyFile("d/a", "d/target").ok());
    EXPECT_TRUE(faulty_.copyFile("d/a", "d/other").ok());
    EXPECT_EQ(faulty_.calls(Operation::CopyFile, "d/a"), 2);
    EXPECT_EQ(faulty_.calls(Operation::CopyFile, "target"), 1);
    EXPECT_FALSE(memory_.exists("d/target"));
}

TEST_F(FaultyFileSystemTest, CountsEveryCallByOperationAndPath) {
    EXPECT_TRUE(examineWorks("d/a"));
    EXPECT_FALSE(examineWorks("d/missing"));
    EXPECT_TRUE(examineWorks("d/b"));
    faulty_.systemLanguage();
    EXPECT_EQ(faulty_.calls(Operation::Examine), 3);
    EXPECT_EQ(faulty_.calls(Operation::Examine, "d/b"), 1);
    EXPECT_EQ(faulty_.calls(Operation::SystemLanguage), 1);
    EXPECT_EQ(faulty_.calls(Operation::Search), 0);
    EXPECT_EQ(faulty_.injected(), 0);
}

// --- the objects it hands out ---

TEST_F(FaultyFileSystemTest, ListingBreaksOffOrEndsEarlyAtTheChosenEntry) {
    struct Case {
        Failure failure;
        std::vector<std::string> names;
    };
    for (Case c : {Case{Failure::Other, {".", ".."}}, Case{Failure::EndOfListing, {".", ".."}}}) {
        FaultyFileSystem faulty(memory_);
        faulty.addRule(FaultRule(Operation::ListingNext).onCall(3).giving(c.failure, 0));
        std::unique_ptr<platform::DirectoryListing> listing;
        ASSERT_TRUE(faulty.search("d/*", false, &listing).ok());
        std::vector<std::string> names;
        platform::ListedEntry entry;
        Status status;
        while ((status = listing->next(&entry)).ok()) names.emplace_back(entry.name);
        EXPECT_EQ(status.failure, c.failure);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(FaultyFileSystemTest, EntryStreamsReadFailsInTheMiddleOfAnEntry) {
    faulty_.addRule(
        FaultRule(Operation::EntryStreamsRead).forPath("d/a").onCall(2).giving(Failure::Other, 23));
    std::unique_ptr<platform::EntryStreams> streams;
    ASSERT_TRUE(faulty_.openEntryStreams("d/a", nullptr, &streams).ok());
    uint8_t buffer[64];
    uint32_t got = 0;
    EXPECT_TRUE(streams->read(buffer, sizeof buffer, &got).ok());
    EXPECT_GT(got, 0u);
    Status failed = streams->read(buffer, sizeof buffer, &got);
    EXPECT_EQ(failed.systemError, 23u);
    EXPECT_EQ(got, 0u);
    streams->skipData(1);
    EXPECT_EQ(faulty_.calls(Operation::EntryStreamsSkip, "d/a"), 1);
}

TEST_F(FaultyFileSystemTest, OpenEntryFactsAndAttributesFailByPath) {
    faulty_.addRule(FaultRule(Operation::EntryStreamsFacts).forPath("d/a"));
    faulty_.addRule(FaultRule(Operation::AttributesOf).forPath("d/b"));
    for (const char* path : {"d/a", "d/b"}) {
        std::unique_ptr<platform::EntryStreams> streams;
        ASSERT_TRUE(faulty_.openEntryStreams(path, nullptr, &streams).ok());
        EntryFacts facts;
        EXPECT_EQ(streams->facts(&facts).ok(), std::string(path) == "d/b") << path;
        uint32_t attributes = 0;
        EXPECT_EQ(faulty_.attributesOf(path, &attributes).ok(), std::string(path) == "d/a") << path;
    }
    EXPECT_EQ(faulty_.injected(), 2);
}

TEST_F(FaultyFileSystemTest, FailedStreamWriteOrCommitLeavesTheOldValue) {
    for (Operation operation : {Operation::StreamWrite, Operation::StreamCommit}) {
        faulty_.addRule(FaultRule(operation).forPath("d/a"));
        EXPECT_FALSE(writeStream("d/a", "new").ok());
        EXPECT_EQ(memory_.readStream("d/a", streamName("t")), "old");
        EXPECT_TRUE(writeStream("d/b", "new").ok());
        EXPECT_EQ(memory_.readStream("d/b", streamName("t")), "new");
        faulty_.clearRules();
    }
}

TEST_F(FaultyFileSystemTest, FailedDumpWriteKeepsNothingAndAFailedCloseStillLetsGo) {
    faulty_.addRule(FaultRule(Operation::FileWrite).onCall(2));
    faulty_.addRule(FaultRule(Operation::FileClose).giving(Failure::Other, 112));
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(faulty_.createExclusively("d/dump", &dump).ok());
    uint32_t written = 0;
    ASSERT_TRUE(dump->write(bytes("one"), 3, &written).ok());
    EXPECT_FALSE(dump->write(bytes("two"), 3, &written).ok());
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(dump->close().systemError, 112u);
    EXPECT_EQ(memory_.contentsOf("d/dump"), "one");
    std::unique_ptr<platform::ReadableFile> reading;
    EXPECT_TRUE(faulty_.openNewDumpUnshared("d/dump", &reading).ok()) << "the file was let go";
}

// A short write passes on the bytes the rule allows, then fails, or reports success for fewer
// bytes than asked.
TEST_F(FaultyFileSystemTest, ShortWritesPassOnWhatTheRuleAllows) {
    struct Case {
        Failure failure;
        uint32_t systemError;
    };
    const Case cases[] = {{Failure::Other, 112}, {Failure::None, 0}};
    for (const Case& c : cases) {
        MemoryFileSystem memory;
        memory.addDirectory("d");
        memory.addFile("d/f");
        FaultyFileSystem faulty(memory);
        faulty.addRule(FaultRule(Operation::FileWrite)
                           .onCall(1)
                           .writingAtMost(3)
                           .giving(c.failure, c.systemError));
        faulty.addRule(
            FaultRule(Operation::StreamWrite).writingAtMost(1).giving(c.failure, c.systemError));
        std::unique_ptr<platform::WritableFile> dump;
        ASSERT_TRUE(faulty.createExclusively("d/dump", &dump).ok());
        uint32_t written = 0;
        Status status = dump->write(bytes("abcdef"), 6, &written);
        EXPECT_EQ(status.failure, c.failure);
        EXPECT_EQ(status.systemError, c.systemError);
        EXPECT_EQ(written, 3u);
        ASSERT_TRUE(dump->write(bytes("wxyz"), 4, &written).ok()) << "the first call alone";
        EXPECT_EQ(written, 4u);
        EXPECT_EQ(memory.contentsOf("d/dump"), "abcwxyz");

        std::u16string n = streamName("t");
        bool created = false;
        std::unique_ptr<platform::StreamWriting> writing;
        ASSERT_TRUE(faulty
                        .openStreamForWriting("d/f", n.data(), static_cast<int32_t>(n.size()),
                                              test::factsWithAttributes(0), &created, &writing)
                        .ok());
        EXPECT_EQ(writing->write(bytes("two"), 3, &written).failure, c.failure);
        EXPECT_EQ(written, 1u);
        ASSERT_TRUE(writing->commit().ok());
        EXPECT_EQ(memory.readStream("d/f", n), "t");
    }
}

// Attributes a file system here cannot give are added wherever an entry's facts are reported,
// for the entries of that last name alone.
TEST_F(FaultyFileSystemTest, AddedAttributesReachEveryReportOfTheEntry) {
    const uint32_t encrypted = test::kEncryptedAttribute;
    faulty_.addAttributes("a", encrypted);
    std::unique_ptr<platform::DirectoryListing> listing;
    ASSERT_TRUE(faulty_.search("d/*", false, &listing).ok());
    platform::ListedEntry entry;
    while (listing->next(&entry).ok()) {
        bool added = std::string(entry.name) == "a";
        EXPECT_EQ((entry.facts.attributes & encrypted) != 0, added) << entry.name;
    }
    for (const char* path : {"d/a", "d/b"}) {
        bool added = std::string(path) == "d/a";
        uint32_t attributes = 0;
        ASSERT_TRUE(faulty_.attributesOf(path, &attributes).ok());
        EXPECT_EQ((attributes & encrypted) != 0, added) << path;
        EntryFacts facts;
        ASSERT_TRUE(faulty_.examine(path, &facts).ok());
        EXPECT_EQ((facts.attributes & encrypted) != 0, added) << path;
        std::unique_ptr<platform::EntryStreams> streams;
        ASSERT_TRUE(faulty_.openEntryStreams(path, nullptr, &streams).ok());
        ASSERT_TRUE(streams->facts(&facts).ok());
        EXPECT_EQ((facts.attributes & encrypted) != 0, added) << path;
    }
    EXPECT_EQ(memory_.factsOf("d/a")->attributes & encrypted, 0u) << "the target is unchanged";
}

TEST_F(FaultyFileSystemTest, RuleOnTheSystemsFamilyMakesItThe95Family) {
    EXPECT_TRUE(faulty_.isNtFamily());
    faulty_.addRule(FaultRule(Operation::IsNtFamily));
    EXPECT_FALSE(faulty_.isNtFamily());
}

TEST_F(FaultyFileSystemTest, DumpReadsAndSeeksFail) {
    faulty_.addRule(FaultRule(Operation::DumpRead).onCall(2));
    faulty_.addRule(FaultRule(Operation::DumpSeek).onCall(1));
    std::unique_ptr<platform::ReadableFile> reading;
    ASSERT_TRUE(faulty_.openDump("d/a", &reading).ok());
    uint8_t buffer[8];
    uint32_t got = 0;
    EXPECT_TRUE(reading->read(buffer, 1, &got).ok());
    EXPECT_FALSE(reading->read(buffer, 1, &got).ok());
    EXPECT_FALSE(reading->seekTo(0).ok());
    EXPECT_TRUE(reading->read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "aa");
}

TEST_F(FaultyFileSystemTest, ConsoleWritesFailByStreamAndQuestionsWithoutStatusGiveTheirNo) {
    faulty_.addRule(FaultRule(Operation::ConsoleWrite).forPath("<stderr>"));
    faulty_.addRule(FaultRule(Operation::ReparseTag));
    faulty_.addRule(FaultRule(Operation::VolumeStreams));
    uint32_t written = 0;
    ASSERT_EQ(faulty_.standardOutput(), faulty_.standardOutput());
    EXPECT_TRUE(faulty_.standardOutput()->write(bytes("out"), 3, &written).ok());
    EXPECT_FALSE(faulty_.standardError()->write(bytes("err"), 3, &written).ok());
    EXPECT_EQ(memory_.standardOutputText(), "out");
    EXPECT_EQ(memory_.standardErrorText(), "");
    memory_.addFile("link", "", EntryFacts{test::kReparsePointAttribute, 0, 0xA000000C, 0, 0, 0});
    uint32_t tag = 0;
    EXPECT_FALSE(faulty_.reparseTag("link", &tag));
    EXPECT_EQ(faulty_.volumeStreams("d"), platform::VolumeStreams::None);
}

}  // namespace
