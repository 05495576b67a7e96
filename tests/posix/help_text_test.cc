// The help: the English text as it must read, every switch and option of the table in both
// languages, and lines that fit a terminal of 80 columns.
#include "app/help_text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/help.h"
#include "support/run_texts.h"

namespace {

// The columns a UTF-8 line takes on a terminal: a character of three or four bytes (kana, kanji,
// full-width forms) takes two.
int32_t columnsOf(const std::string& line) {
    int32_t columns = 0;
    for (size_t i = 0; i < line.size();) {
        unsigned char lead = static_cast<unsigned char>(line[i]);
        size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        columns += bytes >= 3 ? 2 : 1;
        i += bytes;
    }
    return columns;
}


TEST(HelpText, EveryLineFitsEightyColumns) {
    for (const HelpLanguage* language : {&ENGLISH_HELP, &JAPANESE_HELP_UTF8}) {
        for (const std::string& line : test::lfLines(test::helpIn(*language))) {
            EXPECT_LE(columnsOf(line), 79) << line;
        }
    }
}

// Each row's spellings, as its help line shows them.
std::vector<std::string> spellingsOf(const OptionRow& optionRow) {
    std::vector<std::string> out;
    if (optionRow.slashName != nullptr) out.push_back(std::string("/") + optionRow.slashName);
    if (optionRow.shortName != 0) out.push_back(std::string("-") + optionRow.shortName);
    if (optionRow.longName != nullptr) out.push_back(std::string("--") + optionRow.longName);
    return out;
}

TEST(HelpText, BothLanguagesListEverySpellingOfEveryRowOnItsOwnLine) {
    for (const HelpLanguage* language : {&ENGLISH_HELP, &JAPANESE_HELP_UTF8}) {
        std::vector<std::string> lines = test::lfLines(test::helpIn(*language));
        for (int32_t row = 0; row < OPTION_COUNT; ++row) {
            char line[HELP_LINE_CAPACITY];
            formatOptionLine(*language, row, line);
            std::string expected(line, strlen(line) - 1);
            int32_t found = 0;
            for (const std::string& printed : lines) found += printed == expected ? 1 : 0;
            EXPECT_EQ(found, 1) << expected;
            for (const std::string& spelling : spellingsOf(OPTIONS[row])) {
                EXPECT_NE(expected.find(spelling), std::string::npos) << spelling;
            }
            EXPECT_NE(expected.find(language->optionText(row)), std::string::npos);
        }
    }
}

TEST(HelpText, SpeaksOfBothSystemsAndSpellsAttributes) {
    std::string english = test::helpIn(ENGLISH_HELP);
    EXPECT_NE(english.find("named streams (on NTFS) and user extended attributes (on\nLinux)"),
              std::string::npos);
    EXPECT_EQ(english.find("attribues"), std::string::npos);
    std::string japanese = test::helpIn(JAPANESE_HELP_UTF8);
    EXPECT_NE(japanese.find("NTFS 上の名前付き代替データ型"), std::string::npos);
    EXPECT_NE(japanese.find("Linux 上のユーザー拡張属性"), std::string::npos);
}

TEST(HelpText, EnglishHelpReadsAsWritten) {
    const char* const expected =
        "QELVOR is a utility program dealing with named alternate data streams that\n"
        "belong to files: named streams (on NTFS) and user extended attributes (on\n"
        "Linux). A backup saves the streams of a directory's files into the dump file\n"
        "\"qelvor.shd\" in that directory; a restore puts them back from it.\n"
        "\n"
        "Usage: qelvor <operation> [<switch> ...] <directory> ...\n"
        "       qelvor /U [<switch> ...] <file> ...\n"
        "\n"
        "Operations:\n"
        "  /B         -b, --backup           write each directory's dump file\n"
        "  /R         -r, --restore          restore the streams each dump records\n"
        "  /C         -c, --clean            delete the dump (with /R: if no error)\n"
        "  /V             --verify           compare with the dump, change nothing\n"
        "  /U         -u, --record           print each <file>'s record, write no dump\n"
        "Selection:\n"
        "  /S         -s, --recursive        also every directory below each one\n"
        "  /D         -d, --directories      record subdirectories too\n"
        "  /H         -H, --hidden           include hidden and system files\n"
        "  /K         -k, --skip-encrypted   leave encrypted files out\n"
        "  /I:PAT         --include=PAT      only the streams whose name matches PAT\n"
        "  /X:PAT         --exclude=PAT      leave out streams whose name matches PAT\n"
        "  /XD:PAT        --exclude-dir=PAT  with /S, skip directories matching PAT\n"
        "Output:\n"
        "  /L[:FILE]  -l, --log[=FILE]       copy all output into FILE (qelvor.log)\n"
        "  /Q         -q, --quiet            print nothing; errors to standard error\n"
        "  /E             --english          show this help in English\n"
        "  /J             --japanese         show this help in Japanese\n"
        "Several directories at once:\n"
        "  /MT[:N]    -j, --jobs[=N]         with /S: N (1-64, default 8) dirs at once\n"
        "Help:\n"
        "  /?         -h, --help             show this help and do nothing else\n"
        "                 --version          show the version and do nothing else\n"
        "\n"
        "Switches and options may stand anywhere and mix; a switch's letters may be of\n"
        "either case. Short options bundle (-bsH); -l and -j take a value only attached\n"
        "(-lrun.log, -j4), long options after '=' (--log=run.log). Every argument after\n"
        "\"--\" is an operand: a <directory> that begins with '-' needs it, or ./ before.\n"
        "On Linux only the forms above are switches: /home/me is a directory.\n"
        "Several <directory> arguments are worked on in turn.\n"
        "Any expression with wild cards does not work in a <directory> argument.\n"
        "Exit status: 0 no error; 1 an error was reported (/V: a difference was found);\n"
        "2 the command line was refused (/V: a comparison could not be made).\n"
        "\n"
        "The README file that comes with QELVOR describes this program in detail.\n"
        "Please report problems to whoever supplied your copy of it.\n"
        "\n"
        ;
    EXPECT_EQ(test::helpIn(ENGLISH_HELP), expected);
}

}  // namespace
