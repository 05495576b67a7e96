// Names compared without case, as NTFS compares them: each UTF-16 unit is upper-cased on its
// own through a fixed table, with no locale and no normalisation, so that two names are equal
// without case exactly when their units are equal after upper-casing.
//
// NTFS keeps its own upcase table on each volume. Ours is a simple mapping of the Basic
// Multilingual Plane that agrees with it for the letters names mostly hold: ASCII, Latin-1,
// Latin Extended-A and Additional, Greek, Cyrillic, Armenian and the fullwidth Latin letters.
// Other letters (and surrogates, which NTFS never folds) compare as they stand, so two names
// that differ only in such a letter count as different here where NTFS may find them equal.
#pragma once

#include <stdint.h>

// The upper-case form of one UTF-16 unit (the unit itself when it has none in the table).
char16_t upcaseUnit(char16_t unit);

// Whether two names of UTF-16 units are equal without case.
bool sameUnitsWithoutCase(const char16_t* a, int32_t aUnits, const char16_t* b, int32_t bUnits);

// A 64-bit hash of a name's upper-cased units, never 0: names equal without case hash alike.
uint64_t foldedUnitsHash(const char16_t* name, int32_t units);
// The same hash for a name in UTF-8, read as the UTF-16 units it stands for. A byte that begins
// no well-formed sequence stands for a unit of its own that never folds, so a name in another
// code page folds its ASCII letters alone.
uint64_t foldedBytesHash(const uint8_t* name, int32_t length);
