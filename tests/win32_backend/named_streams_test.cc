// The backend's named streams: the replacement through scratch streams with each of its failure
// points, leftovers and interrupts, the hidden and system bits, reading, removal and the stream
// listing.
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/stream_rules.h"
#include "support/case_names.h"
#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using platform::Failure;
using win32fake::Bytes;

constexpr char FILE_PATH[] = "C:\\dir\\f.txt";

constexpr char16_t NEW_SCRATCH[] = u"qelvor.new";
constexpr char16_t OLD_SCRATCH[] = u"qelvor.old";

// What a stream holds after its writing: the value it had, the new one, or nothing.
enum class Holds { OldValue, NewValue, Nothing };

// One point where a replacement can fail: the call that fails (its nth call once the writing is
// open, or from before the open when `atOpen`), and what the stream holds afterwards.
struct FailurePoint {
    const char* what;
    bool existing;         // the stream has a value before
    const char* function;  // the call that fails, or null
    int nth;
    bool atOpen;   // the fault is armed before the open
    bool commits;  // else the writing is given up
    Holds holds;
};

void PrintTo(const FailurePoint& c, std::ostream* out) { *out << c.what; }

const FailurePoint FAILURE_POINTS[] = {
    {"new stream committed", false, nullptr, 0, false, true, Holds::NewValue},
    {"existing stream committed", true, nullptr, 0, false, true, Holds::NewValue},
    {"new stream given up", false, nullptr, 0, false, false, Holds::Nothing},
    {"existing stream given up", true, nullptr, 0, false, false, Holds::OldValue},
    {"scratch stream cannot be created", true, "CreateFileW", 1, true, false, Holds::OldValue},
    {"a write fails", true, "WriteFile", 1, false, false, Holds::OldValue},
    {"the old stream cannot be opened for its rename", true, "CreateFileW", 1, false, true,
     Holds::OldValue},
    {"rename of the old stream aside fails", true, "SetFileInformationByHandle", 1, false, true,
     Holds::OldValue},
    {"rename of the new value into the name fails", true, "SetFileInformationByHandle", 2, false,
     true, Holds::OldValue},
    {"rename of a new stream into its name fails", false, "SetFileInformationByHandle", 1, false,
     true, Holds::Nothing},
    {"a volume that renames no streams gets the value copied", true, "SetFileInformationByHandle",
     -2, false, true, Holds::NewValue},
    {"the new value's close fails", true, "CloseHandle", 1, false, true, Holds::OldValue},
    {"a new stream's close fails", false, "CloseHandle", 1, false, true, Holds::Nothing},
    {"the old value cannot be marked for removal", true, "SetFileInformationByHandle", 3, false,
     true, Holds::NewValue},
};

class StreamReplacement : public BackendTest, public ::testing::WithParamInterface<FailurePoint> {};

// Whatever step fails, the stream holds its old value or its new value whole, the file's other
// streams and data are untouched, and no scratch stream is left.
TEST_P(StreamReplacement, StreamHoldsTheOldOrTheNewValueWholeAndNoScratchIsLeft) {
    const FailurePoint& c = GetParam();
    win32fake::makeFile(FILE_PATH, bytesOf("main"));
    win32fake::putStream(FILE_PATH, u"other", bytesOf("kept"));
    if (c.existing) win32fake::putStream(FILE_PATH, u"tag", bytesOf("old value"));
    if (c.function != nullptr && c.atOpen) win32fake::failCall(c.function, ERROR_DISK_FULL, c.nth);

    bool created = true;
    std::unique_ptr<platform::StreamWriting> writing;
    platform::Status opened =
        openForWriting(FILE_PATH, u"tag", FILE_ATTRIBUTE_ARCHIVE, &created, &writing);
    ASSERT_EQ(opened.ok(), c.function == nullptr || !c.atOpen);
    if (writing) {
        EXPECT_FALSE(created) << "nothing under the stream's name changes before the commit";
        EXPECT_EQ(win32fake::streamData(FILE_PATH, u"tag"),
                  c.existing ? std::optional<Bytes>(bytesOf("old value")) : std::nullopt);
        // A negative nth: the call fails from then on as a file system without stream renames
        // refuses them.
        if (c.function != nullptr && c.nth < 0) {
            win32fake::failCall(c.function, ERROR_NOT_SUPPORTED, -c.nth);
        } else if (c.function != nullptr) {
            win32fake::failCall(c.function, ERROR_DISK_FULL, c.nth);
        }
        platform::Status wrote = writeAll(*writing, "new");
        if (wrote.ok() && c.commits) {
            platform::Status committed = writing->commit();
            EXPECT_EQ(committed.ok(), c.holds == Holds::NewValue);
        }
        writing.reset();
    }

    std::optional<Bytes> value = win32fake::streamData(FILE_PATH, u"tag");
    if (c.holds == Holds::Nothing) {
        EXPECT_EQ(value, std::nullopt);
    } else {
        EXPECT_EQ(value, bytesOf(c.holds == Holds::NewValue ? "new" : "old value"));
    }
    std::vector<std::u16string> expected{u"other"};
    if (c.holds != Holds::Nothing) expected.push_back(u"tag");
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), expected) << "no scratch stream is left";
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"other"), bytesOf("kept"));
    EXPECT_EQ(win32fake::fileData(FILE_PATH), bytesOf("main"));
}

