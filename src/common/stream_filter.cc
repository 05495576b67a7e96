#include "common/stream_filter.h"

#include "platform/name_conversion.h"
#include "platform/name_match.h"
#include "platform/stream_rules.h"

namespace {

constexpr int32_t PREFIX_LENGTH = sizeof platform::KNOWN_NAME_PREFIX - 1;
// ":NAME:$DATA" around the name users know.
constexpr int32_t NAME_PREFIX_UNITS = 1;
constexpr int32_t NAME_SUFFIX_UNITS = 6;
// The longest name users know: 255 characters of up to three bytes (NTFS), or 255 bytes.
constexpr int32_t KNOWN_NAME_BYTES = 255 * 3;

// A pattern "user.NAME" stands for NAME on Linux, where that is the stream's attribute.
bool hasKnownPrefix(const char* text, int32_t length) {
    if (PREFIX_LENGTH == 0 || length < PREFIX_LENGTH) return false;
    for (int32_t i = 0; i < PREFIX_LENGTH; ++i) {
        if (text[i] != platform::KNOWN_NAME_PREFIX[i]) return false;
    }
    return true;
}

bool isUnit(char16_t unit, char c) { return unit == static_cast<char16_t>(c); }

// Whether `name` has the form ":NAME:$DATA" with a NAME of at least one unit ($DATA in any case).
bool isNamedDataStream(const char16_t* name, int32_t units) {
    if (units <= NAME_PREFIX_UNITS + NAME_SUFFIX_UNITS || !isUnit(name[0], ':')) return false;
    const char suffix[] = ":$DATA";
    const char16_t* tail = name + units - NAME_SUFFIX_UNITS;
    for (int32_t i = 0; i < NAME_SUFFIX_UNITS; ++i) {
        char16_t unit = tail[i];
        if (unit >= 'a' && unit <= 'z') unit = static_cast<char16_t>(unit - 'a' + 'A');
        if (!isUnit(unit, suffix[i])) return false;
    }
    return true;
}

}  // namespace

void StreamFilter::choose(const NamePatterns& patterns) {
    clear();
    for (int32_t i = 0; i < patterns.count; ++i) {
        const NamePattern& pattern = patterns.items[i];
        if (pattern.kind == PatternKind::ExcludeDirectory) continue;
        add(pattern.kind, pattern.text, pattern.length);
    }
}

bool StreamFilter::add(PatternKind kind, const char* text, int32_t length) {
    if (kind == PatternKind::ExcludeDirectory || length <= 0 || length > MAX_PATTERN_BYTES ||
        count_ == MAX_NAME_PATTERNS) {
        return false;
    }
    // The pattern is kept as the command line gave it, so that the dump records it so; the
    // prefix is dropped where it is matched.
    items_[count_++] = Stored{kind, used_, length};
    for (int32_t i = 0; i < length; ++i) store_[used_++] = text[i];
    return true;
}

bool StreamFilter::matchesAny(PatternKind kind, const char* name, int32_t length,
                              bool* anyOfKind) const {
    *anyOfKind = false;
    for (int32_t i = 0; i < count_; ++i) {
        if (items_[i].kind != kind) continue;
        *anyOfKind = true;
        const char* text = textOf(i);
        int32_t textLength = items_[i].length;
        if (hasKnownPrefix(text, textLength)) {
            text += PREFIX_LENGTH;
            textLength -= PREFIX_LENGTH;
        }
        if (platform::nameMatchesPattern(name, length, text, textLength,
                                         platform::NAMES_IGNORE_CASE)) {
            return true;
        }
    }
    return false;
}

bool StreamFilter::takesName(const char* name, int32_t length) const {
    if (count_ == 0) return true;
    bool anyInclude = false, anyExclude = false;
    bool included = matchesAny(PatternKind::IncludeStream, name, length, &anyInclude);
    if (anyInclude && !included) return false;
    return !matchesAny(PatternKind::ExcludeStream, name, length, &anyExclude);
}

bool StreamFilter::takesStream(const char16_t* name, int32_t units) const {
    if (count_ == 0 || !isNamedDataStream(name, units)) return true;
    char bytes[KNOWN_NAME_BYTES + 1];
    int32_t inner = units - NAME_PREFIX_UNITS - NAME_SUFFIX_UNITS;
    int32_t length = platform::narrowUnits(name + NAME_PREFIX_UNITS, inner, bytes,
                                           static_cast<int32_t>(sizeof bytes));
    // A name too long for any volume is no stream a user could have named: it stays as it is.
    if (length <= 0) return true;
    return takesName(bytes, length);
}
