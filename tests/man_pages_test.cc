// The manual pages against the program, so that they cannot drift from it: every spelling of every
// row of the table of options (app/options.h, which the command line reads) and every code that
// the program prints heads an entry of both pages, the synopsis shows each operation in both
// spellings, the English page gives each code the cause that the program's list of codes gives
// it, both pages carry the version of this build, and both render without a single groff warning.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "app/version.h"
#include "common/error_codes.h"
#include "support/test_support.h"

namespace {

struct ManPage {
    const char* language;
    const char* path;  // below the source tree
};

const ManPage PAGES[] = {{"English", "man/qelvor.1"}, {"Japanese", "man/ja/qelvor.1"}};

// Test names show the page's path, not the bytes of the struct.
void PrintTo(const ManPage& page, std::ostream* out) { *out << page.path; }

std::string sourcePath(const char* relative) {
    return std::string(QELVOR_SOURCE_DIR) + "/" + relative;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Text as the reader sees it: font changes and zero-width escapes dropped, \- and \e as the
// characters they print.
std::string withoutEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        if (next == 'f' && i + 1 < text.size()) {
            ++i;  // \fB, \fI, \fR, \fP
        } else if (next == '-') {
            out += '-';
        } else if (next == 'e') {
            out += '\\';
        } else if (next != '&' && next != '|' && next != ' ') {
            out += '\\';
            out += next;
        }
    }
    return out;
}

// The arguments of a macro line, with groff's quoting: "a b" is one argument.
std::vector<std::string> macroArguments(const std::string& rest) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (rest[i] == '"') {
            size_t end = rest.find('"', i + 1);
            if (end == std::string::npos) end = rest.size();
            argument = rest.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t end = rest.find(' ', i);
            if (end == std::string::npos) end = rest.size();
            argument = rest.substr(i, end - i);
            i = end;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// What a source line prints: text lines as they are, font macros (.B, .BI, .RB, ...) with their
// arguments, the alternating ones run together as groff sets them; other requests print nothing.
std::string printedText(const std::string& line) {
    if (line.empty() || line[0] != '.') return withoutEscapes(line);
    size_t space = line.find(' ');
    std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    if (macro != "B" && macro != "I" && macro != "BI" && macro != "BR" && macro != "IB" &&
        macro != "IR" && macro != "RB" && macro != "RI") {
        return "";
    }
    if (space == std::string::npos) return "";
    std::vector<std::string> arguments = macroArguments(line.substr(space + 1));
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty() && macro.size() == 1) text += ' ';
        text += argument;
    }
    return withoutEscapes(text);
}

// One entry of a tagged list: the tag line after .TP (or .TQ), and the body up to the next
// entry or heading.
struct Entry {
    std::string tag;
    std::string body;
};

bool endsEntry(const std::string& line) {
    return line.rfind(".TP", 0) == 0 || line.rfind(".TQ", 0) == 0 || line.rfind(".SS", 0) == 0 ||
           line.rfind(".SH", 0) == 0;
}

std::vector<Entry> entriesOf(const std::vector<std::string>& lines) {
    std::vector<Entry> entries;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP" && lines[i] != ".TQ") continue;
        Entry entry{printedText(lines[i + 1]), ""};
        for (size_t j = i + 2; j < lines.size() && !endsEntry(lines[j]); ++j) {
            std::string text = printedText(lines[j]);
            if (text.empty()) continue;
            if (!entry.body.empty()) entry.body += ' ';
            entry.body += text;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The pieces of an entry's tag: "-b, --backup" is "-b" and "--backup".
std::vector<std::string> tagPieces(const std::string& tag) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t comma; (comma = tag.find(", ", start)) != std::string::npos; start = comma + 2) {
        pieces.push_back(tag.substr(start, comma - start));
    }
    pieces.push_back(tag.substr(start));
    return pieces;
}