INSTANTIATE_TEST_SUITE_P(Points, StreamReplacement, ::testing::ValuesIn(FAILURE_POINTS),
                         [](const ::testing::TestParamInfo<FailurePoint>& info) {
                             return test::caseNameOf(info.param.what);
                         });

class ReplacementLeftovers : public BackendTest {
protected:
    void writeAndCommit(const std::u16string& name, const std::string& text) {
        bool created = false;
        std::unique_ptr<platform::StreamWriting> writing;
        ASSERT_TRUE(openForWriting(FILE_PATH, name, 0, &created, &writing).ok());
        ASSERT_TRUE(writeAll(*writing, text).ok());
        ASSERT_TRUE(writing->commit().ok());
    }
    // The file with its stream "tag" holding "old value", and a writing of "new" into it.
    std::unique_ptr<platform::StreamWriting> newValueForTag() {
        win32fake::makeFile(FILE_PATH);
        win32fake::putStream(FILE_PATH, u"tag", bytesOf("old value"));
        bool created = false;
        std::unique_ptr<platform::StreamWriting> writing;
        EXPECT_TRUE(openForWriting(FILE_PATH, u"tag", 0, &created, &writing).ok());
        if (writing) {
            EXPECT_TRUE(writeAll(*writing, "new").ok());
        }
        return writing;
    }
};

// Where the old value can be neither marked nor removed, the new value stands and the old one
// stays under its scratch name, which the next restore of the file removes, whatever stream it
// writes.
TEST_F(ReplacementLeftovers, OldValueThatCouldNotGoIsRemovedByTheNextRestoreOfTheFile) {
    std::unique_ptr<platform::StreamWriting> writing = newValueForTag();
    ASSERT_NE(writing, nullptr);
    win32fake::failCall("SetFileInformationByHandle", ERROR_ACCESS_DENIED, 3);
    win32fake::failCall("DeleteFileW", ERROR_ACCESS_DENIED, 1);
    EXPECT_TRUE(writing->commit().ok()) << "the stream holds its new value whole";
    writing.reset();
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"tag"), bytesOf("new"));
    EXPECT_EQ(win32fake::streamData(FILE_PATH, OLD_SCRATCH), bytesOf("old value"));

    writeAndCommit(u"another", "v");
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), (std::vector<std::u16string>{u"another", u"tag"}));
}

// A scratch stream that an ended run left is removed before the new value goes in; one that a
// live writing holds (unshared) is not, and the second writing fails at its open.
TEST_F(ReplacementLeftovers, LeftNewScratchGoesAndALiveOneRefusesTheSecondWriting) {
    win32fake::makeFile(FILE_PATH);
    win32fake::putStream(FILE_PATH, NEW_SCRATCH, bytesOf("cut"));
    writeAndCommit(u"tag", "new");
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), std::vector<std::u16string>{u"tag"});

    bool created = false;
    std::unique_ptr<platform::StreamWriting> first;
    std::unique_ptr<platform::StreamWriting> second;
    ASSERT_TRUE(openForWriting(FILE_PATH, u"tag", 0, &created, &first).ok());
    platform::Status refused = openForWriting(FILE_PATH, u"tag", 0, &created, &second);
    EXPECT_EQ(refused.failure, Failure::SharingViolation);
    ASSERT_TRUE(writeAll(*first, "newer").ok());
    ASSERT_TRUE(first->commit().ok());
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"tag"), bytesOf("newer"));
}

