// Dumps, the log and the scratch copy of an encrypted file.
#include "platform/windows/win32_file_system.h"

namespace platform {

HandleFile::~HandleFile() {
    if (owned_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

Status HandleFile::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    DWORD done = 0;
    BOOL wrote = WriteFile(handle_, bytes, count, &done, nullptr);
    *written = done;
    return statusOf(wrote);
}

Status HandleFile::close() {
    if (!owned_ || handle_ == INVALID_HANDLE_VALUE) return Status::success();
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
    HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new ReadHandleFile(file));
    return Status::success();
}

Status create(const char* path, DWORD share, DWORD disposition,
              std::unique_ptr<WritableFile>* out) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, share, nullptr, disposition, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new HandleFile(file));
    return Status::success();
}

}  // namespace

Status Win32FileSystem::openDump(const char* path, std::unique_ptr<ReadableFile>* out) {
    return openForReading(path, FILE_SHARE_READ, out);
}

// The only sharing a remover needs: this program may remove the file while it holds it.
Status Win32FileSystem::openNewDumpUnshared(const char* path, std::unique_ptr<ReadableFile>* out) {
    return openForReading(path, FILE_SHARE_DELETE, out);
}

Status Win32FileSystem::createExclusively(const char* path, std::unique_ptr<WritableFile>* out) {
    return create(path, 0, CREATE_NEW, out);
}

Status Win32FileSystem::createLog(const char* path, std::unique_ptr<WritableFile>* out) {
    return create(path, FILE_SHARE_READ, CREATE_ALWAYS, out);
}

// Replacing keeps the old file's permissions; a first file, or one that cannot be replaced so,
// is moved.
Status Win32FileSystem::replaceFile(const char* path, const char* newPath) {
    if (ReplaceFileA(path, newPath, nullptr, 0, nullptr, nullptr)) return Status::success();
    return statusOf(MoveFileExA(newPath, path, MOVEFILE_REPLACE_EXISTING));
}

Status Win32FileSystem::removeFile(const char* path) { return statusOf(DeleteFileA(path)); }

// A dump keeps the permissions Windows gives it: a new one inherits the directory's.
void Win32FileSystem::giveDumpItsAccess(WritableFile&, const char*, const ReaderBound&) {}
void Win32FileSystem::giveCopyItsAccess(WritableFile&, ReadableFile&, const ReaderBound&) {}
void Win32FileSystem::narrowFileAccess(WritableFile&, const ReaderBound&) {}

Status Win32FileSystem::makeScratchName(const char* directory, const char* prefix, char* out) {
    return statusOf(GetTempFileNameA(directory, prefix, 0, out) != 0);
}

Status Win32FileSystem::copyFile(const char* from, const char* to) {
    return statusOf(CopyFileA(from, to, FALSE));
}

Status Win32FileSystem::decrypt(const char* path) { return statusOf(DecryptFileA(path, 0)); }

}  // namespace platform
