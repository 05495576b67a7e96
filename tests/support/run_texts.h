// The texts a run prints, as they reach standard output and the log file (lines end in CR LF on
// Windows, in LF elsewhere), and the CR LF lines of dump files, for tests that compare them whole.
#pragma once

#include <string>
#include <vector>

#include "app/help.h"
#include "app/help_text.h"
#include "app/version.h"
#include "platform/path_rules.h"

namespace test {

// Each "\n" of `text` as CR LF, the way the sink puts it out.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Each "\n" of `text` as the console and the log end their lines on this platform.
inline std::string consoleText(const std::string& text) {
    return platform::CONSOLE_LINES_END_IN_CR_LF ? crlf(text) : text;
}

// The lines of `text` without their CR LF. A last piece that does not end in CR LF is kept with
// "<no line end>" after it, so that a comparison of the lines shows the missing end too.
inline std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
    return lines;
}

// The lines of console output without their line ends, with "<no line end>" after a last piece
// that does not end in one (CR LF on Windows, LF elsewhere).
inline std::vector<std::string> consoleLines(const std::string& text) {
    if (platform::CONSOLE_LINES_END_IN_CR_LF) return crlfLines(text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
    return lines;
}

// The lines a run printed for its operands: those after the banner and its empty line, up to
// the empty line before the summary.
inline std::vector<std::string> operandLines(const std::string& output) {
    std::vector<std::string> all = consoleLines(output);
    std::vector<std::string> lines;
    for (size_t i = 2; i < all.size() && !all[i].empty(); ++i) lines.push_back(all[i]);
    return lines;
}

// The lines of `text` that end in LF, without it; a last piece without one is left out.
inline std::vector<std::string> lfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// True when `output` is not empty and every line feed in it comes right after a carriage return,
// the last byte included.
inline bool everyLineEndsInCrLf(const std::string& output) {
    if (output.size() < 2 || output.compare(output.size() - 2, 2, "\r\n") != 0) return false;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) return false;
    }
    return true;
}

// True when `output` is not empty and every line ends as the console ends its lines on this
// platform, the last one included.
inline bool everyLineEndsAsTheConsoleDoes(const std::string& output) {
    if (platform::CONSOLE_LINES_END_IN_CR_LF) return everyLineEndsInCrLf(output);
    return !output.empty() && output.back() == '\n' && output.find('\r') == std::string::npos;
}

inline std::string bannerText() {
    return consoleText(std::string("QELVOR ") + QELVOR_VERSION +
                " - saves and restores named alternate data streams\n\n");
}

inline std::string joined(const HelpText& text) {
    std::string out;
    for (int32_t i = 0; i < text.count; ++i) out += text.lines[i];
    return out;
}

// The help in `language` as printHelp puts it together: the intro, each group's heading and
// option lines, the notes. help_text_test holds the whole English text as it must read.
inline std::string helpIn(const HelpLanguage& language) {
    std::string out = joined(language.intro);
    char line[HELP_LINE_CAPACITY];
    for (int32_t group = 0; group < OPTION_GROUP_COUNT; ++group) {
        out += language.headings[group];
        for (int32_t row = 0; row < OPTION_COUNT; ++row) {
            if (static_cast<int32_t>(OPTIONS[row].group) != group) continue;
            formatOptionLine(language, row, line);
            out += line;
        }
    }
    return out + joined(language.notes);
}

// The help as printed: the Japanese one or the English one, with the cross-reference line that
// the language and the system's language call for.
inline std::string helpText(bool japanese, bool systemJapanese) {
    if (japanese) {
        return consoleText(helpIn(JAPANESE_HELP_UTF8) + "For English help, invoke: QELVOR /? /E\n");
    }
    std::string text = helpIn(ENGLISH_HELP);
    if (systemJapanese) text += "For Japanese help, invoke: QELVOR /? /J\n";
    return consoleText(text);
}

}  // namespace test
