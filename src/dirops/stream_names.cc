#include "dirops/stream_names.h"

#include "dump/stream_header.h"

bool StreamNames::add(const WCHAR* name, int32_t units) {
    if (units <= 0) return true;
    if (used + 1 + units > STREAM_NAMES_UNITS) {
        full = true;
        return false;
    }
    store[used++] = static_cast<WCHAR>(units);
    for (int32_t i = 0; i < units; ++i) store[used++] = name[i];
    return true;
}

bool StreamNames::next(int32_t* at, const WCHAR** name, int32_t* units) const {
    if (*at >= used) return false;
    *units = store[*at];
    *name = store + *at + 1;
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

namespace {

// Reads exactly `count` bytes of the current stream part; false when the interface gives less.
bool readPart(HANDLE file, uint8_t* buffer, DWORD count, LPVOID* context) {
    DWORD got = 0;
    return BackupRead(file, buffer, count, &got, FALSE, FALSE, context) && got == count;
}

}  // namespace

bool StreamNames::readFrom(HANDLE file, uint8_t* buffer, uint32_t bufferSize) {
    clear();
    LPVOID context = nullptr;
    bool complete = true;
    for (;;) {
        StreamHeader header;
        DWORD got = 0;
        if (!BackupRead(file, reinterpret_cast<BYTE*>(&header), STREAM_HEADER_SIZE, &got, FALSE,
                        FALSE, &context)) {
            complete = false;
            break;
        }
        if (got < STREAM_HEADER_SIZE) break;
        DWORD nameBytes = header.dwStreamNameSize;
        if (nameBytes > bufferSize || !readPart(file, buffer, nameBytes, &context)) {
            complete = false;
            break;
        }
        if (header.dwStreamId == BACKUP_ALTERNATE_DATA && nameBytes >= 2) {
            add(reinterpret_cast<const WCHAR*>(buffer), static_cast<int32_t>(nameBytes / 2));
        }
        DWORD seekedLow = 0, seekedHigh = 0;
        BackupSeek(file, header.sizeLow, header.sizeHigh, &seekedLow, &seekedHigh, &context);
    }
    if (context != nullptr) {
        DWORD got = 0;
        BackupRead(file, buffer, 0, &got, TRUE, FALSE, &context);
    }
    return complete;
}
