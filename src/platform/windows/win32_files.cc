// Dumps, the log and the scratch copy of an encrypted file.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/windows/win32_file_system.h"

namespace platform {

bool markForRemoval(HANDLE handle) {
    FILE_DISPOSITION_INFO removal = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &removal, sizeof removal) != 0;
}

HandleFile::~HandleFile() {
    guard_.beginClosing();
    if (owned_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool HandleFile::removeWhileOpen() {
    if (!owned_ || !guard_.beginUse()) return false;
    bool marked = handle_ != INVALID_HANDLE_VALUE && markForRemoval(handle_);
    guard_.endUse();
    return marked;
}

Status HandleFile::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    DWORD done = 0;
    BOOL wrote = WriteFile(handle_, bytes, count, &done, nullptr);
    *written = done;
    return statusOf(wrote);
}

Status HandleFile::close() {
    if (!owned_ || handle_ == INVALID_HANDLE_VALUE) return Status::success();
    guard_.beginClosing();
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return statusOf(closed);
}

Status ReadHandleFile::read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    DWORD count = 0;
    BOOL done = ReadFile(handle_, buffer, wanted, &count, nullptr);
    *got = count;
    return statusOf(done);
}

Status ReadHandleFile::seekTo(uint64_t offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<int64_t>(offset);
    return statusOf(SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN));
}

namespace {

Status openForReading(const char* path, DWORD share, std::unique_ptr<ReadableFile>* out) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new ReadHandleFile(file));
    return Status::success();
}

// `attributes` go with the open: CREATE_ALWAYS over a hidden or system file must name them.
Status create(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
              std::unique_ptr<WritableFile>* out) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    HANDLE file = CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                              FILE_FLAG_BACKUP_SEMANTICS | attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new HandleFile(file));
    return Status::success();
}

// Where a path does not convert, the status is the conversion's (ERROR_NO_UNICODE_TRANSLATION).
Status pathsOf(const char* first, const char* second, SystemPath* firstWide,
               SystemPath* secondWide) {
    if (!firstWide->set(first) || !secondWide->set(second)) return lastErrorStatus();
    return Status::success();
}

// A scratch name takes this much of its (ASCII) prefix, then a number up to this one.
constexpr size_t SCRATCH_PREFIX_CHARACTERS = 3;
constexpr unsigned LAST_SCRATCH_NUMBER = 0xFFFF;

}  // namespace

// Others may go on with the old dump meanwhile: a sync client that holds it open for writing
// or removal must not keep the backup from reading it.
Status Win32FileSystem::openDump(const char* path, std::unique_ptr<ReadableFile>* out) {
    return openForReading(path, SHARE_ALL, out);
}

// The only sharing a remover needs: this program may remove the file while it holds it.
Status Win32FileSystem::openNewDumpUnshared(const char* path, std::unique_ptr<ReadableFile>* out) {
    return openForReading(path, FILE_SHARE_DELETE, out);
}

// Shared with nobody, so that another run can tell a live one; DELETE access lets an interrupt
// mark it for removal through this handle (its path cannot be removed while it is held).
Status Win32FileSystem::createExclusively(const char* path, std::unique_ptr<WritableFile>* out) {
    return create(path, GENERIC_WRITE | DELETE, 0, CREATE_NEW, 0, out);
}

// A log of an earlier run that someone made hidden or system is emptied all the same: the
// open names its bits, as Windows requires.
Status Win32FileSystem::createLog(const char* path, std::unique_ptr<WritableFile>* out) {
    uint32_t existing = 0;
    DWORD kept = attributesOf(path, &existing).ok()
                     ? existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
                     : 0;
    return create(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, kept, out);
}

// Replacing keeps the old file's permissions; a first file, or one that cannot be replaced so,
// is moved.
Status Win32FileSystem::replaceFile(const char* path, const char* newPath) {
    SystemPath wide;
    SystemPath newWide;
    Status converted = pathsOf(path, newPath, &wide, &newWide);
    if (!converted.ok()) return converted;
    if (ReplaceFileW(wide.c_str(), newWide.c_str(), nullptr, 0, nullptr, nullptr)) {
        return Status::success();
    }
    return statusOf(MoveFileExW(newWide.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING));
}

Status Win32FileSystem::removeFile(const char* path) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    return statusOf(DeleteFileW(wide.c_str()));
}

// A dump keeps the permissions Windows gives it: a new one inherits the directory's.
void Win32FileSystem::giveDumpItsAccess(WritableFile&, const char*, const ReaderBound&) {}
void Win32FileSystem::giveCopyItsAccess(WritableFile&, ReadableFile&, const ReaderBound&) {}
void Win32FileSystem::narrowFileAccess(WritableFile&, const ReaderBound&) {}

// The scratch name is made as the system's temporary names are: up to three characters of the
// prefix, the first free number in hexadecimal, ".TMP". It is made here, by creating the file
// through the long-path form, because GetTempFileNameW takes no directory of more than
// MAX_PATH - 14 units. The core gets back its own form of the directory with the new name.
Status Win32FileSystem::makeScratchName(const char* directory, const char* prefix,
                                        std::string* out) {
    size_t length = strlen(directory);
    char last = length > 0 ? directory[length - 1] : '\\';
    std::string path(directory, length);
    if (last != '\\' && last != '/' && last != ':') path += '\\';
    path.append(prefix, strnlen(prefix, SCRATCH_PREFIX_CHARACTERS));
    size_t nameStart = path.size();
    SystemPath wide;
    for (unsigned number = 1; number <= LAST_SCRATCH_NUMBER; ++number) {
        char digits[16];
        snprintf(digits, sizeof digits, "%X.TMP", number);
        path.resize(nameStart);
        path += digits;
        if (!wide.set(path.c_str())) return lastErrorStatus();
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            *out = path;
            return Status::success();
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return lastErrorStatus();
    }
    return lastErrorStatus();
}

Status Win32FileSystem::copyFile(const char* from, const char* to) {
    SystemPath wideFrom;
    SystemPath wideTo;
    Status converted = pathsOf(from, to, &wideFrom, &wideTo);
    if (!converted.ok()) return converted;
    return statusOf(CopyFileW(wideFrom.c_str(), wideTo.c_str(), FALSE));
}

Status Win32FileSystem::decrypt(const char* path) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    return statusOf(DecryptFileW(wide.c_str(), 0));
}

}  // namespace platform
