// The fake's own rules, called directly: the backend's tests are only as good as the fake's
// keeping of what Windows documents for each call.
#include <algorithm>
#include <vector>

#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

constexpr DWORD READ = GENERIC_READ;
constexpr DWORD WRITE = GENERIC_WRITE;
constexpr DWORD SHARE_READ = FILE_SHARE_READ;
constexpr DWORD SHARE_WRITE = FILE_SHARE_WRITE;
constexpr DWORD SHARE_DELETE = FILE_SHARE_DELETE;

class FakeRules : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        win32fake::makeFile("C:\\dir\\f", bytesOf("data"));
    }
    static HANDLE open(const char16_t* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags = 0) {
        return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }
};

// Each side's access must be in the other's share mode; an open for attributes alone takes no
// part.
TEST_F(FakeRules, ShareModesAreCheckedBetweenOpenHandlesBothWays) {
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {READ, SHARE_READ, READ, SHARE_READ, true},
        {READ, SHARE_READ, WRITE, SHARE_READ, false},
        {READ, SHARE_READ | SHARE_WRITE, WRITE, SHARE_READ, true},
        {READ, SHARE_READ | SHARE_WRITE, WRITE, SHARE_WRITE, false},  // leaves out the reader
        {WRITE, 0, READ, SHARE_READ | SHARE_WRITE | SHARE_DELETE, false},
        {WRITE, 0, FILE_WRITE_ATTRIBUTES, 0, true},
        {FILE_WRITE_ATTRIBUTES, 0, READ, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        HANDLE first = open(u"C:\\dir\\f", c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open(u"C:\\DIR\\F", c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
    }
}

// CREATE_ALWAYS tells an existing file or stream by ERROR_ALREADY_EXISTS after its success and
// leaves 0 for a new one; CREATE_NEW refuses an existing one; a stream's open never makes its
// file.
TEST_F(FakeRules, DispositionsTellWhatWasThere) {
    struct Case {
        const char16_t* path;
        DWORD disposition;
        DWORD lastError;  // after the open, whether it worked or not
        bool opens;
    } cases[] = {
        {u"C:\\dir\\f", CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true},
        {u"C:\\dir\\new", CREATE_ALWAYS, ERROR_SUCCESS, true},
        {u"C:\\dir\\F", CREATE_NEW, ERROR_FILE_EXISTS, false},
        {u"C:\\dir\\f:s:$DATA", CREATE_ALWAYS, ERROR_SUCCESS, true},
        {u"C:\\dir\\f:S:$DATA", CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true},
        {u"C:\\dir\\f:s", CREATE_NEW, ERROR_FILE_EXISTS, false},
        {u"C:\\dir\\f:t:$DATA", OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false},
        {u"C:\\dir\\nofile:s:$DATA", CREATE_ALWAYS, ERROR_FILE_NOT_FOUND, false},
        {u"C:\\nodir\\f", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, false},
    };
    for (const Case& c : cases) {
        SetLastError(12345);
        HANDLE handle = open(c.path, WRITE, 0, c.disposition);
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.lastError);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    EXPECT_FALSE(win32fake::exists("C:\\dir\\nofile"));
    EXPECT_EQ(win32fake::fileData("C:\\dir\\f"), bytesOf("")) << "emptied by CREATE_ALWAYS";
}

TEST_F(FakeRules, ProtectedFilesRefuseWhatWindowsRefuses) {
    win32fake::makeFile("C:\\dir\\ro", {}, FILE_ATTRIBUTE_READONLY);
    win32fake::makeFile("C:\\dir\\hidden", {}, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(DeleteFileW(u"C:\\dir\\ro"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(open(u"C:\\dir\\hidden", WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE named = open(u"C:\\dir\\hidden", WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_NE(named, INVALID_HANDLE_VALUE);
    CloseHandle(named);
    EXPECT_EQ(open(u"C:\\dir", READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE)
        << "a directory opens with backup semantics only";

    HANDLE reader = open(u"C:\\dir\\f", READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFileW(u"C:\\dir\\f"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader);
    reader = open(u"C:\\dir\\f", READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    EXPECT_TRUE(DeleteFileW(u"C:\\dir\\f"));
    CloseHandle(reader);
}

TEST_F(FakeRules, SearchesEndWithTheirOwnCodes) {
    WIN32_FIND_DATAW entry;
    HANDLE search =
        FindFirstFileExW(u"C:\\dir\\*", FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(entry.cFileName), u".");
    ASSERT_TRUE(FindNextFileW(search, &entry));
    EXPECT_EQ(std::u16string(entry.cFileName), u"..");
    ASSERT_TRUE(FindNextFileW(search, &entry));
    EXPECT_EQ(std::u16string(entry.cFileName), u"f");
    EXPECT_FALSE(FindNextFileW(search, &entry));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_FALSE(CloseHandle(search)) << "a search closes with FindClose";
    EXPECT_TRUE(FindClose(search));

    WIN32_FIND_STREAM_DATA stream;
    search = FindFirstStreamW(u"C:\\dir\\f", FindStreamInfoStandard, &stream, 0);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(stream.cStreamName), u"::$DATA");
    EXPECT_EQ(stream.StreamSize, 4);
    EXPECT_FALSE(FindNextStreamW(search, &stream));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    FindClose(search);
    EXPECT_EQ(FindFirstStreamW(u"C:\\dir", FindStreamInfoStandard, &stream, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
}

TEST_F(FakeRules, MovesReplaceOnlyWhenAsked) {
    win32fake::makeFile("C:\\dir\\g", bytesOf("g"));
    EXPECT_FALSE(MoveFileExW(u"C:\\dir\\g", u"C:\\dir\\f", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(u"C:\\dir\\g", u"C:\\dir\\f", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(win32fake::fileData("C:\\dir\\f"), bytesOf("g"));
    EXPECT_FALSE(ReplaceFileW(u"C:\\dir\\none", u"C:\\dir\\f", nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FakeRules, TextConversionsCountAndRefuseShortBuffers) {
    WCHAR wide[4];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3\xA9", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xC3\xA9", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\xFF", 2, wide, 4), 2);
    EXPECT_EQ(wide[1], u'\xFFFD');
    char bytes[8];
    const WCHAR lone[] = {u'a', 0xD800, 0};
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, bytes, 8, nullptr, nullptr), 5);
    EXPECT_STREQ(bytes, "a\xEF\xBF\xBD");
}

// A stream's rename: DELETE access, a stream name of the same file, never onto an existing
// stream without ReplaceIfExists, never over one that is not empty even with it. A removal mark
// needs DELETE access too, and the stream goes with its last handle.
TEST_F(FakeRules, StreamRenamesAndRemovalMarksFollowTheDocumentedRules) {
    win32fake::putStream("C:\\dir\\f", u"a", bytesOf("1"));
    win32fake::putStream("C:\\dir\\f", u"full", bytesOf("2"));
    win32fake::putStream("C:\\dir\\f", u"empty", {});
    auto renameTo = [](HANDLE stream, const std::u16string& name, BOOL replace) -> DWORD {
        std::vector<uint64_t> storage(8 + name.size());
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
        rename->ReplaceIfExists = static_cast<BOOLEAN>(replace);
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(name.size() * 2);
        std::copy(name.begin(), name.end(), rename->FileName);
        DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + name.size() * 2);
        return SetFileInformationByHandle(stream, FileRenameInfo, rename, size) ? 0
                                                                                : GetLastError();
    };
    HANDLE reader = open(u"C:\\dir\\f:a:$DATA", READ, SHARE_READ | SHARE_DELETE, OPEN_EXISTING);
    EXPECT_EQ(renameTo(reader, u":b:$DATA", FALSE), ERROR_ACCESS_DENIED);
    FILE_DISPOSITION_INFO removal = {TRUE};
    EXPECT_FALSE(SetFileInformationByHandle(reader, FileDispositionInfo, &removal, sizeof removal));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);

    HANDLE a = open(u"C:\\dir\\f:a:$DATA", DELETE, SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_EQ(renameTo(a, u"C:\\dir\\g:b:$DATA", FALSE), ERROR_INVALID_NAME);
    EXPECT_EQ(renameTo(a, u":full:$DATA", FALSE), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(renameTo(a, u":full:$DATA", TRUE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(renameTo(a, u":b:$DATA", FALSE), 0u);
    EXPECT_EQ(renameTo(a, u":empty:$DATA", TRUE), 0u) << "an empty stream nobody holds";
    EXPECT_EQ(win32fake::streamNames("C:\\dir\\f"),
              (std::vector<std::u16string>{u"empty", u"full"}));
    EXPECT_EQ(win32fake::streamData("C:\\dir\\f", u"empty"), bytesOf("1"));
    ASSERT_TRUE(SetFileInformationByHandle(a, FileDispositionInfo, &removal, sizeof removal));
    EXPECT_EQ(open(u"C:\\dir\\f:empty:$DATA", READ, SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_TRUE(win32fake::streamData("C:\\dir\\f", u"empty").has_value());
    CloseHandle(a);
    EXPECT_EQ(win32fake::streamNames("C:\\dir\\f"), std::vector<std::u16string>{u"full"});
}

// Querying an open entry's information needs read access or FILE_READ_ATTRIBUTES.
TEST_F(FakeRules, InformationQueryNeedsReadAttributesAccess) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE writeOnly = open(u"C:\\dir\\f", FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING);
    EXPECT_FALSE(GetFileInformationByHandle(writeOnly, &info));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(writeOnly);
    HANDLE both =
        open(u"C:\\dir\\f", FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING);
    EXPECT_TRUE(GetFileInformationByHandle(both, &info));
    CloseHandle(both);
}

}  // namespace
}  // namespace win32test
