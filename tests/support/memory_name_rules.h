// How the in-memory file system reads names: Linux's (case-sensitive, '/' alone separates) or
// Windows's (letters compare without case, '\' and '/' both separate), the stream names each
// accepts, and the system codes each gives with a failure.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace test {

enum class NameRules { Linux, Windows };

// The attribute bits the fake gives and keeps (the values of the dump's attribute word).
constexpr uint32_t kReadOnlyAttribute = 0x1;
constexpr uint32_t kHiddenAttribute = 0x2;
constexpr uint32_t kSystemAttribute = 0x4;
constexpr uint32_t kDirectoryAttribute = 0x10;
constexpr uint32_t kArchiveAttribute = 0x20;
constexpr uint32_t kNormalAttribute = 0x80;
constexpr uint32_t kReparsePointAttribute = 0x400;
constexpr uint32_t kEncryptedAttribute = 0x4000;

// The system's own code that goes with a failure: errno values under Linux rules, Win32 error
// codes under Windows rules, as each backend reports them.
enum class SystemCode {
    NotFound,
    PathNotFound,
    Exists,
    Denied,
    Sharing,
    TooLarge,
    InvalidName,
    NameTooLong,
    BadHandle,
    EndOfListing
};
uint32_t systemCodeOf(NameRules rules, SystemCode code);

// A path cut into its names, "." left out and ".." taking back the name before it. Relative
// and absolute paths both start at the fake's root.
std::vector<std::string> pathNames(NameRules rules, const char* path);
// Whether the path's last name is "*" (a search of every entry of the directory before it).
bool endsInEveryEntry(NameRules rules, const char* path);

bool sameName(NameRules rules, const std::string& a, const std::string& b);
bool sameStreamName(NameRules rules, const std::u16string& a, const char16_t* b, int32_t units);
// ":NAME:$DATA" with a NAME that is not empty ("$DATA" in any case); under Windows rules NAME
// holds none of ':', '\' and '/'.
bool isValidStreamName(NameRules rules, const char16_t* name, int32_t units);

char separatorOf(NameRules rules);

// ":NAME:$DATA" in UTF-16 for a NAME in UTF-8, as a test names a stream.
std::u16string streamName(const std::string& utf8Name);

}  // namespace test