// The case: an existing stream of 120,000 bytes and a record whose data block is cut
// short after more than 64 KiB. The core gives the writing up without its commit; the stream
// keeps its old value whole, not the 65,537 bytes that came.
TEST_F(ReplacementLeftovers, LargeStreamKeepsItsOldValueWhenTheNewOneIsCutShort) {
    Bytes old(120000);
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i * 7 + i / 251);
    win32fake::makeFile(FILE_PATH);
    win32fake::putStream(FILE_PATH, u"big", old);
    bool created = false;
    std::unique_ptr<platform::StreamWriting> writing;
    ASSERT_TRUE(openForWriting(FILE_PATH, u"big", 0, &created, &writing).ok());
    ASSERT_TRUE(writeAll(*writing, std::string(65536, 'n')).ok());
    ASSERT_TRUE(writeAll(*writing, "n").ok());
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"big"), old);
    writing.reset();
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"big"), old);
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), std::vector<std::u16string>{u"big"});
}

// An interrupt, from its own thread, marks the scratch stream through the writing's handle: it
// goes when the writing closes, and the stream keeps its old value.
TEST_F(ReplacementLeftovers, InterruptRemovesTheScratchThroughTheWritingsOwnHandle) {
    std::unique_ptr<platform::StreamWriting> writing = newValueForTag();
    ASSERT_NE(writing, nullptr);
    EXPECT_TRUE(writing->removeWhileOpen());
    EXPECT_TRUE(win32fake::streamData(FILE_PATH, NEW_SCRATCH).has_value()) << "held until closed";
    EXPECT_FALSE(writing->commit().ok()) << "a scratch marked for removal cannot be renamed";
    writing.reset();
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), std::vector<std::u16string>{u"tag"});
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"tag"), bytesOf("old value"));
}

// An interrupt that found the value still being written may mark the scratch stream only
// while it is the scratch stream: its thread is held between the two, and the commit meanwhile
// must not rename the scratch onto the stream's name, or the mark would remove the new value
// while the old one waits aside under its scratch name. The hold is long enough for the commit
// to run through its renames where nothing stops it.
TEST_F(ReplacementLeftovers, CommitWaitsForAnInterruptThatFoundTheValueBeingWritten) {
    std::unique_ptr<platform::StreamWriting> writing = newValueForTag();
    ASSERT_NE(writing, nullptr);
    std::promise<void> held;
    win32fake::runBeforeCall("SetFileInformationByHandle", [&held] {
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    std::thread interrupt([&writing] { writing->removeWhileOpen(); });
    held.get_future().wait();
    platform::Status committed = writing->commit();
    interrupt.join();
    writing.reset();
    std::optional<Bytes> value = win32fake::streamData(FILE_PATH, u"tag");
    ASSERT_TRUE(value.has_value()) << "the stream lost both values";
    EXPECT_EQ(*value, bytesOf(committed.ok() ? "new" : "old value"));
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), std::vector<std::u16string>{u"tag"});
}

// Another run restoring the same file clears the scratch streams an ended run left, but not the
// old value a live run has set aside until its new value has the stream's name: that one is
// held without delete sharing, so a failed rename still puts it back.
TEST_F(ReplacementLeftovers, OldValueSetAsideIsNotRemovedByAnotherRun) {
    std::unique_ptr<platform::StreamWriting> writing = newValueForTag();
    ASSERT_NE(writing, nullptr);
    BOOL removed = TRUE;
    DWORD error = 0;
    // Between the two renames of the commit: the old value has moved aside.
    win32fake::runBeforeCall("SetFileInformationByHandle", [&] {
        win32fake::runBeforeCall("SetFileInformationByHandle", [&] {
            std::u16string aside = wide(FILE_PATH) + u":qelvor.old:$DATA";
            removed = DeleteFileW(reinterpret_cast<LPCWSTR>(aside.c_str()));
            error = GetLastError();
        });
    });
    win32fake::failCall("SetFileInformationByHandle", ERROR_ACCESS_DENIED, 2);
    platform::Status committed = writing->commit();
    writing.reset();
    EXPECT_FALSE(removed);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(committed.ok());
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"tag"), bytesOf("old value"));
}

class NamedStreams : public BackendTest {};

// The new value takes the name the record gives it: the old stream, whatever the case of its
// name, was set aside first.
TEST_F(NamedStreams, ReplacedStreamTakesTheCaseOfTheNameWritten) {
    win32fake::makeFile(FILE_PATH);
    win32fake::putStream(FILE_PATH, u"Tag", bytesOf("old"));
    bool created = true;
    std::unique_ptr<platform::StreamWriting> writing;
    ASSERT_TRUE(openForWriting(FILE_PATH, u"TAG", 0, &created, &writing).ok());
    ASSERT_TRUE(writeAll(*writing, "new").ok());
    ASSERT_TRUE(writing->commit().ok());
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), std::vector<std::u16string>{u"TAG"});
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"tag"), bytesOf("new"));
}

