// The English help's fixed parts, one putString per entry; the option lines come from the
// table's English texts.
#include "app/help_text.h"

namespace {

const char* const INTRO[] = {
    "QELVOR is a utility program dealing with named alternate data streams that\n",
    "belong to files: named streams (on NTFS) and user extended attributes (on\n",
    "Linux). A backup saves the streams of a directory's files into the dump file\n",
    "\"qelvor.shd\" in that directory; a restore puts them back from it.\n\n",
    "Usage: qelvor <operation> [<switch> ...] <directory> ...\n",
    "       qelvor /U [<switch> ...] <file> ...\n",
};

const char* const HEADINGS[] = {
    "\nOperations:\n",
    "Selection:\n",
    "Output:\n",
    "Several directories at once:\n",
    "Help:\n",
};

const char* optionText(int32_t row) { return OPTIONS[row].english; }

const char* const NOTES[] = {
    "\nSwitches and options may stand anywhere and mix; a switch's letters may be of\n",
    "either case. Short options bundle (-bsH); -l and -j take a value only attached\n",
    "(-lrun.log, -j4), long options after '=' (--log=run.log). Every argument after\n",
    "\"--\" is an operand: a <directory> that begins with '-' needs it, or ./ before.\n",
    "On Linux only the forms above are switches: /home/me is a directory.\n",
    "Several <directory> arguments are worked on in turn.\n",
    "Any expression with wild cards does not work in a <directory> argument.\n",
    "Exit status: 0 no error; 1 an error was reported (/V: a difference was found);\n",
    "2 the command line was refused (/V: a comparison could not be made).\n\n",
    // The closing paragraph is one entry of two lines; the parentheses say it is meant so.
    ("The README file that comes with QELVOR describes this program in detail.\n"
     "Please report problems to whoever supplied your copy of it.\n\n"),
};

}  // namespace

const HelpLanguage ENGLISH_HELP = {
    {INTRO, sizeof INTRO / sizeof INTRO[0]},
    HEADINGS,
    optionText,
    {NOTES, sizeof NOTES / sizeof NOTES[0]},
};
