#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The parse state in one line, so a table row reads as what it expects:
// "<operands> <mode in hex> <flag letters, X for an undefined switch> L<count>:<name>".
std::string describe(const CommandLine& s) {
    std::ostringstream out;
    out << s.operandCount << " 0x" << std::hex << s.modeFlags << " ";
    if (s.helpSwitch) out << '?';
    if (s.backupSwitch) out << 'B';
    if (s.englishSwitch) out << 'E';
    if (s.japaneseSwitch) out << 'J';
    if (s.quietSwitch) out << 'Q';
    if (s.recurseSwitch) out << 'S';
    if (s.fileDumpSwitch) out << 'U';
    if (s.error.problem != UsageProblem::None) out << 'X';
    out << " L" << std::dec << s.logCount << ":" << s.logFileName;
    if (s.workerCount != 0) out << " MT" << s.workerCount;
    return out.str();
}

std::string parse(std::vector<std::string> args, bool onlyExactForms) {
    std::vector<char*> argv{const_cast<char*>("qelvor")};
    for (std::string& arg : args) argv.push_back(&arg[0]);
    return describe(readCommandLine(static_cast<int>(argv.size()), argv.data(), onlyExactForms));
}

struct Case {
    std::vector<std::string> args;
    const char* everySlashRule;  // every argument beginning with '/' is a switch
    const char* exactFormsRule;  // only the known forms are switches
};

const Case CASES[] = {
    {{}, "0 0x0  L0:", "0 0x0  L0:"},
    {{"/b", "dir"}, "1 0x0 B L0:", "1 0x0 B L0:"},
    {{"/?", "/B", "/C", "/D", "/E", "/H", "/J", "/K", "/Q", "/R", "/S", "/U", "d"},
     "1 0x307 ?BEJQSU L0:", "1 0x307 ?BEJQSU L0:"},
    {{"/c", "/d", "/e", "/h", "/j", "/k", "/q", "/r", "/s", "/u"},
     "0 0x307 EJQSU L0:", "0 0x307 EJQSU L0:"},
    // /V sets the verify bit, in either letter case.
    {{"/V", "d"}, "1 0x400  L0:", "1 0x400  L0:"},
    {{"/v", "/D", "/H", "/K", "/S"}, "0 0x407 S L0:", "0 0x407 S L0:"},
    {{"/V:"}, "0 0x0 X L0:", "1 0x0  L0:"},
    // Switches act the same wherever they stand; giving one twice changes nothing.
    {{"a", "/R", "b", "/R", "c"}, "3 0x100  L0:", "3 0x100  L0:"},
    // "-B" is no option (-b is): a fault; "B" is an operand.
    {{"-B", "B"}, "1 0x0 X L0:", "1 0x0 X L0:"},
    // The log switch: a bare /L names qelvor.log, the last of several wins.
    {{"/L", "d"}, "1 0x0  L1:qelvor.log", "1 0x0  L1:qelvor.log"},
    {{"/l:run.txt"}, "0 0x0  L1:run.txt", "0 0x0  L1:run.txt"},
    {{"/L:"}, "0 0x0  L1:", "0 0x0  L1:"},
    {{"/L:/tmp/a b:c"}, "0 0x0  L1:/tmp/a b:c", "0 0x0  L1:/tmp/a b:c"},
    {{"/L", "/L:x.txt"}, "0 0x0  L2:x.txt", "0 0x0  L2:x.txt"},
    {{"/L:x.txt", "/l"}, "0 0x0  L2:qelvor.log", "0 0x0  L2:qelvor.log"},
    // What is not a known form: an undefined switch under one rule, an operand under the other.
    {{"/home/me/docs"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/X"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/BB"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/Lx"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/B:"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/\xe9"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/B", "/S", "/home/me/docs", "/"}, "0 0x0 BSX L0:", "2 0x0 BS L0:"},
    // /MT alone is 8 workers, /MT:n 1 to 64 in decimal, whatever the case; the last one counts.
    {{"/MT", "d"}, "1 0x0  L0: MT8", "1 0x0  L0: MT8"},
    {{"/mt:1"}, "0 0x0  L0: MT1", "0 0x0  L0: MT1"},
    {{"/Mt:64"}, "0 0x0  L0: MT64", "0 0x0  L0: MT64"},
    {{"/mT:015"}, "0 0x0  L0: MT15", "0 0x0  L0: MT15"},
    {{"/MT:4", "/MT"}, "0 0x0  L0: MT8", "0 0x0  L0: MT8"},
    {{"/MT", "/MT:2"}, "0 0x0  L0: MT2", "0 0x0  L0: MT2"},
    // Other digits are an undefined switch under both rules; the count stays as it was.
    {{"/MT:0"}, "0 0x0 X L0:", "0 0x0 X L0:"},
    {{"/MT:65"}, "0 0x0 X L0:", "0 0x0 X L0:"},
    {{"/MT:00"}, "0 0x0 X L0:", "0 0x0 X L0:"},
    {{"/MT:3", "/MT:99999999999999999999"}, "0 0x0 X L0: MT3", "0 0x0 X L0: MT3"},
    // Every other form is an operand where only the exact forms are switches.
    {{"/MT:x"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/MT:"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/MT:8x"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/MT:-8"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/MTS"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/M"}, "0 0x0 X L0:", "1 0x0  L0:"},
    {{"/MT 8"}, "0 0x0 X L0:", "1 0x0  L0:"},
};

TEST(CommandLine, TableOfArgumentListsUnderBothSwitchRules) {
    for (const Case& c : CASES) {
        std::string joined;
        for (const std::string& a : c.args) joined += "[" + a + "]";
        EXPECT_EQ(parse(c.args, false), c.everySlashRule) << joined;
        EXPECT_EQ(parse(c.args, true), c.exactFormsRule) << joined;
    }
}

TEST(CommandLine, IsSwitchFollowsTheRuleItIsGiven) {
    // The run hands to the operations exactly the arguments that are not switches.
    for (const char* arg : {"/B", "/b", "/?", "/L", "/L:", "/l:log", "/MT", "/mt:8", "/MT:0",
                            "/I:", "/i:x", "/X:*", "/XD:.git", "/xd:"}) {
        EXPECT_TRUE(isSwitch(arg, false)) << arg;
        EXPECT_TRUE(isSwitch(arg, true)) << arg;
    }
    for (const char* arg : {"/", "/X", "/BB", "/Lx", "/home/me", "/MT:x", "/MT:", "/MTT", "/I",
                            "/XD", "/B:"}) {
        EXPECT_TRUE(isSwitch(arg, false)) << arg;
        EXPECT_FALSE(isSwitch(arg, true)) << arg;
    }
    for (const char* arg : {"d", "-B", "--backup", "", "B/"}) {
        EXPECT_FALSE(isSwitch(arg, false)) << arg;
        EXPECT_FALSE(isSwitch(arg, true)) << arg;
    }
}

}  // namespace

namespace {

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>("qelvor")};
    for (std::string& arg : args) argv.push_back(&arg[0]);
    return argv;
}

