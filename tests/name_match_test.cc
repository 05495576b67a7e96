// The name patterns of /I:, /X: and /XD: (and of the POSIX layer's directory searches): a table
// of patterns against names, exactly and without case; then what a stream filter takes.
#include "platform/name_match.h"

#include <gtest/gtest.h>

#include <string>

#include "common/name_patterns.h"
#include "common/stream_filter.h"
#include "dump/dump_format.h"
#include "platform/stream_rules.h"

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool exact;     // matches when letters compare exactly
    bool caseless;  // matches when they compare without case
};

bool matches(const std::string& name, const std::string& pattern, bool ignoreCase) {
    return platform::nameMatchesPattern(name.data(), static_cast<int32_t>(name.size()),
                                        pattern.data(), static_cast<int32_t>(pattern.size()),
                                        ignoreCase);
}

TEST(NameMatch, PatternsAgainstNames) {
    const MatchCase cases[] = {
        {"Zone.Identifier", "Zone.Identifier", true, true},
        {"Zone.Identifier", "zone.identifier", false, true},
        {"Zone.Identifier", "Zone.Identifier2", false, false},
        {"zone.*", "ZONE.IDENTIFIER", false, true},
        // '*' at either end, in the middle, alone, several in a row.
        {"checksum.*", "checksum.sha256", true, true},
        {"checksum.*", "checksum.", true, true},
        {"checksum.*", "checksum", false, false},
        {"*.sha256", "checksum.sha256", true, true},
        {"*.sha256", "checksum.sha2567", false, false},
        {"*sum*", "checksum.md5", true, true},
        {"c*.*5", "checksum.md5", true, true},
        {"c*.*5", "checksum.md6", false, false},
        {"*", "", true, true},
        {"**", "anything", true, true},
        {"a**b", "ab", true, true},
        // '?' takes one whole character: two bytes of "é", three of "日", four of an emoji.
        {"caf?", "café", true, true},
        {"caf??", "café", false, false},
        {"?本", "日本", true, true},
        {"??", "日本", true, true},
        {"?", "\xF0\x9F\x98\x80", true, true},
        {"?", "ab", false, false},
        {"?", "", false, false},
        // A byte that begins no valid character is one character of its own.
        {"a?b", "a\xFF" "b", true, true},
        {"a??b", "a\xC3" "b", false, false},
        // '[' and '\' are ordinary characters; a name may hold '*' and '?' itself.
        {"[abc]", "[abc]", true, true},
        {"[abc]", "a", false, false},
        {"a\\b", "a\\b", true, true},
        {"star*", "star*", true, true},
        {"what?", "what?", true, true},
        // Letters beyond ASCII, as NTFS folds them.
        {"ÉTÉ", "été", false, true},
        {"ПРИВЕТ", "привет", false, true},
        {"ΣΟΦΊΑ", "σοφία", false, true},
        {"ΆΈΉΌΎΏ", "άέήόύώ", false, true},
        {"ΣΑΣ", "σας", false, true},  // the final sigma too
        {"ß", "SS", false, false},         // no folding that changes a name's length
        {"日本", "日本", true, true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(matches(c.name, c.pattern, false), c.exact)
            << "'" << c.pattern << "' against '" << c.name << "', exactly";
        EXPECT_EQ(matches(c.name, c.pattern, true), c.caseless)
            << "'" << c.pattern << "' against '" << c.name << "', without case";
    }
}

// A stream as the dump and the layer name it: ":NAME:$DATA" in UTF-16.
std::u16string streamName(const std::u16string& name) { return u":" + name + u":$DATA"; }

bool takes(const StreamFilter& filter, const std::u16string& name) {
    std::u16string full = streamName(name);
    return filter.takesStream(full.data(), static_cast<int32_t>(full.size()));
}

StreamFilter filterOf(std::initializer_list<std::pair<PatternKind, const char*>> patterns) {
    NamePatterns given;
    for (const auto& p : patterns) {
        given.add(p.first, p.second, static_cast<int32_t>(std::string(p.second).size()));
    }
    StreamFilter filter;
    filter.choose(given);
    return filter;
}

TEST(StreamFilterTest, IncludesSelectThenExcludesRemove) {
    StreamFilter none;
    EXPECT_FALSE(none.active());
    EXPECT_TRUE(takes(none, u"anything"));

    StreamFilter checksums = filterOf({{PatternKind::IncludeStream, "checksum.*"},
                                       {PatternKind::IncludeStream, "xdg.*"},
                                       {PatternKind::ExcludeStream, "*.md5"},
                                       {PatternKind::ExcludeDirectory, "checksum.sha1"}});
    EXPECT_TRUE(checksums.active());
    EXPECT_EQ(checksums.patternCount(), 3) << "a directory pattern chooses no stream";
    EXPECT_TRUE(takes(checksums, u"checksum.sha256"));
    EXPECT_TRUE(takes(checksums, u"checksum.sha1"));
    EXPECT_TRUE(takes(checksums, u"xdg.origin.url"));
    EXPECT_FALSE(takes(checksums, u"checksum.md5")) << "an exclude wins over an include";
    EXPECT_FALSE(takes(checksums, u"Zone.Identifier"));

    StreamFilter noZone = filterOf({{PatternKind::ExcludeStream, "Zone.Identifier"}});
    EXPECT_FALSE(takes(noZone, u"Zone.Identifier"));
    EXPECT_EQ(takes(noZone, u"zone.identifier"), !platform::NAMES_IGNORE_CASE);
    EXPECT_TRUE(takes(noZone, u"author"));
}

// Only named data streams are chosen: any other name passes whatever the patterns say.
TEST(StreamFilterTest, OnlyNamedDataStreamsAreFiltered) {
    StreamFilter excludeAll = filterOf({{PatternKind::ExcludeStream, "*"}});
    EXPECT_FALSE(takes(excludeAll, u"tag"));
    const std::u16string others[] = {u"::$DATA", u":tag:$INDEX_ALLOCATION", u"tag", u""};
    for (const std::u16string& other : others) {
        EXPECT_TRUE(excludeAll.takesStream(other.data(), static_cast<int32_t>(other.size())));
    }
}

// On Linux a stream is the attribute user.NAME, and a pattern may say so.
TEST(StreamFilterTest, LeadingUserPrefixOfAPatternIsDroppedOnLinux) {
    StreamFilter filter = filterOf({{PatternKind::ExcludeStream, "user.foo"}});
    bool linux = std::string(platform::KNOWN_NAME_PREFIX) == "user.";
    EXPECT_EQ(takes(filter, u"foo"), !linux);
    EXPECT_EQ(takes(filter, u"user.foo"), linux) << "on Windows the name is all there is";
    // The pattern is recorded as it was given.
    EXPECT_EQ(std::string(filter.textOf(0), filter.lengthOf(0)), "user.foo");
}

TEST(StreamFilterTest, PatternLinesOfADumpGiveTheSameFilter) {
    const char* lines[] = {"# Streams included: checksum.*", "# Streams excluded: *.md5",
                           "# Streams excluded: ", "# Records checked with CRC32C", "#"};
    StreamFilter read;
    bool taken[] = {true, true, false, false, false};
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
        std::string line = lines[i];
        EXPECT_EQ(readPatternLine(reinterpret_cast<const uint8_t*>(line.data()),
                                  static_cast<uint32_t>(line.size()), read),
                  taken[i])
            << line;
    }
    ASSERT_EQ(read.patternCount(), 2);
    EXPECT_EQ(read.kindOf(0), PatternKind::IncludeStream);
    EXPECT_EQ(read.kindOf(1), PatternKind::ExcludeStream);
    EXPECT_TRUE(takes(read, u"checksum.sha256"));
    EXPECT_FALSE(takes(read, u"checksum.md5"));
    EXPECT_FALSE(takes(read, u"author"));
}

}  // namespace
