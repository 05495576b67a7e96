// What a run's name patterns choose: the streams it takes and the directories its walks leave
// out. One set serves the whole run, the workers of /MT included, which only read it.
#pragma once

#include "common/directory_filter.h"
#include "common/name_patterns.h"
#include "common/stream_filter.h"

struct RunFilters {
    StreamFilter streams;
    DirectoryFilter directories;

    // `patterns` must outlive the filters.
    void choose(const NamePatterns& patterns) {
        streams.choose(patterns);
        directories.choose(patterns);
    }

    // The filters of a run without patterns: every stream, no directory but .git left out.
    static const RunFilters& none() {
        static const RunFilters empty;
        return empty;
    }
};