// A spelling heads an entry when a piece of a tag is the spelling itself, or, for an option that
// takes a value, the spelling followed by its value ("/L:file", "/L[:file]", "-l[file]",
// "--log[=file]", "--include=pattern").
bool headsAnEntry(const std::vector<Entry>& entries, const std::string& spelling,
                  bool takesValue) {
    for (const Entry& entry : entries) {
        for (const std::string& piece : tagPieces(entry.tag)) {
            if (piece == spelling) return true;
            if (!takesValue || piece.size() <= spelling.size() || piece.rfind(spelling, 0) != 0) {
                continue;
            }
            char next = piece[spelling.size()];
            if (next == ':' || next == '=' || next == '[' || spelling.size() == 2) return true;
        }
    }
    return false;
}

// Every spelling of a row of the table of options: "/B", "-b", "--backup".
std::vector<std::string> spellingsOf(const OptionRow& optionRow) {
    std::vector<std::string> spellings;
    if (optionRow.slashName != nullptr) spellings.push_back(std::string("/") + optionRow.slashName);
    if (optionRow.shortName != 0) spellings.push_back(std::string("-") + optionRow.shortName);
    if (optionRow.longName != nullptr) spellings.push_back(std::string("--") + optionRow.longName);
    return spellings;
}

// Whether `word` stands in `text` as a word of its own: "-b" is not in "--backup".
bool containsWord(const std::string& text, const std::string& word) {
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool startsWord = at == 0 || !isWordChar(text[at - 1]);
        size_t end = at + word.size();
        bool endsWord = end == text.size() || !isWordChar(text[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

// The text of a section, from its .SH line to the next.
std::string sectionText(const std::vector<std::string>& lines, const std::string& heading) {
    std::string text;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH " + heading;
        if (inside) text += printedText(line) + "\n";
    }
    return text;
}

const Entry* entryTagged(const std::vector<Entry>& entries, const std::string& tag) {
    for (const Entry& entry : entries) {
        if (entry.tag == tag) return &entry;
    }
    return nullptr;
}

// Every switch the command line accepts under the Linux rule, found by asking it about "/" and
// each printable character, and "/" and each pair of capital letters, each alone and followed
// by ":" and an argument. A form that takes an argument after ':' is listed as its prefix
// ("/L:"). Lower-case letters fold to the same switches and are left out.
std::set<std::string> switchesTheCommandLineAccepts() {
    std::vector<std::string> stems;
    for (char c = '!'; c <= '~'; ++c) {
        if (c < 'a' || c > 'z') stems.push_back(std::string("/") + c);
    }
    for (char first = 'A'; first <= 'Z'; ++first) {
        for (char second = 'A'; second <= 'Z'; ++second) {
            stems.push_back(std::string("/") + first + second);
        }
    }
    std::set<std::string> forms;
    for (const std::string& stem : stems) {
        if (isSwitch(stem.c_str(), true)) forms.insert(stem);
        for (const char* argument : {"1", "x"}) {
            if (isSwitch((stem + ":" + argument).c_str(), true)) forms.insert(stem + ":");
        }
    }
    return forms;
}

struct PrintedCode {
    int32_t value;
    const char* cause;
};

#define QELVOR_LIST_CODE(name, value, cause) {value, cause},
const PrintedCode PRINTED_CODES[] = {QELVOR_PRINTED_CODES(QELVOR_LIST_CODE)};
#undef QELVOR_LIST_CODE

// The heading of each page's synopsis.
const char* synopsisHeading(const ManPage& page) {
    return std::string(page.language) == "English" ? "SYNOPSIS" : "書式";
}

class ManPages : public ::testing::TestWithParam<ManPage> {
protected:
    void SetUp() override {
        std::string text = test::readFile(sourcePath(GetParam().path));
        ASSERT_FALSE(text.empty()) << "cannot read " << sourcePath(GetParam().path);
        lines = linesOf(text);
        entries = entriesOf(lines);
    }

    std::vector<std::string> lines;
    std::vector<Entry> entries;
};

TEST(ManPageSwitchProbe, FindsTheSwitchesEveryRunHas) {
    // If asking the command line stopped working, the probe below would check nothing.
    std::set<std::string> forms = switchesTheCommandLineAccepts();
    for (const char* form : {"/?", "/B", "/C", "/L", "/L:", "/R", "/S", "/U", "/I:", "/XD:"}) {
        EXPECT_EQ(forms.count(form), 1u) << form;
    }
    EXPECT_EQ(forms.count("/X"), 0u);
    EXPECT_EQ(forms.count("/BB"), 0u);
}

// The command line reads its switches and options from the table, so the table is what the pages
// are checked against; this makes sure no form is read that the table lacks.
TEST(ManPageSwitchProbe, TheCommandLineAcceptsOnlyTheTablesSpellings) {
    std::set<std::string> table;
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        const OptionRow& optionRow = OPTIONS[row];
        if (optionRow.slashName == nullptr) continue;
        table.insert(std::string("/") + optionRow.slashName +
                     (optionRow.value == OptionValue::Required ? ":" : ""));
        if (optionRow.value == OptionValue::Optional) table.insert(std::string("/") + optionRow.slashName + ":");
    }
    for (const std::string& form : switchesTheCommandLineAccepts()) {
        EXPECT_EQ(table.count(form), 1u) << form << " is read but is no row of the table";
    }
    for (int c = 0x21; c < 0x7f; ++c) {
        if (c == '-') continue;  // "--" ends the options
        std::string word = std::string("-") + static_cast<char>(c);
        std::vector<char*> argv{const_cast<char*>("qelvor"), &word[0]};
        CommandLine line = readCommandLine(2, argv.data(), true);
        bool known = line.error.problem != UsageProblem::UnknownOption;
        EXPECT_EQ(known, findShortOption(static_cast<char>(c)) != nullptr) << word;
    }
}

TEST_P(ManPages, EverySpellingOfEveryOptionHeadsAnEntry) {
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        const OptionRow& optionRow = OPTIONS[row];
        for (const std::string& spelling : spellingsOf(optionRow)) {
            EXPECT_TRUE(headsAnEntry(entries, spelling, optionRow.value != OptionValue::None))
                << spelling << " has no entry in " << GetParam().path;
        }
    }
}

