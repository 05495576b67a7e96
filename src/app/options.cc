#include "app/options.h"

namespace {

// Compares `length` bytes of `text` with the NUL-terminated `name`, folding ASCII letters.
bool equalsFolding(const char* text, int32_t length, const char* name) {
    for (int32_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (name[i] == '\0' || c != name[i]) return false;
    }
    return name[length] == '\0';
}

bool equalsExactly(const char* text, int32_t length, const char* name) {
    for (int32_t i = 0; i < length; ++i) {
        if (name[i] == '\0' || text[i] != name[i]) return false;
    }
    return name[length] == '\0';
}

}  // namespace

// In the help's order. Slash names are upper case; the help texts fit HELP_TEXT_COLUMNS (a
// Japanese character takes two columns), which help_text_test checks.
const OptionRow OPTIONS[] = {
    {OptionId::Backup, OptionGroup::Operation, "B", 'b', "backup", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "write each directory's dump file",
     "各ディレクトリのダンプファイルを書き込む"},
    {OptionId::Restore, OptionGroup::Operation, "R", 'r', "restore", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "restore the streams each dump records",
     "各ダンプに記録されたストリームを復元する"},
    {OptionId::Clean, OptionGroup::Operation, "C", 'c', "clean", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "delete the dump (with /R: if no error)",
     "ダンプを削除 (/R と共に: エラーがなければ)"},
    {OptionId::Verify, OptionGroup::Operation, "V", 0, "verify", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "compare with the dump, change nothing",
     "ダンプと比較し, 何も変更しない"},
    {OptionId::Record, OptionGroup::Operation, "U", 'u', "record", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "print each <file>'s record, write no dump",
     "各 <ファイル> の記録を表示 (ダンプなし)"},
    {OptionId::Recursive, OptionGroup::Selection, "S", 's', "recursive", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "also every directory below each one",
     "下位のディレクトリすべてにも行う"},
    {OptionId::Directories, OptionGroup::Selection, "D", 'd', "directories", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "record subdirectories too",
     "サブディレクトリも記録する"},
    {OptionId::Hidden, OptionGroup::Selection, "H", 'H', "hidden", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "include hidden and system files",
     "隠し・システム属性のファイルも含める"},
    {OptionId::SkipEncrypted, OptionGroup::Selection, "K", 'k', "skip-encrypted",
     OptionValue::None, ValueSyntax::Text, nullptr,
     "leave encrypted files out",
     "暗号化ファイルを除く"},
    {OptionId::Include, OptionGroup::Selection, "I", 0, "include", OptionValue::Required,
     ValueSyntax::Text, "PAT",
     "only the streams whose name matches PAT",
     "名前が PAT に合うストリームだけ"},
    {OptionId::Exclude, OptionGroup::Selection, "X", 0, "exclude", OptionValue::Required,
     ValueSyntax::Text, "PAT",
     "leave out streams whose name matches PAT",
     "名前が PAT に合うストリームを除く"},
    {OptionId::ExcludeDir, OptionGroup::Selection, "XD", 0, "exclude-dir", OptionValue::Required,
     ValueSyntax::Text, "PAT",
     "with /S, skip directories matching PAT",
     "/S で名前が PAT に合うディレクトリを除く"},
    {OptionId::Log, OptionGroup::Output, "L", 'l', "log", OptionValue::Optional,
     ValueSyntax::Text, "FILE",
     "copy all output into FILE (qelvor.log)",
     "出力をすべて FILE (qelvor.log) にも書く"},
    {OptionId::Quiet, OptionGroup::Output, "Q", 'q', "quiet", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "print nothing; errors to standard error",
     "何も表示しない (エラーは標準エラー出力へ)"},
    {OptionId::English, OptionGroup::Output, "E", 0, "english", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "show this help in English",
     "このヘルプを英語で表示する"},
    {OptionId::Japanese, OptionGroup::Output, "J", 0, "japanese", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "show this help in Japanese",
     "このヘルプを日本語で表示する"},
    {OptionId::Jobs, OptionGroup::Workers, "MT", 'j', "jobs", OptionValue::Optional,
     ValueSyntax::Digits, "N",
     "with /S: N (1-64, default 8) dirs at once",
     "/S で N 個を同時に処理 (1-64, 既定 8)"},
    {OptionId::Help, OptionGroup::Help, "?", 'h', "help", OptionValue::None, ValueSyntax::Text,
     nullptr,
     "show this help and do nothing else",
     "このヘルプを表示し, ほかには何もしない"},
    {OptionId::Version, OptionGroup::Help, nullptr, 0, "version", OptionValue::None,
     ValueSyntax::Text, nullptr,
     "show the version and do nothing else",
     "バージョンを表示し, ほかには何もしない"},
};

const int32_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

const OptionRow& rowOf(OptionId id) {
    for (const OptionRow& optionRow : OPTIONS) {
        if (optionRow.id == id) return optionRow;
    }
    return OPTIONS[0];  // every id has its row (options_test)
}

const OptionRow* findSlashOption(const char* name, int32_t length) {
    for (const OptionRow& optionRow : OPTIONS) {
        if (optionRow.slashName != nullptr && equalsFolding(name, length, optionRow.slashName)) return &optionRow;
    }
    return nullptr;
}

const OptionRow* findShortOption(char letter) {
    if (letter == 0) return nullptr;
    for (const OptionRow& optionRow : OPTIONS) {
        if (optionRow.shortName == letter) return &optionRow;
    }
    return nullptr;
}

const OptionRow* findLongOption(const char* name, int32_t length) {
    for (const OptionRow& optionRow : OPTIONS) {
        if (optionRow.longName != nullptr && equalsExactly(name, length, optionRow.longName)) return &optionRow;
    }
    return nullptr;
}
