// The English help, one putString per entry. The last entry is the closing paragraph.
#include "app/help_text.h"

namespace {

// Holds the English usage text as constant data: printHelp picks it through ENGLISH_HELP, and
// putLines writes the entries in array order. putLines adds nothing between them, so each entry
// carries its own newline, and a second one where a blank line follows. The comma after an entry
// matters, because without it the compiler joins two neighbouring literals into one entry.
const char* const LINES[] = {
    "QELVOR is a utility program dealing with named alternate data streams that\n",
    "belong to files on NTFS volumes.\n\n",
    "1. To save named alternate data streams, invoke\n\n",
    "    QELVOR /B [/H] [/K] [/S] <directory>\n\n",
    "This creates a dump file \"qelvor.shd\" in a specified <directory> to save\n",
    "some streams (including named alternate data streams) that belong to files\n",
    "in the same <directory>.\n\n",
    "2. To restore named alternate data streams, invoke\n\n",
    "    QELVOR /R [/S] <directory>\n\n",
    "Referring to the dump file \"qelvor.shd\" in a specified <directory>, this\n",
    "restores named alternate data streams that belong to files in the same\n",
    "<directory>.\n\n",
    "3. To clean a directory up, invoke\n\n",
    "    QELVOR /C [/S] <directory>\n\n",
    "This deletes the dump file \"qelvor.shd\" in a specified <directory>.\n\n",
    "Switch /R and /C can be specified simultaneously.\n",
    "Switch /H enables to save streams that belong to files with hidden and/or\n",
    "system attribues.\n",
    "Switch /K inhibits to save streams that belong to encrypted files.\n",
    "Switch /S instructs this program to perform operations not only in the\n",
    "specified <directory> but also in its sub-directories.\n",
    "Giving multiple <directory> arguments in a single command is permissible.\n",
    "Any expression with wild cards does not work in a <directory> argument.\n\n",
    // The closing paragraph is one entry of two lines; the parentheses say it is meant so.
    ("The README file that comes with QELVOR describes this program in detail.\n"
     "Please report problems to whoever supplied your copy of it.\n\n"),
};

}  // namespace

// The count is derived from the array, so adding or removing an entry needs no other edit. The
// extern declaration in help_text.h gives this const external linkage; without that include it
// would be local to this file and help.cc would not link.
const HelpText ENGLISH_HELP = {LINES, sizeof LINES / sizeof LINES[0]};
