#include "dirops/stream_names.h"


bool StreamNames::add(const WCHAR* name, int32_t units) {
    if (units <= 0) return true;
    if (used_ + 1 + units > STREAM_NAMES_UNITS) {
        full_ = true;
        return false;
    }
    store_[used_++] = static_cast<WCHAR>(units);
    for (int32_t i = 0; i < units; ++i) store_[used_++] = name[i];
    return true;
}

bool StreamNames::next(int32_t* at, const WCHAR** name, int32_t* units) const {
    if (*at >= used_) return false;
    *units = store_[*at];
    *name = store_ + *at + 1;
    *at += 1 + *units;
    return true;
}

bool StreamNames::contains(const WCHAR* name, int32_t units) const {
    const WCHAR* stored = nullptr;
    int32_t storedUnits = 0;
    for (int32_t at = 0; next(&at, &stored, &storedUnits);) {
        if (storedUnits != units) continue;
        int32_t i = 0;
        while (i < units && stored[i] == name[i]) ++i;
        if (i == units) return true;
    }
    return false;
}

bool StreamNames::readFrom(const WCHAR* path) {
    clear();
    WIN32_FIND_STREAM_DATA found;
    HANDLE search = FindFirstStreamW(path, FindStreamInfoStandard, &found, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    do {
        int32_t units = 0;
        while (found.cStreamName[units] != 0) ++units;
        // The main data "::$DATA" has no name between its colons.
        if (units > 1 && found.cStreamName[1] != ':') add(found.cStreamName, units);
    } while (FindNextStreamW(search, &found));
    FindClose(search);
    return true;
}
