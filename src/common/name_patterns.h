// The name patterns a run was given: /I:PAT and /X:PAT for stream names, /XD:PAT for directory
// names (--include=, --exclude=, --exclude-dir=), in command-line order. The command line fills
// the list and the run keeps it (RunContext::patterns()); the operations that apply them read it.
#pragma once

#include <stdint.h>

enum class PatternKind : uint8_t {
    IncludeStream,     // /I:PAT: a stream is taken only when its name matches one of these
    ExcludeStream,     // /X:PAT: a stream whose name matches is left out
    ExcludeDirectory,  // /XD:PAT: with /S, a directory whose name matches is left out
};

// At most this many patterns in all, each of at most this many bytes (and at least one).
constexpr int32_t MAX_NAME_PATTERNS = 32;
constexpr int32_t MAX_PATTERN_BYTES = 255;

struct NamePattern {
    PatternKind kind;
    int32_t length;    // 1 to MAX_PATTERN_BYTES
    const char* text;  // the pattern's bytes, NUL-terminated: the rest of its argument
};

struct NamePatterns {
    int32_t count = 0;
    NamePattern items[MAX_NAME_PATTERNS] = {};

    // Adds a pattern the command line has checked; false, adding nothing, when the list is full.
    bool add(PatternKind kind, const char* text, int32_t length) {
        if (count >= MAX_NAME_PATTERNS) return false;
        items[count++] = NamePattern{kind, length, text};
        return true;
    }
    // How many patterns of `kind` there are.
    int32_t countOf(PatternKind kind) const {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i) n += items[i].kind == kind ? 1 : 0;
        return n;
    }
};