CommandLine read(std::vector<std::string> args) {
    std::vector<char*> argv = argvOf(args);
    return readCommandLine(static_cast<int>(argv.size()), argv.data(), true);
}

// The fault of a command line: "<problem> <spelling> <argument> <letter>", or "none".
std::string faultOf(std::vector<std::string> args) {
    static const char* const PROBLEMS[] = {"none", "UnknownSwitch", "UnknownOption",
                                           "UnexpectedValue", "MissingValue", "BadCount",
                                           "EmptyPattern", "PatternTooLong", "TooManyPatterns"};
    static const char* const SPELLINGS[] = {"slash", "short", "long"};
    std::vector<std::string> keep = args;
    std::vector<char*> argv = argvOf(keep);
    CommandLine line = readCommandLine(static_cast<int>(argv.size()), argv.data(), true);
    if (line.error.problem == UsageProblem::None) return "none";
    std::string out = PROBLEMS[static_cast<int>(line.error.problem)];
    out += std::string(" ") + SPELLINGS[static_cast<int>(line.error.spelling)] + " " +
           line.error.argument;
    if (line.error.letter != 0) out += std::string(" ") + line.error.letter;
    return out;
}

std::string joinedArgs(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += "[" + a + "]";
    return out;
}

// Each GNU spelling reads into the same state as its slash twin, and so do mixtures.
TEST(GnuOptions, EachSpellingReadsAsItsSlashTwin) {
    struct Twin {
        std::vector<std::string> gnu;
        std::vector<std::string> slash;
    };
    const Twin twins[] = {
        {{"-b", "d"}, {"/B", "d"}},
        {{"--backup", "d"}, {"/B", "d"}},
        {{"-r", "d"}, {"/R", "d"}},
        {{"--restore", "d"}, {"/R", "d"}},
        {{"-c", "d"}, {"/C", "d"}},
        {{"--clean", "d"}, {"/C", "d"}},
        {{"--verify", "d"}, {"/V", "d"}},
        {{"-u", "f"}, {"/U", "f"}},
        {{"--record", "f"}, {"/U", "f"}},
        {{"-s"}, {"/S"}},
        {{"--recursive"}, {"/S"}},
        {{"-d"}, {"/D"}},
        {{"--directories"}, {"/D"}},
        {{"-H"}, {"/H"}},
        {{"--hidden"}, {"/H"}},
        {{"-k"}, {"/K"}},
        {{"--skip-encrypted"}, {"/K"}},
        {{"-l"}, {"/L"}},
        {{"--log"}, {"/L"}},
        {{"-lrun.log"}, {"/L:run.log"}},
        {{"--log=run.log"}, {"/L:run.log"}},
        {{"--log=a=b"}, {"/L:a=b"}},
        {{"-q"}, {"/Q"}},
        {{"--quiet"}, {"/Q"}},
        {{"--english"}, {"/E"}},
        {{"--japanese"}, {"/J"}},
        {{"-j"}, {"/MT"}},
        {{"--jobs"}, {"/MT"}},
        {{"-j4"}, {"/MT:4"}},
        {{"--jobs=64"}, {"/MT:64"}},
        {{"-h"}, {"/?"}},
        {{"--help"}, {"/?"}},
        // Bundles: letters one after the other; a value takes the rest of the word.
        {{"-bsH", "d"}, {"/B", "/S", "/H", "d"}},
        {{"-rcq"}, {"/R", "/C", "/Q"}},
        {{"-sj4"}, {"/S", "/MT:4"}},
        {{"-sj"}, {"/S", "/MT"}},
        {{"-bslrun.log"}, {"/B", "/S", "/L:run.log"}},
        {{"-lb"}, {"/L:b"}},  // "b" is the log file's name here
        // Mixed freely with the slash switches, in any order.
        {{"d", "-s", "/B", "--hidden", "e"}, {"/B", "/S", "/H", "d", "e"}},
        // A word after an option is an operand: no option takes the next word as its value.
        {{"-l", "x", "-b", "d"}, {"/L", "/B", "x", "d"}},
        {{"-j", "4"}, {"/MT", "4"}},
        {{"--log", "x"}, {"/L", "x"}},
        // "--" ends the options: everything after it is an operand, slash forms too.
        {{"-b", "--", "-odd", "--backup", "/S", "--"}, {"/B", "a", "b", "c", "d"}},
        {{"--", "--help"}, {"d"}},
        // A lone "-" is an operand.
        {{"-b", "-"}, {"/B", "d"}},
    };
    for (const Twin& twin : twins) {
        EXPECT_EQ(describe(read(twin.gnu)), describe(read(twin.slash))) << joinedArgs(twin.gnu);
        EXPECT_EQ(faultOf(twin.gnu), "none") << joinedArgs(twin.gnu);
    }
}

