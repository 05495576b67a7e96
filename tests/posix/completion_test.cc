// The bash completion as bash runs it: the script the build made from its template is sourced
// in a plain bash (no bash-completion package, no rc files), a command line is typed into
// COMP_LINE, and the completion function's answers are read back.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/current_directory.h"
#include "support/test_support.h"

namespace {

// bash's own word breaks when it reads a line interactively.
const char DEFAULT_WORD_BREAKS[] = " \t\n\"'><=;|&(:";

// The candidates the completion offers for `line`, typed up to its end in `directory`, sorted.
std::vector<std::string> completionsOf(const std::string& line, const std::string& directory,
                                       const char* wordBreaks = DEFAULT_WORD_BREAKS) {
    setenv("QELVOR_TEST_LINE", line.c_str(), 1);
    setenv("QELVOR_TEST_BREAKS", wordBreaks, 1);
    setenv("QELVOR_TEST_DIRECTORY", directory.c_str(), 1);
    setenv("QELVOR_TEST_SCRIPT", QELVOR_COMPLETION_SCRIPT, 1);
    const char* program =
        "bash --norc --noprofile -c '"
        "source \"$QELVOR_TEST_SCRIPT\" || exit 1; cd \"$QELVOR_TEST_DIRECTORY\" || exit 1; "
        "COMP_WORDBREAKS=$QELVOR_TEST_BREAKS; COMP_LINE=$QELVOR_TEST_LINE; "
        "COMP_POINT=${#COMP_LINE}; _qelvor; printf \"%s\\n\" \"${COMPREPLY[@]}\"' 2>&1";
    FILE* pipe = popen(program, "r");
    std::vector<std::string> out;
    if (pipe == nullptr) return {"<no bash>"};
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string candidate(buffer);
        if (!candidate.empty() && candidate.back() == '\n') candidate.pop_back();
        if (!candidate.empty()) out.push_back(candidate);
    }
    if (pclose(pipe) != 0) out.push_back("<bash failed>");
    // bash shows them sorted whatever order they come in.
    std::sort(out.begin(), out.end());
    return out;
}

bool offers(const std::vector<std::string>& candidates, const std::string& candidate) {
    return std::find(candidates.begin(), candidates.end(), candidate) != candidates.end();
}

std::string listed(const std::vector<std::string>& candidates) {
    std::string out;
    for (const std::string& c : candidates) out += "[" + c + "]";
    return out;
}

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        if (system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
        test::makeDirectory(work / "docs");
        test::makeDirectory(work / "dumps");
        test::makeDirectory(work / "-odd");
        test::writeFile(work / "notes.txt", "x");
    }
    std::vector<std::string> complete(const std::string& line) {
        return completionsOf(line, work.path());
    }
    test::TempDir work;
};

TEST_F(Completion, OffersBackupForBa) {
    EXPECT_EQ(complete("qelvor --ba"), std::vector<std::string>{"--backup"});
}

TEST_F(Completion, OffersEveryLongAndShortOptionOfTheTable) {
    std::vector<std::string> longOnes = complete("qelvor --");
    std::vector<std::string> all = complete("qelvor -b -");
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        const OptionRow& optionRow = OPTIONS[row];
        if (optionRow.longName != nullptr) {
            std::string name = std::string("--") + optionRow.longName;
            if (optionRow.value == OptionValue::Required) name += "=";
            EXPECT_TRUE(offers(longOnes, name)) << name << " in " << listed(longOnes);
            EXPECT_TRUE(offers(all, name)) << name;
        }
        if (optionRow.shortName != 0) {
            std::string name = std::string("-") + optionRow.shortName;
            EXPECT_TRUE(offers(all, name)) << name << " in " << listed(all);
            EXPECT_FALSE(offers(longOnes, name)) << name;
        }
    }
    EXPECT_EQ(complete("qelvor --inc"), std::vector<std::string>{"--include="});
}

TEST_F(Completion, OffersTheSlashSwitchesInTheCaseBegun) {
    std::vector<std::string> upper = complete("qelvor /M");
    EXPECT_TRUE(offers(upper, "/MT")) << listed(upper);
    EXPECT_TRUE(offers(upper, "/MT:")) << listed(upper);
    std::vector<std::string> lower = complete("qelvor /x");
    EXPECT_TRUE(offers(lower, "/x:")) << listed(lower);
    EXPECT_TRUE(offers(lower, "/xd:")) << listed(lower);
    EXPECT_FALSE(offers(lower, "/XD:")) << listed(lower);
}

TEST_F(Completion, OffersDirectoriesAsOperandsAndFilesAfterTheRecordOption) {
    EXPECT_EQ(complete("qelvor /B d"), (std::vector<std::string>{"docs", "dumps"}));
    EXPECT_EQ(complete("qelvor -b no"), std::vector<std::string>{});
    for (const char* line : {"qelvor -u no", "qelvor /U no", "qelvor /u no", "qelvor --record no",
                             "qelvor -qu no", "qelvor --log=x -u no"}) {
        EXPECT_EQ(complete(line), std::vector<std::string>{"notes.txt"}) << line;
    }
    // In "-lu" the u is -l's value, a log file's name.
    EXPECT_EQ(complete("qelvor -lu no"), std::vector<std::string>{});
    // After "--" a word that begins with '-' is a directory.
    EXPECT_EQ(complete("qelvor -b -- -"), std::vector<std::string>{"-odd"});
}

TEST_F(Completion, OffersFilesForTheLogFile) {
    // bash replaces only what follows '=' or ':'; the candidates are that part.
    EXPECT_EQ(complete("qelvor -b --log=no"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(complete("qelvor -b /L:no"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(complete("qelvor -b /l:no"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(complete("qelvor -bslno"), std::vector<std::string>{"-bslnotes.txt"});
    // Without word breaks, the whole argument.
    EXPECT_EQ(completionsOf("qelvor -b --log=no", work.path(), ""),
              std::vector<std::string>{"--log=notes.txt"});
    EXPECT_EQ(complete("qelvor --include=no"), std::vector<std::string>{});
}

}  // namespace
