// The backend's backup reading: the open entry's facts, its streams as WIN32_STREAM_ID headers,
// names and data in pieces of any size, skipped data, and the context released at the end.
#include <string>

#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using win32fake::Bytes;

void putLittleEndian(uint64_t value, int bytes, Bytes* out) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A stream as the backup interface delivers it: id, attributes, size, name size, name, data.
Bytes deliveredStream(DWORD id, const std::u16string& name, const std::string& data) {
    Bytes bytes;
    putLittleEndian(id, 4, &bytes);
    putLittleEndian(0, 4, &bytes);
    putLittleEndian(data.size(), 8, &bytes);
    putLittleEndian(name.size() * 2, 4, &bytes);
    for (char16_t unit : name) putLittleEndian(unit, 2, &bytes);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

class EntryStreams : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        win32fake::makeFile(PATH, bytesOf("main data"), FILE_ATTRIBUTE_ARCHIVE);
        win32fake::putStream(PATH, u"one", bytesOf("first value"));
        win32fake::putStream(PATH, u"two", bytesOf(""));
        win32fake::setLastWriteTime(PATH, 0x01D5000000000001ull);
    }

    std::unique_ptr<platform::EntryStreams> open() {
        std::unique_ptr<platform::EntryStreams> streams;
        EXPECT_TRUE(files_.openEntryStreams(PATH, nullptr, &streams).ok());
        return streams;
    }

    static Bytes readAll(platform::EntryStreams& streams, uint32_t piece) {
        Bytes all;
        Bytes buffer(piece);
        for (uint32_t got = 1; got != 0;) {
            EXPECT_TRUE(streams.read(buffer.data(), piece, &got).ok());
            all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        }
        return all;
    }

    static Bytes expectedDelivery() {
        Bytes all = deliveredStream(BACKUP_DATA, u"", "main data");
        for (const Bytes& named :
             {deliveredStream(BACKUP_ALTERNATE_DATA, u":one:$DATA", "first value"),
              deliveredStream(BACKUP_ALTERNATE_DATA, u":two:$DATA", "")}) {
            all.insert(all.end(), named.begin(), named.end());
        }
        return all;
    }

    static constexpr char PATH[] = "C:\\dir\\f";
};

TEST_F(EntryStreams, FactsAreTheOpenEntrysOwn) {
    auto streams = open();
    platform::EntryFacts facts;
    ASSERT_TRUE(streams->facts(&facts).ok());
    EXPECT_EQ(facts.attributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(facts.lastWriteTime, 0x01D5000000000001ull);
    EXPECT_EQ(facts.reparseTag, 0u);
}

// Whatever the size of the pieces asked for, the same bytes come, and the context that the
// first read made is released when the reading goes.
TEST_F(EntryStreams, EveryStreamComesWholeInPiecesOfAnySize) {
    for (uint32_t piece : {1u, 7u, 20u, 64u, 4096u}) {
        auto streams = open();
        EXPECT_EQ(readAll(*streams, piece), expectedDelivery()) << "pieces of " << piece;
        EXPECT_EQ(win32fake::liveBackupContexts(), 1);
        streams.reset();
        EXPECT_EQ(win32fake::liveBackupContexts(), 0) << "pieces of " << piece;
    }
}

TEST_F(EntryStreams, ReadingGivenUpHalfWayReleasesItsContext) {
    auto streams = open();
    uint8_t buffer[30];
    uint32_t got = 0;
    ASSERT_TRUE(streams->read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(got, 29u) << "the main data's header and data, not the next header";
    streams.reset();
    EXPECT_EQ(win32fake::callCount("BackupRead"), 2) << "one read, one abort";

    auto unread = open();
    unread.reset();
    EXPECT_EQ(win32fake::callCount("BackupRead"), 2) << "no context, nothing to abort";
}

// skipData passes over what is left of the current stream's data and stops at the next header
// even when asked for more.
TEST_F(EntryStreams, SkippedDataStopsAtTheNextHeader) {
    auto streams = open();
    uint8_t buffer[64];
    uint32_t got = 0;
    ASSERT_TRUE(streams->read(buffer, 22, &got).ok());  // the header and "ma"
    ASSERT_EQ(got, 22u);
    streams->skipData(3);
    ASSERT_TRUE(streams->read(buffer, 2, &got).ok());
    EXPECT_EQ(std::string(buffer, buffer + got), "da");  // "in " passed over
    streams->skipData(uint64_t{1} << 40);                // far more than is left
    Bytes rest = readAll(*streams, 64);
    Bytes expected = expectedDelivery();
    Bytes named(expected.begin() + 29, expected.end());
    EXPECT_EQ(rest, named);
}

TEST_F(EntryStreams, OpeningAMissingEntryTellsSo) {
    std::unique_ptr<platform::EntryStreams> streams;
    EXPECT_EQ(files_.openEntryStreams("C:\\dir\\none", nullptr, &streams).failure,
              platform::Failure::FileNotFound);
    EXPECT_EQ(files_.openEntryStreams("C:\\none\\f", nullptr, &streams).failure,
              platform::Failure::PathNotFound);
}

// The restore and the verify share everything, and read a directory and a link themselves.
TEST_F(EntryStreams, EntriesOpenSharedWithOthersAndDirectoriesAndLinksThemselves) {
    HANDLE writer =
        CreateFileW(win32test::wide(PATH).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    win32fake::putStream("C:\\dir", u"tag", bytesOf("d"));
    win32fake::makeFile("C:\\dir\\link");
    win32fake::setReparseTag("C:\\dir\\link", 0xA000000Cu);
    for (const char* path : {PATH, "C:\\dir", "C:\\dir\\link"}) {
        std::unique_ptr<platform::EntryStreams> streams;
        EXPECT_TRUE(files_.openEntryStreams(path, nullptr, &streams).ok()) << path;
    }
    std::unique_ptr<platform::EntryStreams> directory;
    ASSERT_TRUE(files_.openEntryStreams("C:\\dir", nullptr, &directory).ok());
    EXPECT_EQ(readAll(*directory, 100), deliveredStream(BACKUP_ALTERNATE_DATA, u":tag:$DATA", "d"));
    CloseHandle(writer);
}

}  // namespace
}  // namespace win32test
