#include "common/directory_filter.h"

#include <string.h>

#include "platform/name_match.h"
#include "platform/stream_rules.h"

namespace {

constexpr const char REPOSITORY_DIRECTORY[] = ".git";

bool matches(const char* name, const char* pattern, int32_t patternLength) {
    return platform::nameMatchesPattern(name, static_cast<int32_t>(strlen(name)), pattern,
                                        patternLength, platform::NAMES_IGNORE_CASE);
}

}  // namespace

bool DirectoryFilter::hasPatterns() const {
    return chosen_ != nullptr && chosen_->countOf(PatternKind::ExcludeDirectory) != 0;
}

bool DirectoryFilter::matchesPattern(const char* name) const {
    if (chosen_ == nullptr) return false;
    for (int32_t i = 0; i < chosen_->count; ++i) {
        const NamePattern& pattern = chosen_->items[i];
        if (pattern.kind != PatternKind::ExcludeDirectory) continue;
        if (matches(name, pattern.text, pattern.length)) return true;
    }
    return false;
}

DirectoryLeftOut DirectoryFilter::leavesOut(const char* name) const {
    if (matchesPattern(name)) return DirectoryLeftOut::ByPattern;
    if (matches(name, REPOSITORY_DIRECTORY, sizeof REPOSITORY_DIRECTORY - 1)) {
        return DirectoryLeftOut::AsRepository;
    }
    return DirectoryLeftOut::No;
}