TEST(GnuOptions, ShortOptionsAreCaseSensitive) {
    EXPECT_EQ(read({"-H"}).modeFlags, MODE_HIDDEN);
    EXPECT_TRUE(read({"-h"}).helpSwitch);
    EXPECT_EQ(faultOf({"-B", "d"}), "UnknownOption short -B B");
    EXPECT_EQ(faultOf({"-S"}), "UnknownOption short -S S");
    EXPECT_EQ(faultOf({"--Backup"}), "UnknownOption long --Backup");
}

TEST(GnuOptions, FaultsNameTheirArgument) {
    struct Case {
        std::vector<std::string> args;
        const char* fault;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "UnknownOption long --frobnicate"},
        {{"--back"}, "UnknownOption long --back"},  // no abbreviations
        {{"--backup=x"}, "UnexpectedValue long --backup=x"},
        {{"--help=x"}, "UnexpectedValue long --help=x"},
        {{"--jobs="}, "MissingValue long --jobs="},
        {{"--log="}, "MissingValue long --log="},
        {{"--include"}, "MissingValue long --include"},
        {{"--jobs=0"}, "BadCount long --jobs=0"},
        {{"--jobs=65"}, "BadCount long --jobs=65"},
        {{"--jobs=x"}, "BadCount long --jobs=x"},
        {{"-j0"}, "BadCount short -j0 j"},
        {{"-jx"}, "BadCount short -jx j"},
        {{"-js"}, "BadCount short -js j"},  // the rest of the word is -j's value
        {{"-bsX", "d"}, "UnknownOption short -bsX X"},
        {{"-b=x"}, "UnknownOption short -b=x ="},
        {{"-V"}, "UnknownOption short -V V"},
        {{"/MT:0"}, "BadCount slash /MT:0"},
        {{"/mt:65"}, "BadCount slash /mt:65"},
        // Only the first fault is kept.
        {{"--frob", "-B", "/MT:0"}, "UnknownOption long --frob"},
        {{"/MT:0", "--frob"}, "BadCount slash /MT:0"},
    };
    for (const Case& c : cases) EXPECT_EQ(faultOf(c.args), c.fault) << joinedArgs(c.args);
}

