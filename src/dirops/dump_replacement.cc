#include "dirops/dump_replacement.h"

#include <string.h>

#include "dirops/settable_attributes.h"
#include "dump/dump_format.h"

HANDLE openDumpForReading(const char* dumpPath) {
    return CreateFileA(dumpPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool beginsWithSignature(HANDLE file) {
    char head[DUMP_SIGNATURE_LENGTH];
    DWORD bytesRead = 0;
    if (!ReadFile(file, head, DUMP_SIGNATURE_LENGTH, &bytesRead, nullptr)) return false;
    return bytesRead == DUMP_SIGNATURE_LENGTH &&
           memcmp(head, DUMP_SIGNATURE, DUMP_SIGNATURE_LENGTH) == 0;
}

bool existingDumpMayBeReplaced(const char* dumpPath) {
    HANDLE file = openDumpForReading(dumpPath);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool isDump = beginsWithSignature(file);
    CloseHandle(file);
    return isDump;
}

namespace {

// A leftover new dump: empty (the backup died before its first write) or a dump's beginning.
bool isLeftoverNewDump(const char* newDumpPath) {
    HANDLE file = openDumpForReading(newDumpPath);
    if (file == INVALID_HANDLE_VALUE) return false;
    char head[DUMP_SIGNATURE_LENGTH];
    DWORD bytesRead = 0;
    bool readOk = ReadFile(file, head, DUMP_SIGNATURE_LENGTH, &bytesRead, nullptr) != 0;
    CloseHandle(file);
    if (!readOk) return false;
    return bytesRead == 0 || (bytesRead == DUMP_SIGNATURE_LENGTH &&
                              memcmp(head, DUMP_SIGNATURE, DUMP_SIGNATURE_LENGTH) == 0);
}

// A read-only dump is the program's own file all the same: its read-only state is lifted for
// the replacement or the removal (which Windows refuses on a read-only file) and put back on
// whatever then stands under its name.
class ReadOnlyLift {
public:
    explicit ReadOnlyLift(const char* path) : path(path), attributes(GetFileAttributesA(path)) {
        lifted = attributes != INVALID_FILE_ATTRIBUTES &&
                 (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                 SetFileAttributesA(path, settable(attributes & ~FILE_ATTRIBUTE_READONLY));
    }
    void putBack() {
        if (lifted) SetFileAttributesA(path, settable(attributes));
        lifted = false;
    }

private:
    const char* path;
    DWORD attributes;
    bool lifted;
};

HANDLE createExclusively(const char* path) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
}

}  // namespace

HANDLE createNewDump(const char* newDumpPath) {
    HANDLE file = createExclusively(newDumpPath);
    if (file != INVALID_HANDLE_VALUE) return file;
    // Removing the leftover and creating the name anew, rather than truncating it in place,
    // never writes through a link that stands under that name.
    if (!isLeftoverNewDump(newDumpPath) || !DeleteFileA(newDumpPath)) return INVALID_HANDLE_VALUE;
    return createExclusively(newDumpPath);
}

bool commitNewDump(const char* newDumpPath, const char* dumpPath) {
    ReadOnlyLift lift(dumpPath);
    // Replacing keeps the old dump's permissions, which its owner chose (a dump holds the
    // values of the streams); a first dump, or one that cannot be replaced so, is moved.
    bool placed = ReplaceFileA(dumpPath, newDumpPath, nullptr, 0, nullptr, nullptr) ||
                  MoveFileExA(newDumpPath, dumpPath, MOVEFILE_REPLACE_EXISTING);
    lift.putBack();
    if (!placed) discardNewDump(newDumpPath);
    return placed;
}

bool deleteDump(const char* dumpPath) {
    ReadOnlyLift lift(dumpPath);
    if (DeleteFileA(dumpPath)) return true;
    lift.putBack();
    return false;
}

void discardNewDump(const char* newDumpPath) { DeleteFileA(newDumpPath); }
