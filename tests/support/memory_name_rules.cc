#include "support/memory_name_rules.h"

#include <cstring>

namespace test {

namespace {

struct CodePair {
    uint32_t onLinux;  // errno
    uint32_t onWindows;
};

// Indexed by SystemCode. Linux reports a missing directory on the way as ENOENT too.
constexpr CodePair kCodes[] = {
    {2, 2},     // NotFound: ENOENT, ERROR_FILE_NOT_FOUND
    {2, 3},     // PathNotFound: ENOENT, ERROR_PATH_NOT_FOUND
    {17, 80},   // Exists: EEXIST, ERROR_FILE_EXISTS
    {13, 5},    // Denied: EACCES, ERROR_ACCESS_DENIED
    {11, 32},   // Sharing: EWOULDBLOCK (a lock held), ERROR_SHARING_VIOLATION
    {7, 223},   // TooLarge: E2BIG, ERROR_FILE_TOO_LARGE
    {22, 123},  // InvalidName: EINVAL, ERROR_INVALID_NAME
    {36, 206},  // NameTooLong: ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE
    {9, 6},     // BadHandle: EBADF, ERROR_INVALID_HANDLE
    {61, 38},   // EndOfListing: ENODATA, ERROR_HANDLE_EOF
};

bool isSeparator(NameRules rules, char c) {
    return c == '/' || (rules == NameRules::Windows && c == '\\');
}

char foldedByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char16_t foldedUnit(char16_t u) {
    return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 32) : u;
}

// The names of `path` as they stand, "." and ".." included.
std::vector<std::string> rawNames(NameRules rules, const char* path) {
    std::vector<std::string> names;
    std::string current;
    for (const char* p = path; *p != '\0'; ++p) {
        if (!isSeparator(rules, *p)) {
            current += *p;
        } else if (!current.empty()) {
            names.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) names.push_back(current);
    return names;
}

void appendUtf16(uint32_t codePoint, std::u16string* out) {
    if (codePoint < 0x10000) {
        *out += static_cast<char16_t>(codePoint);
        return;
    }
    codePoint -= 0x10000;
    *out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    *out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

// The length of the UTF-8 sequence a lead byte starts (1 for anything malformed).
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

uint32_t systemCodeOf(NameRules rules, SystemCode code) {
    const CodePair& pair = kCodes[static_cast<int>(code)];
    return rules == NameRules::Linux ? pair.onLinux : pair.onWindows;
}

std::vector<std::string> pathNames(NameRules rules, const char* path) {
    std::vector<std::string> names;
    for (std::string& name : rawNames(rules, path)) {
        if (name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(std::move(name));
    }
    return names;
}

bool endsInEveryEntry(NameRules rules, const char* path) {
    std::vector<std::string> names = rawNames(rules, path);
    size_t length = std::strlen(path);
    return !names.empty() && names.back() == "*" && !isSeparator(rules, path[length - 1]);
}

bool sameName(NameRules rules, const std::string& a, const std::string& b) {
    if (rules == NameRules::Linux) return a == b;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldedByte(a[i]) != foldedByte(b[i])) return false;
    }
    return true;
}

bool sameStreamName(NameRules rules, const std::u16string& a, const char16_t* b, int32_t units) {
    if (units < 0 || a.size() != static_cast<size_t>(units)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        bool same = rules == NameRules::Linux ? a[i] == b[i] : foldedUnit(a[i]) == foldedUnit(b[i]);
        if (!same) return false;
    }
    return true;
}

bool isValidStreamName(NameRules rules, const char16_t* name, int32_t units) {
    static const char16_t kSuffix[] = u":$DATA";
    const int32_t suffixUnits = 6;
    if (name == nullptr || units < 2 + suffixUnits || name[0] != u':') return false;
    for (int32_t i = 0; i < suffixUnits; ++i) {
        if (foldedUnit(name[units - suffixUnits + i]) != kSuffix[i]) {
            return false;
        }
    }
    for (int32_t i = 1; i < units - suffixUnits; ++i) {
        char16_t u = name[i];
        if (u == 0) return false;
        if (rules == NameRules::Windows && (u == u':' || u == u'\\' || u == u'/')) return false;
    }
    return true;
}

char separatorOf(NameRules rules) { return rules == NameRules::Linux ? '/' : '\\'; }

std::u16string streamName(const std::string& utf8Name) {
    std::u16string out = u":";
    for (size_t i = 0; i < utf8Name.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8Name[i]);
        int length = sequenceLength(lead);
        if (length == 1 || i + length > utf8Name.size()) {
            appendUtf16(lead, &out);
            ++i;
            continue;
        }
        uint32_t codePoint = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8Name[i + k]) & 0x3F);
        }
        appendUtf16(codePoint, &out);
        i += length;
    }
    return out + u":$DATA";
}

}  // namespace test
