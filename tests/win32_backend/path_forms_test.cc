// The paths the backend gives the system: every form of the core's path reaches the entry it
// names through its absolute "\\?\" form, listed names are taken as they are, and a name or a
// path that cannot be carried is refused rather than read as another.
#include <string>
#include <vector>

#include "win32_backend/backend_fixture.h"

namespace {

using win32test::bytesOf;

class PathForms : public win32test::BackendTest {
protected:
    // The last-write time that examine() finds through `path`, 0 when it fails.
    uint64_t timeFoundThrough(const std::string& path) {
        platform::EntryFacts facts;
        if (!files_.examine(path.c_str(), &facts).ok()) return 0;
        return facts.lastWriteTime;
    }
};

// Each target differs from its neighbours only in what Win32's own resolution would drop or
// change, so a path given to the system without "\\?\" finds the wrong one.
TEST_F(PathForms, EveryFormReachesTheEntryItNames) {
    win32fake::addVolume("D:", FILE_NAMED_STREAMS);
    win32fake::addVolume("\\\\srv\\share", FILE_NAMED_STREAMS);
    win32fake::makeDirectory("C:\\dir\\sub");
    win32fake::makeDirectory("C:\\other");
    win32fake::makeFile("C:\\dir\\f");
    win32fake::makeFile("C:\\dir\\a");
    win32fake::makeFile("\\\\?\\C:\\dir\\a.");
    win32fake::makeFile("\\\\?\\C:\\dir\\b ");
    win32fake::makeFile("\\\\?\\C:\\dir\\sub\\c..");
    win32fake::makeFile("D:\\f");
    win32fake::makeFile("\\\\srv\\share\\f");
    struct Case {
        const char* currentDirectory;
        std::string path;
        std::string target;  // as the fake's setup names it
    };
    const std::vector<Case> cases = {
        {"C:\\", "C:\\dir\\f", "C:\\dir\\f"},
        {"C:\\", "dir\\f", "C:\\dir\\f"},
        {"C:\\dir\\sub", "..\\f", "C:\\dir\\f"},
        {"C:\\other", "\\dir\\f", "C:\\dir\\f"},
        {"C:\\dir", "D:f", "D:\\f"},
        {"C:\\", "C:/dir/f", "C:\\dir\\f"},
        {"C:\\", "C:\\dir\\.\\sub\\..\\f", "C:\\dir\\f"},
        {"C:\\", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
        {"C:\\", "//srv/share/f", "\\\\srv\\share\\f"},
        {"C:\\", "C:\\dir\\a.", "\\\\?\\C:\\dir\\a."},
        {"C:\\", "C:\\dir\\a", "C:\\dir\\a"},
        {"C:\\", "C:\\dir\\b ", "\\\\?\\C:\\dir\\b "},
        {"C:\\dir", "sub\\..\\a.", "\\\\?\\C:\\dir\\a."},
        {"C:\\dir", "sub\\c..", "\\\\?\\C:\\dir\\sub\\c.."},
        {"C:\\", "\\\\?\\C:\\dir\\a.", "\\\\?\\C:\\dir\\a."},
    };
    for (const Case& c : cases) {
        win32fake::setCurrentDirectory(c.currentDirectory);
        EXPECT_EQ(timeFoundThrough(c.path), win32fake::lastWriteTimeOf(c.target))
            << c.path << " from " << c.currentDirectory;
    }
}

// A tree deeper than 260 units works as a short one; past the system's 32,767 units the
// system's own refusal comes back.
TEST_F(PathForms, PathsAreLimitedOnlyByTheSystem) {
    std::string deep = "C:\\dir";
    for (int level = 0; level < 4; ++level) {
        deep += "\\" + std::string(100, static_cast<char>('a' + level)) + ".";
        win32fake::makeDirectory("\\\\?\\" + deep);
    }
    std::string file = deep + "\\f.";
    win32fake::makeFile("\\\\?\\" + file, bytesOf("data"));
    ASSERT_GT(file.size(), 400u);
    EXPECT_EQ(timeFoundThrough(file), win32fake::lastWriteTimeOf("\\\\?\\" + file));
    bool created = false;
    std::unique_ptr<platform::StreamWriting> writing;
    ASSERT_TRUE(openForWriting(file, u"tag", 0, &created, &writing).ok());
    ASSERT_TRUE(writeAll(*writing, "value").ok());
    ASSERT_TRUE(writing->commit().ok());
    writing.reset();
    EXPECT_EQ(win32fake::streamData("\\\\?\\" + file, u"tag"), bytesOf("value"));

    std::string tooLong = "C:\\dir";
    while (tooLong.size() < 33000) tooLong += "\\" + std::string(200, 'x');
    platform::EntryFacts facts;
    platform::Status status = files_.examine(tooLong.c_str(), &facts);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.systemError, ERROR_FILENAME_EXCED_RANGE);
}

// A listed unit that is no character comes as '?', which no Windows name holds, so the name
// never opens another entry; U+FFFD in its place would open the file that holds it.
TEST_F(PathForms, ListedNameThatDoesNotConvertIsNeverAnotherName) {
    win32fake::makeFile("C:\\dir\\a\xED\xA0\x80z");     // a, lone U+D800, z
    win32fake::makeFile("C:\\dir\\a\xEF\xBF\xBDz");     // a, U+FFFD, z
    win32fake::makeFile("C:\\dir\\\xF0\x9F\x98\x80z");  // a surrogate pair converts
    std::unique_ptr<platform::DirectoryListing> listing;
    ASSERT_TRUE(files_.search("C:\\dir\\*", false, &listing).ok());
    std::vector<std::string> names;
    platform::ListedEntry entry;
    while (listing->next(&entry).ok()) names.emplace_back(entry.name, entry.nameLength);
    listing.reset();
    EXPECT_EQ(names,
              (std::vector<std::string>{".", "..", "a?z", "a\xEF\xBF\xBDz", "\xF0\x9F\x98\x80z"}));
    platform::EntryFacts facts;
    EXPECT_FALSE(files_.examine("C:\\dir\\a?z", &facts).ok());
}

// Paths and stream names convert strictly both ways.
TEST_F(PathForms, ConversionsRefuseWhatIsNotUtf) {
    platform::EntryFacts facts;
    EXPECT_EQ(files_.examine("C:\\dir\\\xFF", &facts).systemError, ERROR_NO_UNICODE_TRANSLATION);
    char text[16];
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    // A stream's name as shown: the lone surrogate as U+FFFD, since nothing opens this text.
    EXPECT_EQ(std::string(text, static_cast<size_t>(platform::narrowUnits(lone, 3, text, sizeof text))),
              "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(platform::widenPathText("\xC3\x28", 2, reinterpret_cast<char16_t*>(text), 8), 0);
}

}  // namespace
