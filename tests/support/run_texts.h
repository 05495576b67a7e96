// The texts a run prints, as they reach standard output and the log file (every line in CR LF),
// for tests that compare a run's whole output.
#pragma once

#include <string>
#include <vector>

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

// True when `output` is not empty and every line feed in it comes right after a carriage return,
// the last byte included.
inline bool everyLineEndsInCrLf(const std::string& output) {
    if (output.size() < 2 || output.compare(output.size() - 2, 2, "\r\n") != 0) return false;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) return false;
    }
    return true;
}

inline std::string bannerText() {
    return crlf(std::string("QELVOR ") + QELVOR_VERSION +
                " - saves and restores named alternate data streams\n\n");
}

inline std::string joined(const HelpText& text) {
    std::string out;
    for (int32_t i = 0; i < text.count; ++i) out += text.lines[i];
    return out;
}

// The help as printed: the Japanese one (in this platform's encoding) or the English one, with
// the cross-reference line that the language and the system's language call for.
inline std::string helpText(bool japanese, bool systemJapanese) {
    if (japanese) {
        const HelpText& lines =
            platform::JAPANESE_HELP_IN_SHIFT_JIS ? JAPANESE_HELP_SHIFT_JIS : JAPANESE_HELP_UTF8;
        return crlf(joined(lines) + "For English help, invoke: QELVOR /? /E\n");
    }
    std::string text = joined(ENGLISH_HELP);
    if (systemJapanese) text += "For Japanese help, invoke: QELVOR /? /J\n";
    return crlf(text);
}

}  // namespace test
