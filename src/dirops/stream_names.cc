#include "dirops/stream_names.h"

#include "common/name_case.h"
#include "platform/stream_rules.h"

bool StreamNames::add(const char16_t* name, int32_t units) {
    if (units <= 0) return true;
    if (used_ + 1 + units > STREAM_NAMES_UNITS) {
        full_ = true;
        return false;
    }
    store_[used_++] = static_cast<char16_t>(units);
    for (int32_t i = 0; i < units; ++i) store_[used_++] = name[i];
    return true;
}

bool StreamNames::next(int32_t* at, const char16_t** name, int32_t* units) const {
    if (*at >= used_) return false;
    *units = store_[*at];
    *name = store_ + *at + 1;
    *at += 1 + *units;
    return true;
}

bool StreamNames::contains(const char16_t* name, int32_t units, bool withoutCase) const {
    const char16_t* stored = nullptr;
    int32_t storedUnits = 0;
    for (int32_t at = 0; next(&at, &stored, &storedUnits);) {
        if (storedUnits != units) continue;
        if (withoutCase) {
            if (sameUnitsWithoutCase(stored, storedUnits, name, units)) return true;
            continue;
        }
        int32_t i = 0;
        while (i < units && stored[i] == name[i]) ++i;
        if (i == units) return true;
    }
    return false;
}

// The main data "::$DATA" has no name between its colons; a replacement's scratch streams are
// this program's own.
void StreamNames::takeListed(void* context, const char16_t* name, int32_t units) {
    if (units <= 1 || name[1] == ':' || platform::isLeftScratchStream(name, units)) return;
    static_cast<StreamNames*>(context)->add(name, units);
}

bool StreamNames::readFrom(platform::FileSystem& files, const char* path,
                           const platform::EntryFacts* known) {
    clear();
    platform::Status listed = files.listStreams(path, known, &StreamNames::takeListed, this);
    return listed.ok() || !listed.isMissing();
}
