// The backend's searches: a directory's entries with their facts, one entry alone, the end of a
// listing against a listing that broke off, and reparse tags.
#include <string>
#include <vector>

#include "win32_backend/backend_fixture.h"

namespace win32test {
namespace {

using platform::Failure;

constexpr DWORD LINK_TAG = 0xA000000Cu;

class Listing : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        win32fake::makeFile("C:\\dir\\b.txt", bytesOf("bb"), FILE_ATTRIBUTE_HIDDEN);
        win32fake::makeDirectory("C:\\dir\\A");
        win32fake::makeFile("C:\\dir\\link", {}, FILE_ATTRIBUTE_ARCHIVE);
        win32fake::setReparseTag("C:\\dir\\link", LINK_TAG);
        win32fake::setLastWriteTime("C:\\dir\\b.txt", 0x01D0000012345678ull);
    }

    // The names listed up to the status that ended the listing.
    std::vector<std::string> namesListed(const char* pattern, bool directoriesOnly,
                                         platform::Status* end) {
        std::vector<std::string> names;
        std::unique_ptr<platform::DirectoryListing> listing;
        *end = files_.search(pattern, directoriesOnly, &listing);
        if (!end->ok()) return names;
        platform::ListedEntry entry;
        while ((*end = listing->next(&entry)).ok()) {
            EXPECT_EQ(entry.nameLength, std::string(entry.name).size());
            names.emplace_back(entry.name);
        }
        return names;
    }
};

TEST_F(Listing, DirectoryListsItselfItsParentAndItsEntriesUntilTheEnd) {
    for (bool directoriesOnly : {false, true}) {
        platform::Status end;
        EXPECT_EQ(namesListed("C:\\dir\\*", directoriesOnly, &end),
                  (std::vector<std::string>{".", "..", "A", "b.txt", "link"}))
            << "directories only: " << directoriesOnly;
        EXPECT_EQ(end.failure, Failure::EndOfListing);
    }
    EXPECT_EQ(win32fake::callCount(win32fake::DIRECTORY_SEARCHES), 1)
        << "the hint goes to the system";
    platform::Status end;
    EXPECT_EQ(namesListed("C:\\*", false, &end), std::vector<std::string>{"dir"})
        << "a volume's root lists neither itself nor a parent";
}

TEST_F(Listing, EntriesComeWithTheirFactsAndOnlyReparsePointsWithATag) {
    std::unique_ptr<platform::DirectoryListing> listing;
    ASSERT_TRUE(files_.search("C:\\dir\\*", false, &listing).ok());
    platform::ListedEntry entry;
    std::vector<platform::EntryFacts> facts;
    while (listing->next(&entry).ok()) facts.push_back(entry.facts);
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[2].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(facts[3].attributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(facts[3].lastWriteTime, 0x01D0000012345678ull);
    EXPECT_EQ(facts[3].reparseTag, 0u);
    EXPECT_EQ(facts[4].attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(facts[4].reparseTag, LINK_TAG);
}

TEST_F(Listing, SearchOfOneEntryGivesItAloneUnderItsOwnName) {
    platform::Status end;
    EXPECT_EQ(namesListed("C:\\DIR\\B.TXT", false, &end), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(end.failure, Failure::EndOfListing);
}

// The core stops quietly at EndOfListing and reports anything else: the two must differ.
TEST_F(Listing, ListingThatBreaksOffIsNoEnd) {
    win32fake::failCall("FindNextFileW", ERROR_NOT_ENOUGH_MEMORY, 2);
    platform::Status end;
    EXPECT_EQ(namesListed("C:\\dir\\*", false, &end), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(end.failure, Failure::Other);
    EXPECT_EQ(end.systemError, ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(Listing, SearchThatFindsNothingTellsWhatIsMissing) {
    struct Case {
        const char* pattern;
        Failure failure;
    } cases[] = {
        {"C:\\dir\\none", Failure::FileNotFound},
        {"C:\\dir\\q*", Failure::FileNotFound},
        {"C:\\none\\*", Failure::PathNotFound},
        {"C:\\dir\\b.txt\\*", Failure::PathNotFound},
    };
    for (const Case& c : cases) {
        platform::Status end;
        EXPECT_TRUE(namesListed(c.pattern, false, &end).empty()) << c.pattern;
        EXPECT_EQ(end.failure, c.failure) << c.pattern;
    }
}

TEST_F(Listing, ReparseTagIsTheSearchsOfAReparsePointAlone) {
    uint32_t tag = 0;
    EXPECT_TRUE(files_.reparseTag("C:\\dir\\link", &tag));
    EXPECT_EQ(tag, LINK_TAG);
    tag = 7;
    EXPECT_FALSE(files_.reparseTag("C:\\dir\\b.txt", &tag));
    EXPECT_FALSE(files_.reparseTag("C:\\dir\\none", &tag));
    EXPECT_EQ(tag, 7u);
}

}  // namespace
}  // namespace win32test