// The synopsis shows each operation in both spellings.
TEST_P(ManPages, SynopsisShowsEveryOperationInBothSpellings) {
    std::string synopsis = sectionText(lines, synopsisHeading(GetParam()));
    ASSERT_FALSE(synopsis.empty());
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        const OptionRow& optionRow = OPTIONS[row];
        if (optionRow.group != OptionGroup::Operation) continue;
        for (const std::string& spelling : spellingsOf(optionRow)) {
            EXPECT_TRUE(containsWord(synopsis, spelling))
                << spelling << " is not in the synopsis of " << GetParam().path;
        }
    }
}

TEST_P(ManPages, EveryPrintedCodeHeadsAnEntry) {
    for (const PrintedCode& code : PRINTED_CODES) {
        EXPECT_NE(entryTagged(entries, std::to_string(code.value)), nullptr)
            << code.value << " has no entry in " << GetParam().path;
    }
}

TEST_P(ManPages, TitleLineCarriesThisVersion) {
    auto title = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& line) { return line.rfind(".TH ", 0) == 0; });
    ASSERT_NE(title, lines.end());
    EXPECT_NE(title->find(std::string("\"QELVOR ") + QELVOR_VERSION + "\""), std::string::npos)
        << *title;
}

TEST_P(ManPages, RenderWithoutAWarning) {
    if (system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
    // -ww enables every warning; -K utf8 reads the page as UTF-8, as man does.
    std::string command = "groff -ww -z -mandoc -K utf8 -Tutf8 '" +
                          sourcePath(GetParam().path) + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ManPages, ::testing::ValuesIn(PAGES),
                         [](const ::testing::TestParamInfo<ManPage>& info) {
                             return std::string(info.param.language);
                         });

TEST(EnglishManPage, EachCodeHasTheCauseOfTheListOfCodes) {
    std::vector<Entry> entries =
        entriesOf(linesOf(test::readFile(sourcePath("man/qelvor.1"))));
    for (const PrintedCode& code : PRINTED_CODES) {
        const Entry* entry = entryTagged(entries, std::to_string(code.value));
        if (entry == nullptr) continue;  // EveryPrintedCodeHeadsAnEntry reports it
        EXPECT_NE(lowerCase(entry->body).find(lowerCase(code.cause)), std::string::npos)
            << code.value << ": \"" << entry->body << "\" does not say \"" << code.cause << "\"";
    }
}

}  // namespace
