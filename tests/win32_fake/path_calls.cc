// The fake's GetFullPathNameW: a path made absolute against the current directory, resolved as
// Win32 resolves it, and a "\\?\" path left as it is.
#include <string>
#include <vector>

#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// The path before resolving: the root ("C:\" or "\\server\share\") and what follows it.
std::u16string absoluteOf(const std::u16string& path, size_t* rootLength) {
    const std::u16string& current = world().currentDirectory;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        size_t at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !isSeparator(path[at])) ++at;
            if (at < path.size()) ++at;
        }
        *rootLength = at;
        return path;
    }
    *rootLength = 3;
    if (path.size() >= 2 && path[1] == u':') {
        if (path.size() >= 3 && isSeparator(path[2])) return path;
        // A drive's own current directory is the process's one on its drive, else its root.
        bool sameDrive = folded(path.substr(0, 1)) == folded(current.substr(0, 1));
        std::u16string base = sameDrive ? current : path.substr(0, 2) + u"\\";
        return base + u"\\" + path.substr(2);
    }
    if (!path.empty() && isSeparator(path[0])) return current.substr(0, 2) + path;
    return current + u"\\" + path;
}

std::u16string resolved(const std::u16string& path) {
    size_t rootLength = 0;
    std::u16string absolute = absoluteOf(path, &rootLength);
    std::u16string root = absolute.substr(0, rootLength);
    for (char16_t& unit : root) {
        if (unit == u'/') unit = u'\\';
    }
    if (root.back() != u'\\') root += u'\\';
    std::vector<std::u16string> parts;
    std::u16string part;
    bool endsInSeparator = !path.empty() && isSeparator(path.back());
    auto take = [&parts](const std::u16string& name) {
        if (name.empty() || name == u".") return;
        if (name == u"..") {
            if (!parts.empty()) parts.pop_back();
            return;
        }
        parts.push_back(name);
    };
    for (size_t i = rootLength; i < absolute.size(); ++i) {
        if (isSeparator(absolute[i])) {
            take(part);
            part.clear();
        } else {
            part += absolute[i];
        }
    }
    if (!endsInSeparator && part != u"." && part != u"..") {
        while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
    }
    take(part);
    std::u16string result = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += u'\\';
        result += parts[i];
    }
    if (endsInSeparator && !parts.empty()) result += u'\\';
    return result;
}

}  // namespace

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    if (DWORD error = enterCall("GetFullPathNameW")) return failWith(error, 0u);
    std::u16string given(path);
    if (given.empty()) return failWith(ERROR_INVALID_NAME, 0u);
    std::u16string full = isLiteralPath(given) ? given : resolved(given);
    if (full.size() >= LONGEST_LITERAL_PATH) return failWith(ERROR_FILENAME_EXCED_RANGE, 0u);
    if (size <= full.size()) return static_cast<DWORD>(full.size() + 1);
    full.copy(buffer, full.size());
    buffer[full.size()] = 0;
    if (filePart != nullptr) *filePart = buffer + full.rfind(u'\\') + 1;
    return static_cast<DWORD>(full.size());
}