// Windows refuses CREATE_ALWAYS on a hidden or system file unless the open names those bits;
// the scratch stream is made with CREATE_NEW, so even an attribute word out of date replaces
// the stream, and the file keeps its own bits.
TEST_F(NamedStreams, HiddenAndSystemFilesTakeTheirStreamsWhateverTheBitsGiven) {
    const DWORD HIDDEN = FILE_ATTRIBUTE_HIDDEN;
    const DWORD SYSTEM = FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        DWORD fileAttributes;
        DWORD given;  // what the caller examined
        bool streamExists;
    } cases[] = {
        {HIDDEN, HIDDEN, false},
        {SYSTEM, SYSTEM | FILE_ATTRIBUTE_ARCHIVE, true},
        {HIDDEN | SYSTEM, HIDDEN, true},  // an attribute word out of date
        {HIDDEN, 0, false},
        {FILE_ATTRIBUTE_ARCHIVE, HIDDEN | SYSTEM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attributes " << c.fileAttributes << " given " << c.given
                                        << " existing " << c.streamExists);
        win32fake::reset();
        win32fake::addVolume("C:", FILE_NAMED_STREAMS);
        win32fake::makeFile("C:\\f", {}, c.fileAttributes);
        if (c.streamExists) win32fake::putStream("C:\\f", u"s", bytesOf("old"));
        bool created = false;
        std::unique_ptr<platform::StreamWriting> writing;
        ASSERT_TRUE(openForWriting("C:\\f", u"s", c.given, &created, &writing).ok());
        ASSERT_TRUE(writeAll(*writing, "new").ok());
        EXPECT_TRUE(writing->commit().ok());
        EXPECT_EQ(win32fake::streamData("C:\\f", u"s"), bytesOf("new"));
        EXPECT_EQ(win32fake::attributesOf("C:\\f"), c.fileAttributes) << "the file's own bits";
    }
}

TEST_F(NamedStreams, WritingIntoAStreamOfAReadOnlyFileIsRefusedAtTheOpen) {
    win32fake::makeFile(FILE_PATH, {}, FILE_ATTRIBUTE_READONLY);
    bool created = false;
    std::unique_ptr<platform::StreamWriting> writing;
    platform::Status opened =
        openForWriting(FILE_PATH, u"s", FILE_ATTRIBUTE_READONLY, &created, &writing);
    EXPECT_EQ(opened.failure, Failure::Other);
    EXPECT_EQ(opened.systemError, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(win32fake::streamNames(FILE_PATH).empty());
}

TEST_F(NamedStreams, AStreamIsReadInPiecesWhateverTheCaseOfItsName) {
    win32fake::makeFile(FILE_PATH);
    win32fake::putStream(FILE_PATH, u"tag", bytesOf("0123456789"));
    std::u16string name = seamName(u"TAG");
    std::unique_ptr<platform::StreamReading> reading;
    ASSERT_TRUE(files_
                    .openStreamForReading(FILE_PATH, name.c_str(),
                                          static_cast<int32_t>(name.size()), &reading)
                    .ok());
    std::string value;
    uint8_t piece[4];
    for (uint32_t got = 1; got != 0;) {
        ASSERT_TRUE(reading->read(piece, sizeof piece, &got).ok());
        value.append(reinterpret_cast<char*>(piece), got);
    }
    EXPECT_EQ(value, "0123456789");
}

TEST_F(NamedStreams, OpeningAMissingStreamForReadingTellsWhatIsMissing) {
    win32fake::makeFile(FILE_PATH);
    win32fake::putStream(FILE_PATH, u"other", {});
    struct Case {
        const char* path;
        Failure failure;
    } cases[] = {
        {FILE_PATH, Failure::FileNotFound},          // the file lacks the stream
        {"C:\\dir\\none", Failure::FileNotFound},    // the file is not there
        {"C:\\none\\f.txt", Failure::PathNotFound},  // nor its directory
    };
    std::u16string name = seamName(u"tag");
    for (const Case& c : cases) {
        std::unique_ptr<platform::StreamReading> reading;
        platform::Status status = files_.openStreamForReading(
            c.path, name.c_str(), static_cast<int32_t>(name.size()), &reading);
        EXPECT_EQ(status.failure, c.failure) << c.path;
        EXPECT_EQ(reading, nullptr);
    }
}

TEST_F(NamedStreams, RemovalTakesTheStreamAloneAndTellsWhyItCannot) {
    std::u16string tag = seamName(u"TAG");
    auto remove = [&](const char* path) {
        return files_.removeStream(path, tag.c_str(), static_cast<int32_t>(tag.size()));
    };
    win32fake::makeFile(FILE_PATH, bytesOf("main"));
    win32fake::putStream(FILE_PATH, u"tag", {});
    win32fake::putStream(FILE_PATH, u"other", {});
    ASSERT_TRUE(remove(FILE_PATH).ok());
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), std::vector<std::u16string>{u"other"});
    EXPECT_EQ(remove(FILE_PATH).failure, Failure::FileNotFound);

    win32fake::makeFile("C:\\dir\\locked");
    win32fake::putStream("C:\\dir\\locked", u"tag", {});
    win32fake::setAttributes("C:\\dir\\locked", FILE_ATTRIBUTE_READONLY);
    platform::Status readOnly = remove("C:\\dir\\locked");
    EXPECT_EQ(readOnly.systemError, ERROR_ACCESS_DENIED);

    // A writing holds its scratch stream shared with nobody, and the stream's name is free
    // until the commit.
    win32fake::makeFile("C:\\dir\\held");
    bool created = false;
    std::unique_ptr<platform::StreamWriting> writing;
    ASSERT_TRUE(openForWriting("C:\\dir\\held", u"tag", 0, &created, &writing).ok());
    EXPECT_EQ(remove("C:\\dir\\held").failure, Failure::FileNotFound);
    std::u16string scratch = platform::NEW_VALUE_SCRATCH_STREAM;
    EXPECT_EQ(
        files_.removeStream("C:\\dir\\held", scratch.c_str(), static_cast<int32_t>(scratch.size()))
            .failure,
        Failure::SharingViolation);
    ASSERT_TRUE(writing->commit().ok());
    EXPECT_TRUE(remove("C:\\dir\\held").ok());
}

