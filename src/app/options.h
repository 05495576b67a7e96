// The one table of the program's switches and options. The command line reads its slash forms
// (/B, /L:file, /MT:4) and its GNU-style spellings (-b, --backup, -lrun.log, --jobs=4) from it,
// the help prints one line per row, the bash completion offers its spellings (completion/), and
// the man-page test requires every spelling in both manual pages. A new option is one row here,
// its case in the command line's apply (the compiler asks for it), and its entries in both
// pages (the man-page test fails until they are there).
#pragma once

#include <stdint.h>

// What a row does; the command line acts on it (command_line.cc).
enum class OptionId : uint8_t {
    Backup,
    Restore,
    Clean,
    Verify,
    Record,
    Recursive,
    Directories,
    Hidden,
    SkipEncrypted,
    Include,
    Exclude,
    ExcludeDir,
    Log,
    Quiet,
    English,
    Japanese,
    Jobs,
    Help,
    Version,
};

// The help's groups, in the order it prints them.
enum class OptionGroup : uint8_t { Operation, Selection, Output, Workers, Help };
constexpr int32_t OPTION_GROUP_COUNT = 5;

// Whether a row takes a value: after ':' in its slash form (/L:run.log), attached to its short
// option (-lrun.log) or after '=' in its long one (--log=run.log). Never in the next argument:
// a word after an option is always an operand.
enum class OptionValue : uint8_t {
    None,      // /B, -b, --backup
    Optional,  // /L or /L:FILE, -l or -lFILE, --log or --log=FILE
    Required,  // /I:PAT, --include=PAT
};

// What a value must look like to be one. On Linux an argument such as "/MT:x" is a path, not a
// switch with a bad count: only "/MT:" and digits is the switch's form.
enum class ValueSyntax : uint8_t {
    Text,    // any bytes (a file name, a pattern)
    Digits,  // one or more decimal digits
};

struct OptionRow {
    OptionId id;
    OptionGroup group;
    const char* slashName;  // "B", "MT", "XD" (matched without letter case); null: none
    char shortName;         // 'b' (case-sensitive); 0: none
    const char* longName;   // "backup"; null: none
    OptionValue value;
    ValueSyntax syntax;
    const char* valueName;  // "FILE", "N", "PAT" as the help shows it; null without a value
    const char* english;    // the help line's text, at most HELP_TEXT_COLUMNS columns
    const char* japanese;   // the same in Japanese, UTF-8
};

extern const OptionRow OPTIONS[];
extern const int32_t OPTION_COUNT;

// The row of `id`.
const OptionRow& rowOf(OptionId id);

// The row whose slash name `name` (of `length` bytes, ASCII letters folded) is; null when none.
const OptionRow* findSlashOption(const char* name, int32_t length);
// The row of the short option `letter`; null when none.
const OptionRow* findShortOption(char letter);
// The row whose long name is the `length` bytes at `name`; null when none. Long names are
// spelled whole: there are no abbreviations, so a new option can never make an old
// abbreviation ambiguous.
const OptionRow* findLongOption(const char* name, int32_t length);
