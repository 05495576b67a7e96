// Makes the bash completion script from its template: each @NAME@ of completion/qelvor.bash.in
// becomes the spellings of the table of options (src/app/options.cc) that it stands for, so the
// completion offers exactly what the command line reads.
// Usage: make_bash_completion TEMPLATE OUTPUT
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/options.h"

namespace {

std::string joined(const std::string& a, const std::string& b) {
    return a.empty() ? b : a + " " + b;
}

// "--backup", "--log --log=", "--include=".
std::string longOptions() {
    std::string out;
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        const OptionRow& optionRow = OPTIONS[row];
        if (optionRow.longName == nullptr) continue;
        std::string name = std::string("--") + optionRow.longName;
        if (optionRow.value != OptionValue::Required) out = joined(out, name);
        if (optionRow.value != OptionValue::None) out = joined(out, name + "=");
    }
    return out;
}

std::string shortOptions() {
    std::string out;
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        if (OPTIONS[row].shortName != 0) out = joined(out, std::string("-") + OPTIONS[row].shortName);
    }
    return out;
}

// "/B", "/L /L:", "/I:".
std::string slashSwitches() {
    std::string out;
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        const OptionRow& optionRow = OPTIONS[row];
        if (optionRow.slashName == nullptr) continue;
        std::string name = std::string("/") + optionRow.slashName;
        if (optionRow.value != OptionValue::Required) out = joined(out, name);
        if (optionRow.value != OptionValue::None) out = joined(out, name + ":");
    }
    return out;
}

std::string valueLetters() {
    std::string out;
    for (int32_t row = 0; row < OPTION_COUNT; ++row) {
        if (OPTIONS[row].shortName != 0 && OPTIONS[row].value != OptionValue::None) {
            out += OPTIONS[row].shortName;
        }
    }
    return out;
}

std::string letterOf(OptionId id) {
    char letter = rowOf(id).shortName;
    return letter != 0 ? std::string(1, letter) : std::string();
}

void replace(std::string& text, const std::string& name, const std::string& value) {
    std::string token = "@" + name + "@";
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), value);
        at += value.size();
    }
}

// Whether an @NAME@ is left: '@', capitals and '_', '@' ("${array[@]}" is bash's own).
bool holdsToken(const std::string& text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) {
            ++end;
        }
        if (end > at + 1 && end < text.size() && text[end] == '@') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    replace(text, "LONG_OPTIONS", longOptions());
    replace(text, "SHORT_OPTIONS", shortOptions());
    replace(text, "SLASH_SWITCHES", slashSwitches());
    replace(text, "VALUE_LETTERS", valueLetters());
    replace(text, "FILE_LETTER", letterOf(OptionId::Record));
    replace(text, "FILE_LONG", std::string("--") + rowOf(OptionId::Record).longName);
    replace(text, "FILE_SLASH", rowOf(OptionId::Record).slashName);
    replace(text, "LOG_LETTER", letterOf(OptionId::Log));
    replace(text, "LOG_LONG", std::string("--") + rowOf(OptionId::Log).longName);
    replace(text, "LOG_SLASH", rowOf(OptionId::Log).slashName);
    if (holdsToken(text)) {
        fprintf(stderr, "%s: %s holds a name that is not filled in\n", argv[0], argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    return out ? 0 : 1;
}
