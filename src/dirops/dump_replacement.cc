#include "dirops/dump_replacement.h"

#include <string.h>

#include "common/error_codes.h"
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

// Opens the new dump's name shutting every other open out, as a backup holds the new dump it is
// writing, yet letting this program remove the file while it holds it.
HANDLE openUnshared(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A leftover new dump: empty (the backup died before its first write) or a dump's beginning.
bool holdsLeftoverNewDump(HANDLE file) {
    char head[DUMP_SIGNATURE_LENGTH];
    DWORD bytesRead = 0;
    if (!ReadFile(file, head, DUMP_SIGNATURE_LENGTH, &bytesRead, nullptr)) return false;
    return bytesRead == 0 || (bytesRead == DUMP_SIGNATURE_LENGTH &&
                              memcmp(head, DUMP_SIGNATURE, DUMP_SIGNATURE_LENGTH) == 0);
}

// A read-only dump is the program's own file all the same: its read-only state is lifted for
// the replacement or the removal (which Windows refuses on a read-only file) and put back on
// whatever then stands under its name.
class ReadOnlyLift {
public:
    explicit ReadOnlyLift(const char* path) : path_(path), attributes_(GetFileAttributesA(path)) {
        lifted_ = attributes_ != INVALID_FILE_ATTRIBUTES &&
                  (attributes_ & FILE_ATTRIBUTE_READONLY) != 0 &&
                  SetFileAttributesA(path, settable(attributes_ & ~FILE_ATTRIBUTE_READONLY));
    }
    void putBack() {
        if (lifted_) SetFileAttributesA(path_, settable(attributes_));
        lifted_ = false;
    }

private:
    const char* path_;
    DWORD attributes_;
    bool lifted_;
};

// Unshared for as long as the backup writes it: another run that finds it so knows that it is
// not a leftover.
HANDLE createExclusively(const char* path) {
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
}

}  // namespace

int32_t removeLeftoverNewDump(const char* newDumpPath) {
    HANDLE file = openUnshared(newDumpPath);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return 0;
        return error == ERROR_SHARING_VIOLATION ? DIR_NEW_DUMP_IN_USE : DIR_DUMP_NOT_OPENED;
    }
    if (!holdsLeftoverNewDump(file)) {
        CloseHandle(file);
        return DIR_DUMP_NOT_OPENED;
    }
    // Removed while it is held, so that no backup can have begun writing it in between.
    bool removed = DeleteFileA(newDumpPath) != 0;
    CloseHandle(file);
    return removed ? 0 : DIR_DUMP_NOT_WRITTEN;
}

int32_t createNewDump(const char* newDumpPath, HANDLE* file) {
    *file = createExclusively(newDumpPath);
    if (*file != INVALID_HANDLE_VALUE) return 0;
    if (GetLastError() == ERROR_SHARING_VIOLATION) return DIR_NEW_DUMP_IN_USE;
    // Nothing under the name: the directory refuses a new file.
    if (GetFileAttributesA(newDumpPath) == INVALID_FILE_ATTRIBUTES) return DIR_DUMP_NOT_WRITTEN;
    // Removing the leftover and creating the name anew, rather than truncating it in place,
    // never writes through a link that stands under that name.
    int32_t removed = removeLeftoverNewDump(newDumpPath);
    if (removed != 0) return removed;
    *file = createExclusively(newDumpPath);
    if (*file != INVALID_HANDLE_VALUE) return 0;
    return GetLastError() == ERROR_SHARING_VIOLATION ? DIR_NEW_DUMP_IN_USE : DIR_DUMP_NOT_WRITTEN;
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

bool previousDumpMayBeReplaced(const char* path) {
    HANDLE file = openDumpForReading(path);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    char head[DUMP_SIGNATURE_LENGTH];
    DWORD bytesRead = 0;
    bool read = ReadFile(file, head, DUMP_SIGNATURE_LENGTH, &bytesRead, nullptr) != 0;
    CloseHandle(file);
    return read && memcmp(head, DUMP_SIGNATURE, bytesRead) == 0;
}

bool copyDump(const char* dumpPath, const char* copyPath, const platform::ReaderBound& readers,
              PendingFile& unfinished) {
    HANDLE from = openDumpForReading(dumpPath);
    if (from == INVALID_HANDLE_VALUE) return false;
    if (GetFileAttributesA(copyPath) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(copyPath)) {
        CloseHandle(from);
        return false;
    }
    HANDLE to = createExclusively(copyPath);
    if (to == INVALID_HANDLE_VALUE) {
        CloseHandle(from);
        return false;
    }
    unfinished.arm(copyPath);
    uint8_t buffer[16384];
    bool copied = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr)) copied = false;
        if (!copied || got == 0) break;
        DWORD written = 0;
        if (!WriteFile(to, buffer, got, &written, nullptr) || written != got) {
            copied = false;
            break;
        }
    }
    if (copied) platform::giveCopyItsAccess(to, from, readers);
    copied = CloseHandle(to) != 0 && copied;
    CloseHandle(from);
    if (!copied) DeleteFileA(copyPath);
    unfinished.disarm();
    return copied;
}

bool deleteDump(const char* dumpPath) {
    ReadOnlyLift lift(dumpPath);
    if (DeleteFileA(dumpPath)) return true;
    lift.putBack();
    return false;
}

void discardNewDump(const char* newDumpPath) { DeleteFileA(newDumpPath); }