std::vector<std::u16string> listedStreams(platform::FileSystem& files, const char* path,
                                          platform::Status* status) {
    std::vector<std::u16string> names;
    *status = files.listStreams(
        path, nullptr,
        [](void* context, const char16_t* name, int32_t units) {
            static_cast<std::vector<std::u16string>*>(context)->emplace_back(name, units);
        },
        &names);
    return names;
}

TEST_F(NamedStreams, ListingGivesTheMainDataAndEachStreamAsCreated) {
    win32fake::makeFile(FILE_PATH, bytesOf("main"));
    win32fake::putStream(FILE_PATH, u"b", {});
    win32fake::putStream(FILE_PATH, u"A", bytesOf("x"));
    platform::Status status;
    EXPECT_EQ(listedStreams(files_, FILE_PATH, &status),
              (std::vector<std::u16string>{u"::$DATA", u":A:$DATA", u":b:$DATA"}));
    EXPECT_TRUE(status.ok());
}

// A listing that breaks after its first stream ends there without a word; one that cannot
// begin tells why. An entry with no stream at all (a directory) is reported by the system as
// ERROR_HANDLE_EOF, which the core must not take for a missing entry.
TEST_F(NamedStreams, ListingEndsSilentlyWhenItBreaksAndTellsWhenItCannotBegin) {
    win32fake::makeFile(FILE_PATH);
    win32fake::putStream(FILE_PATH, u"a", {});
    win32fake::putStream(FILE_PATH, u"b", {});
    win32fake::failCall("FindNextStreamW", ERROR_NOT_ENOUGH_MEMORY);
    platform::Status status;
    EXPECT_EQ(listedStreams(files_, FILE_PATH, &status), std::vector<std::u16string>{u"::$DATA"});
    EXPECT_TRUE(status.ok());

    EXPECT_TRUE(listedStreams(files_, "C:\\dir\\none", &status).empty());
    EXPECT_EQ(status.failure, Failure::FileNotFound);
    EXPECT_TRUE(listedStreams(files_, "C:\\none\\f", &status).empty());
    EXPECT_EQ(status.failure, Failure::PathNotFound);

    EXPECT_TRUE(listedStreams(files_, "C:\\dir", &status).empty());
    EXPECT_FALSE(status.isMissing());
    EXPECT_EQ(status.systemError, ERROR_HANDLE_EOF);
}

}  // namespace
}  // namespace win32test
