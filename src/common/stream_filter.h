// Which named data streams a run takes: with no /I: pattern every stream, else those whose name
// matches one of them; then none whose name matches an /X: pattern. A name is matched as users
// know it: "Zone.Identifier" for ":Zone.Identifier:$DATA", on Linux the attribute's name
// without "user." (a leading "user." of a pattern is dropped there). The patterns are copied in,
// so a filter read from a dump outlives the text it was read from.
#pragma once

#include <stdint.h>

#include "common/name_patterns.h"

class StreamFilter {
public:
    // The /I: and /X: patterns of `patterns`, in their order; /XD: patterns are not for streams.
    void choose(const NamePatterns& patterns);
    // One more pattern of `kind` (IncludeStream or ExcludeStream); false when it is empty, too
    // long, or one too many.
    bool add(PatternKind kind, const char* text, int32_t length);
    void clear() {
        count_ = 0;
        used_ = 0;
    }

    // Whether any pattern applies.
    bool active() const { return count_ != 0; }
    // Whether the stream named ":NAME:$DATA" (`units` UTF-16 units) is taken. Only named data
    // streams are filtered: a name of any other form is always taken.
    bool takesStream(const char16_t* name, int32_t units) const;
    // Whether the stream NAME (its `length` bytes, as users know it) is taken.
    bool takesName(const char* name, int32_t length) const;

    // The patterns in order, for the dump to record.
    int32_t patternCount() const { return count_; }
    PatternKind kindOf(int32_t index) const { return items_[index].kind; }
    const char* textOf(int32_t index) const { return store_ + items_[index].offset; }
    int32_t lengthOf(int32_t index) const { return items_[index].length; }

private:
    struct Stored {
        PatternKind kind;
        int32_t offset;
        int32_t length;
    };
    bool matchesAny(PatternKind kind, const char* name, int32_t length, bool* anyOfKind) const;

    Stored items_[MAX_NAME_PATTERNS] = {};
    int32_t count_ = 0;
    char store_[MAX_NAME_PATTERNS * MAX_PATTERN_BYTES] = {};
    int32_t used_ = 0;
};
