#include "dirops/dump_replacement.h"

#include <string.h>

#include "dump/dump_format.h"

bool beginsWithSignature(HANDLE file) {
    char head[DUMP_SIGNATURE_LENGTH];
    DWORD bytesRead = 0;
    if (!ReadFile(file, head, DUMP_SIGNATURE_LENGTH, &bytesRead, nullptr)) return false;
    return bytesRead == DUMP_SIGNATURE_LENGTH &&
           memcmp(head, DUMP_SIGNATURE, DUMP_SIGNATURE_LENGTH) == 0;
}

bool existingDumpMayBeReplaced(const char* dumpPath) {
    HANDLE file = CreateFileA(dumpPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool isDump = beginsWithSignature(file);
    CloseHandle(file);
    return isDump;
}

namespace {

// A leftover new dump: empty (the backup died before its first write) or a dump's beginning.
bool isLeftoverNewDump(const char* newDumpPath) {
    HANDLE file = CreateFileA(newDumpPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char head[DUMP_SIGNATURE_LENGTH];
    DWORD bytesRead = 0;
    bool readOk = ReadFile(file, head, DUMP_SIGNATURE_LENGTH, &bytesRead, nullptr) != 0;
    CloseHandle(file);
    if (!readOk) return false;
    return bytesRead == 0 || (bytesRead == DUMP_SIGNATURE_LENGTH &&
                              memcmp(head, DUMP_SIGNATURE, DUMP_SIGNATURE_LENGTH) == 0);
}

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
    if (MoveFileExA(newDumpPath, dumpPath, MOVEFILE_REPLACE_EXISTING)) return true;
    discardNewDump(newDumpPath);
    return false;
}

void discardNewDump(const char* newDumpPath) { DeleteFileA(newDumpPath); }