TEST(GnuOptions, TheFirstQuestionIsAnsweredWhereverItStands) {
    EXPECT_EQ(read({"-b", "d", "--help"}).question, Question::Help);
    EXPECT_EQ(read({"--version", "-b", "d"}).question, Question::Version);
    EXPECT_EQ(read({"--frob", "--version"}).question, Question::Version);
    EXPECT_EQ(read({"/?", "--version"}).question, Question::Help);
    EXPECT_EQ(read({"--version", "-h"}).question, Question::Version);
    EXPECT_EQ(read({"--", "--version"}).question, Question::None);
    EXPECT_EQ(read({"-b", "d"}).question, Question::None);
}

TEST(GnuOptions, TheCursorFindsTheOperandsTheStateCounts) {
    std::vector<std::string> args = {"-l", "x", "--", "-b", "/B", "--"};
    ArgumentCursor cursor(true);
    std::vector<ArgumentKind> kinds;
    for (const std::string& arg : args) kinds.push_back(cursor.next(arg.c_str()));
    EXPECT_EQ(kinds, (std::vector<ArgumentKind>{ArgumentKind::Options, ArgumentKind::Operand,
                                                ArgumentKind::EndOfOptions, ArgumentKind::Operand,
                                                ArgumentKind::Operand, ArgumentKind::Operand}));
    EXPECT_EQ(read(args).operandCount, 4);
}

// The patterns of /I:, /X: and /XD: (--include=, --exclude=, --exclude-dir=) in order.
TEST(NamePatternOptions, KeptInCommandLineOrder) {
    // The patterns point into the arguments, which must outlive them.
    std::vector<std::string> args = {"/I:checksum.*", "--exclude=Zone.Identifier", "/xd:.git",
                                     "--include=a",   "/X:*",                      "--exclude-dir=build"};
    std::vector<char*> argv = argvOf(args);
    CommandLine line = readCommandLine(static_cast<int>(argv.size()), argv.data(), true);
    EXPECT_EQ(faultOf({"/I:checksum.*", "--exclude=Zone.Identifier"}), "none");
    ASSERT_EQ(line.patterns.count, 6);
    const PatternKind kinds[] = {PatternKind::IncludeStream,    PatternKind::ExcludeStream,
                                 PatternKind::ExcludeDirectory, PatternKind::IncludeStream,
                                 PatternKind::ExcludeStream,    PatternKind::ExcludeDirectory};
    const char* const texts[] = {"checksum.*", "Zone.Identifier", ".git", "a", "*", "build"};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(line.patterns.items[i].kind, kinds[i]) << i;
        EXPECT_EQ(std::string(line.patterns.items[i].text, line.patterns.items[i].length),
                  texts[i]);
    }
    EXPECT_EQ(line.patterns.countOf(PatternKind::ExcludeStream), 2);
}

TEST(NamePatternOptions, LimitsAreSwitchErrorsNamingTheSwitch) {
    EXPECT_EQ(faultOf({"/X:"}), "EmptyPattern slash /X:");
    EXPECT_EQ(faultOf({"/xd:"}), "EmptyPattern slash /xd:");
    EXPECT_EQ(faultOf({"--include="}), "EmptyPattern long --include=");
    std::string longest(MAX_PATTERN_BYTES, 'p');
    EXPECT_EQ(faultOf({"/I:" + longest}), "none");
    EXPECT_EQ(faultOf({"/I:" + longest + "p"}), "PatternTooLong slash /I:" + longest + "p");
    EXPECT_EQ(faultOf({"--exclude=" + longest + "p"}),
              "PatternTooLong long --exclude=" + longest + "p");
    std::vector<std::string> many;
    for (int32_t i = 0; i < MAX_NAME_PATTERNS; ++i) many.push_back("/X:p" + std::to_string(i));
    EXPECT_EQ(faultOf(many), "none");
    EXPECT_EQ(read(many).patterns.count, MAX_NAME_PATTERNS);
    many.push_back("--include=one-too-many");
    EXPECT_EQ(faultOf(many), "TooManyPatterns long --include=one-too-many");
}

TEST(NamePatternOptions, AloneTheLettersStayPathsOnLinux) {
    // The exact-forms rule: "/I" and "/X" alone are absolute paths, as "/XD" is.
    CommandLine line = read({"/I", "/X", "/XD", "/B"});
    EXPECT_EQ(line.operandCount, 3);
    EXPECT_EQ(line.patterns.count, 0);
    EXPECT_EQ(faultOf({"/I", "/X", "/XD"}), "none");
    // Where every '/' argument is a switch, "/I" alone lacks its pattern.
    std::vector<std::string> args = {"/I"};
    std::vector<char*> argv = argvOf(args);
    CommandLine everySlash = readCommandLine(2, argv.data(), false);
    EXPECT_EQ(everySlash.error.problem, UsageProblem::MissingValue);
}

}  // namespace
