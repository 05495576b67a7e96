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
    if (s.undefinedSwitch) out << 'X';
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
    {{"-B", "B"}, "2 0x0  L0:", "2 0x0  L0:"},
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
    for (const char* arg : {"/B", "/b", "/?", "/L", "/L:", "/l:log", "/MT", "/mt:8", "/MT:0"}) {
        EXPECT_TRUE(isSwitch(arg, false)) << arg;
        EXPECT_TRUE(isSwitch(arg, true)) << arg;
    }
    for (const char* arg : {"/", "/X", "/BB", "/Lx", "/home/me", "/MT:x", "/MT:", "/MTT"}) {
        EXPECT_TRUE(isSwitch(arg, false)) << arg;
        EXPECT_FALSE(isSwitch(arg, true)) << arg;
    }
    for (const char* arg : {"d", "-B", "", "B/"}) {
        EXPECT_FALSE(isSwitch(arg, false)) << arg;
        EXPECT_FALSE(isSwitch(arg, true)) << arg;
    }
}

}  // namespace
