// The backend's attributes and times: what examine gives, setting attributes, and the
// last-write time put back only when it differs.
#include "support/entry_facts_of.h"
#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using platform::Failure;

constexpr char PATH[] = "C:\\dir\\f";
constexpr uint64_t SAVED_TIME = 0x01D6000000000123ull;

class EntryFacts : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        win32fake::makeFile(PATH, bytesOf("x"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    }
};

TEST_F(EntryFacts, ExamineAndAttributesGiveTheEntrysOwn) {
    win32fake::setLastWriteTime(PATH, SAVED_TIME);
    win32fake::makeFile("C:\\dir\\link");
    win32fake::setReparseTag("C:\\dir\\link", 0xA000000Cu);
    platform::EntryFacts facts;
    ASSERT_TRUE(files_.examine(PATH, &facts).ok());
    EXPECT_EQ(facts.attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(facts.lastWriteTime, SAVED_TIME);
    ASSERT_TRUE(files_.examine("C:\\dir\\link", &facts).ok()) << "the link itself";
    EXPECT_EQ(facts.attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
    ASSERT_TRUE(files_.examine("C:\\dir", &facts).ok());
    EXPECT_EQ(facts.attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(files_.examine("C:\\dir\\none", &facts).failure, Failure::FileNotFound);

    uint32_t attributes = 0;
    ASSERT_TRUE(files_.attributesOf("C:\\dir\\F", &attributes).ok());
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    win32fake::makeFile("C:\\dir\\plain", {}, 0);
    ASSERT_TRUE(files_.attributesOf("C:\\dir\\plain", &attributes).ok());
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(files_.attributesOf("C:\\none\\f", &attributes).failure, Failure::PathNotFound);
}

// A restore examines its file before it writes the streams, which keep share modes of their
// own: a program that holds the file's data unshared must not hide the file's identity, its
// read-only state or its time from it.
TEST_F(EntryFacts, ExamineAsksForAttributesAloneSoAnExclusiveHolderDoesNotStopIt) {
    win32fake::setLastWriteTime(PATH, SAVED_TIME);
    HANDLE holder = CreateFileW(win32test::wide(PATH).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    platform::EntryFacts facts;
    platform::Status examined = files_.examine(PATH, &facts);
    CloseHandle(holder);
    ASSERT_TRUE(examined.ok()) << "error " << examined.systemError;
    EXPECT_EQ(facts.lastWriteTime, SAVED_TIME);
    EXPECT_EQ(facts.attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(EntryFacts, AttributesAreSetOnTheEntry) {
    ASSERT_TRUE(files_.setAttributes(PATH, FILE_ATTRIBUTE_READONLY).ok());
    EXPECT_EQ(win32fake::attributesOf(PATH), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(files_.setAttributes("C:\\dir\\none", 0).failure, Failure::FileNotFound);
}

// Setting the time again would cut what the file system keeps below 100 ns: an equal time is
// left alone. The open asks for attributes alone, so an exclusive writer does not stop it.
TEST_F(EntryFacts, LastWriteTimeIsSetOnlyWhereItDiffers) {
    win32fake::setLastWriteTime(PATH, SAVED_TIME);
    ASSERT_TRUE(files_.putBackLastWriteTime(PATH, test::factsWithTime(SAVED_TIME)).ok());
    EXPECT_EQ(win32fake::callCount("SetFileTime"), 0);

    HANDLE writer = CreateFileW(win32test::wide(PATH).c_str(), GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(files_.putBackLastWriteTime(PATH, test::factsWithTime(SAVED_TIME + 1)).ok());
    EXPECT_EQ(win32fake::callCount("SetFileTime"), 1);
    EXPECT_EQ(win32fake::lastWriteTimeOf(PATH), SAVED_TIME + 1);
    CloseHandle(writer);

    EXPECT_EQ(files_.putBackLastWriteTime("C:\\dir\\none", test::factsWithTime(SAVED_TIME)).failure,
              Failure::FileNotFound);
    win32fake::failCall("SetFileTime", ERROR_ACCESS_DENIED);
    platform::Status refused = files_.putBackLastWriteTime(PATH, test::factsWithTime(SAVED_TIME));
    EXPECT_EQ(refused.systemError, ERROR_ACCESS_DENIED);
    EXPECT_EQ(win32fake::lastWriteTimeOf(PATH), SAVED_TIME + 1);
}

}  // namespace
}  // namespace win32test
