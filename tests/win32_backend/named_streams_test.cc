// The backend's named streams: writing (created or existing, committed, given up, a failed
// close), the hidden and system bits at the open, reading, removal and the stream listing.
#include <vector>

#include "platform/stream_rules.h"
#include "support/case_names.h"
#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using platform::Failure;
using win32fake::Bytes;

constexpr char FILE_PATH[] = "C:\\dir\\f.txt";

struct WritingCase {
    const char* what;
    const char16_t* existing;  // the stream there before, or null
    const char16_t* written;   // the name the writing opens
    bool commits;              // else the writing is given up
    bool closeFails;           // the commit's close fails
};

// The case's description stands for it in test names and messages.
void PrintTo(const WritingCase& c, std::ostream* out) { *out << c.what; }

class StreamWriting : public BackendTest, public ::testing::WithParamInterface<WritingCase> {};

// Only a stream that the open created goes again when its value does not come; an existing one
// keeps what was written into it, and the file's other streams are never touched.
TEST_P(StreamWriting, CreatedStreamGoesAgainWhenItsValueDoesNotCome) {
    const WritingCase& c = GetParam();
    win32fake::makeFile(FILE_PATH, bytesOf("main"));
    win32fake::putStream(FILE_PATH, u"other", bytesOf("kept"));
    if (c.existing != nullptr) win32fake::putStream(FILE_PATH, c.existing, bytesOf("old value"));

    bool created = false;
    std::unique_ptr<platform::StreamWriting> writing;
    ASSERT_TRUE(
        openForWriting(FILE_PATH, c.written, FILE_ATTRIBUTE_ARCHIVE, &created, &writing).ok());
    bool expectCreated = platform::STREAM_EXISTS_FROM_ITS_OPEN && c.existing == nullptr;
    EXPECT_EQ(created, expectCreated);
    ASSERT_TRUE(writeAll(*writing, "new").ok());
    if (c.closeFails) win32fake::failCall("CloseHandle", ERROR_DISK_FULL);
    if (c.commits) {
        platform::Status committed = writing->commit();
        EXPECT_EQ(committed.ok(), !c.closeFails);
        if (c.closeFails) {
            EXPECT_EQ(committed.systemError, ERROR_DISK_FULL);
        }
    }
    writing.reset();

    bool valueCame = c.commits && !c.closeFails;
    std::optional<Bytes> value = win32fake::streamData(FILE_PATH, c.written);
    EXPECT_EQ(value.has_value(), valueCame || !created);
    if (value && c.existing == nullptr && !valueCame) {
        EXPECT_EQ(*value, bytesOf("new"));  // a build whose streams never go keeps the piece
    }
    if (valueCame) {
        EXPECT_EQ(value, bytesOf("new"));
    }
    EXPECT_EQ(win32fake::streamData(FILE_PATH, u"other"), bytesOf("kept"));
    EXPECT_EQ(win32fake::fileData(FILE_PATH), bytesOf("main"));
}

const WritingCase WRITING_CASES[] = {
    {"new stream committed", nullptr, u"tag", true, false},
    {"existing stream committed", u"tag", u"tag", true, false},
    {"existing stream of another case committed", u"Tag", u"TAG", true, false},
    {"new stream given up", nullptr, u"tag", false, false},
    {"existing stream given up", u"tag", u"tag", false, false},
    {"new stream whose close fails", nullptr, u"tag", true, true},
    {"existing stream whose close fails", u"tag", u"tag", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StreamWriting, ::testing::ValuesIn(WRITING_CASES),
                         [](const ::testing::TestParamInfo<WritingCase>& info) {
                             return test::caseNameOf(info.param.what);
                         });

class NamedStreams : public BackendTest {};

TEST_F(NamedStreams, AnExistingStreamKeepsTheCaseItWasCreatedWith) {
    win32fake::makeFile(FILE_PATH);
    win32fake::putStream(FILE_PATH, u"Tag", bytesOf("old"));
    bool created = true;
    std::unique_ptr<platform::StreamWriting> writing;
    ASSERT_TRUE(openForWriting(FILE_PATH, u"TAG", 0, &created, &writing).ok());
    ASSERT_TRUE(writing->commit().ok());
    EXPECT_EQ(win32fake::streamNames(FILE_PATH), std::vector<std::u16string>{u"Tag"});
}

// Windows refuses CREATE_ALWAYS on a hidden or system file unless the open names those bits:
// the backend passes the bits of the attributes it is given.
TEST_F(NamedStreams, HiddenAndSystemBitsOfTheFileGoWithTheOpen) {
    const DWORD HIDDEN = FILE_ATTRIBUTE_HIDDEN;
    const DWORD SYSTEM = FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        DWORD fileAttributes;
        DWORD given;  // what the caller examined
        bool streamExists;
        bool opens;
    } cases[] = {
        {HIDDEN, HIDDEN, false, true},
        {SYSTEM, SYSTEM | FILE_ATTRIBUTE_ARCHIVE, true, true},
        {HIDDEN | SYSTEM, HIDDEN | SYSTEM, true, true},
        {HIDDEN | SYSTEM, HIDDEN, true, false},  // an attribute word out of date
        {HIDDEN, 0, false, false},
        {FILE_ATTRIBUTE_ARCHIVE, HIDDEN | SYSTEM, true, true},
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
        platform::Status opened = openForWriting("C:\\f", u"s", c.given, &created, &writing);
        EXPECT_EQ(opened.ok(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(opened.systemError, ERROR_ACCESS_DENIED);
        }
        if (writing) {
            EXPECT_TRUE(writing->commit().ok());
        }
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

    // A writing holds its stream shared with nobody.
    win32fake::makeFile("C:\\dir\\held");
    bool created = false;
    std::unique_ptr<platform::StreamWriting> writing;
    ASSERT_TRUE(openForWriting("C:\\dir\\held", u"tag", 0, &created, &writing).ok());
    EXPECT_EQ(remove("C:\\dir\\held").failure, Failure::SharingViolation);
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
