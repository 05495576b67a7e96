// The backend's dumps, log and scratch copies: who may share them while they are open, the
// replacement that falls back to a move, removal, and the decrypted copy's steps.
#include <string>

#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using platform::Failure;

constexpr char DUMP[] = "C:\\dir\\qelvor.shd";
constexpr char NEW_DUMP[] = "C:\\dir\\qelvor.shd.new";

// Another program's open of `path`, as the tests make it.
HANDLE otherOpen(const char* path, DWORD access, DWORD share) {
    return CreateFileW(win32test::wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

DWORD openErrorOf(const char* path, DWORD access, DWORD share) {
    HANDLE handle = otherOpen(path, access, share);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return ERROR_SUCCESS;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class DumpFiles : public BackendTest {
protected:
    static void writeText(platform::WritableFile& file, const std::string& text) {
        uint32_t written = 0;
        ASSERT_TRUE(file.write(reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<uint32_t>(text.size()), &written)
                        .ok());
        ASSERT_EQ(written, text.size());
    }
};

TEST_F(DumpFiles, NewDumpIsSharedWithNobodyWhileItIsWritten) {
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(files_.createExclusively(NEW_DUMP, &dump).ok());
    writeText(*dump, "dump text");
    EXPECT_EQ(openErrorOf(NEW_DUMP, GENERIC_READ, SHARE_ALL), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(files_.removeFile(NEW_DUMP).failure, Failure::SharingViolation);
    std::unique_ptr<platform::ReadableFile> leftover;
    EXPECT_EQ(files_.openNewDumpUnshared(NEW_DUMP, &leftover).failure, Failure::SharingViolation)
        << "a backup writing the dump is told apart from a leftover";
    ASSERT_TRUE(dump->close().ok());
    EXPECT_EQ(win32fake::fileData(NEW_DUMP), bytesOf("dump text"));
    EXPECT_EQ(files_.createExclusively(NEW_DUMP, &dump).failure, Failure::AlreadyExists);
    EXPECT_EQ(files_.createExclusively("C:\\none\\d", &dump).failure, Failure::PathNotFound);
}

// An interrupt cannot remove the new dump by its path while the backup holds it unshared: it
// marks it through the backup's own handle, never closing it, and the file goes with that
// handle. Once the dump is closed, the path is the way again.
TEST_F(DumpFiles, InterruptMarksTheNewDumpForRemovalThroughItsOwnHandle) {
    std::unique_ptr<platform::WritableFile> dump;
    ASSERT_TRUE(files_.createExclusively(NEW_DUMP, &dump).ok());
    writeText(*dump, "cut dump");
    EXPECT_EQ(files_.removeFile(NEW_DUMP).failure, Failure::SharingViolation);
    EXPECT_TRUE(dump->removeWhileOpen());
    EXPECT_TRUE(win32fake::exists(NEW_DUMP)) << "the handle is still the backup's";
    writeText(*dump, " goes on");
    EXPECT_TRUE(dump->close().ok());
    EXPECT_FALSE(win32fake::exists(NEW_DUMP));
    EXPECT_FALSE(dump->removeWhileOpen()) << "a closed file has no handle to mark";

    std::unique_ptr<platform::WritableFile> log;
    ASSERT_TRUE(files_.createLog("C:\\dir\\run.log", &log).ok());
    EXPECT_FALSE(log->removeWhileOpen()) << "the log is opened without DELETE access";
    ASSERT_TRUE(log->close().ok());
}

// A leftover opened so lets nobody write it, but this program may remove it while it holds it.
TEST_F(DumpFiles, LeftoverHeldUnsharedMayStillBeRemoved) {
    win32fake::makeFile(NEW_DUMP, bytesOf("leftover"));
    std::unique_ptr<platform::ReadableFile> leftover;
    ASSERT_TRUE(files_.openNewDumpUnshared(NEW_DUMP, &leftover).ok());
    EXPECT_EQ(openErrorOf(NEW_DUMP, GENERIC_READ, SHARE_ALL), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(files_.removeFile(NEW_DUMP).ok());
    EXPECT_FALSE(win32fake::exists(NEW_DUMP));
}

// A sync client or an indexer may hold the old dump for reading, writing or removal: the
// backup reads it all the same. Only a program that shares nothing keeps it out.
TEST_F(DumpFiles, DumpIsReadFromAnyPositionSharingEverything) {
    win32fake::makeFile(DUMP, bytesOf("0123456789"));
    HANDLE client = otherOpen(DUMP, GENERIC_READ | GENERIC_WRITE | DELETE, SHARE_ALL);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    std::unique_ptr<platform::ReadableFile> dump;
    ASSERT_TRUE(files_.openDump(DUMP, &dump).ok());
    EXPECT_EQ(openErrorOf(DUMP, GENERIC_WRITE | DELETE, SHARE_ALL), ERROR_SUCCESS);
    ASSERT_TRUE(dump->seekTo(6).ok());
    uint8_t buffer[8];
    uint32_t got = 0;
    ASSERT_TRUE(dump->read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(buffer, buffer + got), "6789");
    ASSERT_TRUE(dump->read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(got, 0u);
    dump.reset();
    CloseHandle(client);

    HANDLE exclusive = otherOpen(DUMP, GENERIC_READ, 0);
    EXPECT_EQ(files_.openDump(DUMP, &dump).failure, Failure::SharingViolation);
    CloseHandle(exclusive);
    EXPECT_EQ(files_.openDump("C:\\dir\\none", &dump).failure, Failure::FileNotFound);
}

TEST_F(DumpFiles, LogIsEmptiedAndOthersMayReadItWhileTheRunWritesIt) {
    win32fake::makeFile("C:\\dir\\run.log", bytesOf("an old run"));
    std::unique_ptr<platform::WritableFile> log;
    ASSERT_TRUE(files_.createLog("C:\\dir\\run.log", &log).ok());
    writeText(*log, "new");
    EXPECT_EQ(openErrorOf("C:\\dir\\run.log", GENERIC_READ, SHARE_ALL), ERROR_SUCCESS);
    EXPECT_EQ(openErrorOf("C:\\dir\\run.log", GENERIC_WRITE, SHARE_ALL), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(log->close().ok());
    EXPECT_EQ(win32fake::fileData("C:\\dir\\run.log"), bytesOf("new"));
}

// CreateFile with CREATE_ALWAYS refuses (ERROR_ACCESS_DENIED) an existing hidden or system file
// unless the flags name those attributes: a log made hidden after an earlier run is emptied all
// the same, and keeps its bits.
TEST_F(DumpFiles, HiddenLogOfAnEarlierRunIsEmptiedAllTheSame) {
    for (DWORD bits : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}) {
        std::string path = "C:\\dir\\run" + std::to_string(bits) + ".log";
        SCOPED_TRACE(path);
        win32fake::makeFile(path, bytesOf("an old run"), bits);
        std::unique_ptr<platform::WritableFile> log;
        ASSERT_TRUE(files_.createLog(path.c_str(), &log).ok());
        ASSERT_TRUE(log->close().ok());
        EXPECT_EQ(win32fake::fileData(path), bytesOf(""));
        EXPECT_EQ(win32fake::attributesOf(path) & bits, bits);
    }
}

// ReplaceFile keeps what the old dump had (here its named stream); without an old dump the
// new one is moved into place.
TEST_F(DumpFiles, ReplacementFallsBackToAMoveWhenThereIsNothingToReplace) {
    win32fake::makeFile(DUMP, bytesOf("old"));
    win32fake::putStream(DUMP, u"Zone.Identifier", bytesOf("z"));
    win32fake::makeFile(NEW_DUMP, bytesOf("new"));
    ASSERT_TRUE(files_.replaceFile(DUMP, NEW_DUMP).ok());
    EXPECT_EQ(win32fake::fileData(DUMP), bytesOf("new"));
    EXPECT_EQ(win32fake::streamData(DUMP, u"Zone.Identifier"), bytesOf("z"));
    EXPECT_FALSE(win32fake::exists(NEW_DUMP));
    EXPECT_EQ(win32fake::callCount("MoveFileExW"), 0);

    win32fake::makeFile("C:\\dir\\first.new", bytesOf("first"));
    ASSERT_TRUE(files_.replaceFile("C:\\dir\\first", "C:\\dir\\first.new").ok());
    EXPECT_EQ(win32fake::fileData("C:\\dir\\first"), bytesOf("first"));
    EXPECT_FALSE(win32fake::exists("C:\\dir\\first.new"));
    EXPECT_EQ(win32fake::callCount("MoveFileExW"), 1);

    EXPECT_EQ(files_.replaceFile(DUMP, "C:\\dir\\none").failure, Failure::FileNotFound);
    EXPECT_EQ(win32fake::fileData(DUMP), bytesOf("new"));
}

// A reader of this program shares removal, so a replacement goes ahead while it reads the old
// dump on; another program that does not share it keeps the old dump where it is.
TEST_F(DumpFiles, ReplacementWaitsOnlyForAHolderThatSharesNoRemoval) {
    win32fake::makeFile(DUMP, bytesOf("old"));
    win32fake::makeFile(NEW_DUMP, bytesOf("new"));
    std::unique_ptr<platform::ReadableFile> reader;
    ASSERT_TRUE(files_.openDump(DUMP, &reader).ok());
    ASSERT_TRUE(files_.replaceFile(DUMP, NEW_DUMP).ok());
    EXPECT_EQ(win32fake::fileData(DUMP), bytesOf("new"));
    uint8_t buffer[8];
    uint32_t got = 0;
    ASSERT_TRUE(reader->read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(buffer, buffer + got), "old");
    reader.reset();

    win32fake::makeFile(NEW_DUMP, bytesOf("newer"));
    HANDLE other = otherOpen(DUMP, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_FALSE(files_.replaceFile(DUMP, NEW_DUMP).ok());
    CloseHandle(other);
    EXPECT_EQ(win32fake::fileData(DUMP), bytesOf("new"));
    EXPECT_TRUE(win32fake::exists(NEW_DUMP));
}

TEST_F(DumpFiles, RemovalTellsWhyAFileStays) {
    win32fake::makeFile("C:\\dir\\gone");
    win32fake::makeFile("C:\\dir\\read-only", {}, FILE_ATTRIBUTE_READONLY);
    win32fake::makeFile("C:\\dir\\held");
    HANDLE reader = otherOpen("C:\\dir\\held", GENERIC_READ, FILE_SHARE_READ);
    struct Case {
        const char* path;
        Failure failure;
        DWORD error;
    } cases[] = {
        {"C:\\dir\\GONE", Failure::None, 0},
        {"C:\\dir\\gone", Failure::FileNotFound, ERROR_FILE_NOT_FOUND},
        {"C:\\dir\\read-only", Failure::Other, ERROR_ACCESS_DENIED},
        {"C:\\dir\\held", Failure::SharingViolation, ERROR_SHARING_VIOLATION},
        {"C:\\dir", Failure::Other, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        platform::Status removed = files_.removeFile(c.path);
        EXPECT_EQ(removed.failure, c.failure) << c.path;
        EXPECT_EQ(removed.systemError, c.error) << c.path;
    }
    CloseHandle(reader);
    EXPECT_EQ(win32fake::entriesOf("C:\\dir"), (std::vector<std::string>{"held", "read-only"}));
}

// The steps of an encrypted file's decrypted copy: a fresh name, the copy with its streams and
// attributes, the decryption (which a read-only copy refuses: the caller lifts that first).
TEST_F(DumpFiles, ScratchCopyIsNamedFreshlyCopiedWholeAndDecrypted) {
    const DWORD ENCRYPTED = FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_READONLY;
    win32fake::makeFile("C:\\dir\\secret", bytesOf("data"), ENCRYPTED);
    win32fake::putStream("C:\\dir\\secret", u"s", bytesOf("value"));
    std::string firstMade;
    std::string secondMade;
    ASSERT_TRUE(files_.makeScratchName("C:\\dir", "qelvor", &firstMade).ok());
    ASSERT_TRUE(files_.makeScratchName("C:\\dir\\", "qelvor", &secondMade).ok());
    EXPECT_EQ(firstMade, "C:\\dir\\qel1.TMP");
    EXPECT_EQ(secondMade, "C:\\dir\\qel2.TMP");
    EXPECT_EQ(files_.makeScratchName("C:\\none", "q", &firstMade).failure, Failure::PathNotFound);
    // A directory past MAX_PATH takes a scratch copy too: the name is made through the long form.
    std::string deep = "C:\\dir\\" + std::string(150, 'd') + "\\" + std::string(150, 'e');
    win32fake::makeDirectory("\\\\?\\" + deep.substr(0, 157));
    win32fake::makeDirectory("\\\\?\\" + deep);
    std::string deepMade;
    ASSERT_TRUE(files_.makeScratchName(deep.c_str(), "qelvor", &deepMade).ok());
    EXPECT_EQ(deepMade, deep + "\\qel1.TMP");
    EXPECT_EQ(win32fake::fileData("\\\\?\\" + deepMade), bytesOf(""));
    const char* second = secondMade.c_str();

    ASSERT_TRUE(files_.copyFile("C:\\dir\\secret", second).ok());
    EXPECT_EQ(win32fake::fileData(second), bytesOf("data"));
    EXPECT_EQ(win32fake::streamData(second, u"s"), bytesOf("value"));
    EXPECT_EQ(win32fake::attributesOf(second), ENCRYPTED);

    EXPECT_FALSE(files_.decrypt(second).ok());
    ASSERT_TRUE(files_.setAttributes(second, FILE_ATTRIBUTE_ENCRYPTED).ok());
    EXPECT_EQ(win32fake::attributesOf(second), FILE_ATTRIBUTE_ENCRYPTED);
    ASSERT_TRUE(files_.decrypt(second).ok());
    EXPECT_EQ(win32fake::attributesOf(second), 0u);
    EXPECT_EQ(files_.copyFile("C:\\dir\\none", second).failure, Failure::FileNotFound);
}

}  // namespace
}  // namespace win32test
