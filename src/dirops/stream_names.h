// The names of named data streams (":NAME:$DATA", in UTF-16) kept in a fixed buffer: those a
// record of a dump holds, or those a file has. A verify compares the two.
#pragma once

#include <stdint.h>

#include "platform/file_system.h"

constexpr int32_t STREAM_NAMES_UNITS = 8192;

class StreamNames {
public:
    void clear() {
        used_ = 0;
        full_ = false;
    }
    // Adds a name; false (and full() true from then on) when it does not fit.
    bool add(const char16_t* name, int32_t units);
    // `withoutCase`: names equal without case count as the same name.
    bool contains(const char16_t* name, int32_t units, bool withoutCase = false) const;
    // Some names did not fit: the set is not all of them.
    bool isFull() const { return full_; }

    // Each name in turn: `at` starts at 0 and is moved on; false after the last one.
    bool next(int32_t* at, const char16_t** name, int32_t* units) const;

    // Replaces the set by the names of the named data streams of the entry at `path`, listed
    // without reading their values; empty when it has none or cannot be listed. False when the
    // entry does not exist.
    // `known`: facts of the entry a listing has just given, or null.
    bool readFrom(platform::FileSystem& files, const char* path,
                  const platform::EntryFacts* known = nullptr);

private:
    static void takeListed(void* context, const char16_t* name, int32_t units);

    // Each name is its length in units, then its units.
    char16_t store_[STREAM_NAMES_UNITS];
    int32_t used_ = 0;
    bool full_ = false;
};
