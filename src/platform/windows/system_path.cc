// Building the "\\?\" form of the core's paths.
#include "platform/windows/system_path.h"

#include <string.h>

namespace platform {

namespace {

using WideText = std::basic_string<WCHAR>;

// A sequence that does not convert fails the conversion instead of becoming U+FFFD, which
// would name another file.
constexpr DWORD STRICT_UTF8_TO_WIDE = MB_ERR_INVALID_CHARS;
constexpr DWORD STRICT_WIDE_TO_UTF8 = WC_ERR_INVALID_CHARS;

bool isSeparator(WCHAR unit) { return unit == u'\\' || unit == u'/'; }

bool startsWith(const WideText& text, const char16_t* prefix) {
    size_t length = 0;
    while (prefix[length] != 0) ++length;
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != static_cast<WCHAR>(prefix[i])) return false;
    }
    return true;
}

void appendText(WideText* out, const char16_t* text) {
    for (; *text != 0; ++text) out->push_back(static_cast<WCHAR>(*text));
}

// How many units of `path` name where it starts: "C:\" or "C:", "\", "\\server\share\", or
// nothing for a path relative to the current directory.
size_t rootLength(const WideText& path) {
    size_t size = path.size();
    if (size >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        size_t at = 2;
        for (int part = 0; part < 2 && at < size; ++part) {
            while (at < size && !isSeparator(path[at])) ++at;
            if (at < size) ++at;
        }
        return at;
    }
    if (size >= 2 && path[1] == u':') return size >= 3 && isSeparator(path[2]) ? 3 : 2;
    if (size >= 1 && isSeparator(path[0])) return 1;
    return 0;
}

// A part that only the system's resolution gives a meaning: "." and "..", an empty part
// between two separators, or one that '/' ends. No listed name is any of these, so every
// such part belongs to the operand.
bool needsResolution(const WideText& path, size_t begin, size_t end) {
    size_t length = end - begin;
    bool dots = (length == 1 && path[begin] == u'.') ||
                (length == 2 && path[begin] == u'.' && path[begin + 1] == u'.');
    bool emptyInside = length == 0 && end < path.size();
    bool slashAfter = end < path.size() && path[end] == u'/';
    return dots || emptyInside || slashAfter;
}

// Where the part of `path` that the system must resolve ends, and where the literal names after
// it begin (past the separator between them).
void splitResolvedPart(const WideText& path, size_t* headEnd, size_t* tailBegin) {
    size_t begin = rootLength(path);
    *headEnd = begin;
    *tailBegin = begin;
    while (begin < path.size()) {
        size_t end = begin;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (needsResolution(path, begin, end)) {
            *headEnd = end;
            *tailBegin = end < path.size() ? end + 1 : end;
        }
        begin = end + 1;
    }
}

bool fullPathOf(const WideText& head, WideText* out) {
    WideText asked = head.empty() ? WideText(1, u'.') : head;
    DWORD room = static_cast<DWORD>(asked.size()) + MAX_PATH;
    for (;;) {
        out->assign(room, 0);
        DWORD got = GetFullPathNameW(asked.c_str(), room, &(*out)[0], nullptr);
        if (got == 0) return false;
        if (got < room) {
            out->resize(got);
            return true;
        }
        room = got;  // the units needed, with the NUL
    }
}

// The "\\?\" form of a full path: shares go under "\\?\UNC\"; a device path stays as it is.
void prefixLiteral(const WideText& full, WideText* out) {
    out->clear();
    if (startsWith(full, u"\\\\?\\") || startsWith(full, u"\\\\.\\")) {
        *out = full;
    } else if (startsWith(full, u"\\\\")) {
        appendText(out, u"\\\\?\\UNC\\");
        out->append(full, 2, WideText::npos);
    } else {
        appendText(out, u"\\\\?\\");
        out->append(full);
    }
}

}  // namespace

bool widenUtf8(const char* text, int32_t length, std::basic_string<WCHAR>* out) {
    out->clear();
    if (length == 0) return true;
    int units = MultiByteToWideChar(CP_UTF8, STRICT_UTF8_TO_WIDE, text, length, nullptr, 0);
    if (units == 0) return false;
    out->resize(static_cast<size_t>(units));
    return MultiByteToWideChar(CP_UTF8, STRICT_UTF8_TO_WIDE, text, length, &(*out)[0], units) ==
           units;
}

bool narrowToUtf8(const WCHAR* units, int32_t count, std::string* out) {
    out->clear();
    if (count == 0) return true;
    int bytes = WideCharToMultiByte(CP_UTF8, STRICT_WIDE_TO_UTF8, units, count, nullptr, 0, nullptr,
                                    nullptr);
    if (bytes == 0) return false;
    out->resize(static_cast<size_t>(bytes));
    return WideCharToMultiByte(CP_UTF8, STRICT_WIDE_TO_UTF8, units, count, &(*out)[0], bytes,
                               nullptr, nullptr) == bytes;
}

void replaceLoneSurrogates(std::basic_string<WCHAR>* units, WCHAR replacement) {
    auto isHigh = [](WCHAR unit) { return unit >= 0xD800 && unit < 0xDC00; };
    auto isLow = [](WCHAR unit) { return unit >= 0xDC00 && unit < 0xE000; };
    std::basic_string<WCHAR>& text = *units;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
            ++i;
        } else if (isHigh(text[i]) || isLow(text[i])) {
            text[i] = replacement;
        }
    }
}

bool SystemPath::set(const char* path) {
    WideText wide;
    if (!widenUtf8(path, static_cast<int32_t>(strlen(path)), &wide)) return false;
    if (startsWith(wide, u"\\\\?\\")) {
        units_ = wide;
        return true;
    }
    size_t headEnd = 0;
    size_t tailBegin = 0;
    splitResolvedPart(wide, &headEnd, &tailBegin);
    WideText full;
    if (!fullPathOf(wide.substr(0, headEnd), &full)) return false;
    prefixLiteral(full, &units_);
    if (tailBegin < wide.size()) {
        if (!isSeparator(units_.back())) units_.push_back(u'\\');
        units_.append(wide, tailBegin, WideText::npos);
    }
    return true;
}

void SystemPath::append(const char16_t* units, int32_t count) {
    for (int32_t i = 0; i < count; ++i) units_.push_back(static_cast<WCHAR>(units[i]));
}

}  // namespace platform
