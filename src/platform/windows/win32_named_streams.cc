// Named streams through their paths "file:NAME:$DATA" and the stream search.
#include <string.h>

#include <string>
#include <vector>

#include "platform/stream_rules.h"
#include "platform/windows/win32_file_system.h"

namespace platform {

bool joinStreamPath(const char* path, const char16_t* name, int32_t units, SystemPath* out) {
    if (!out->set(path)) return false;
    out->append(name, units);
    return true;
}

namespace {

class Win32StreamReading final : public StreamReading {
public:
    explicit Win32StreamReading(HANDLE stream) : stream_(stream) {}
    ~Win32StreamReading() override { CloseHandle(stream_); }

    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override {
        DWORD count = 0;
        BOOL done = ReadFile(stream_, buffer, wanted, &count, nullptr);
        *got = count;
        return statusOf(done);
    }

private:
    HANDLE stream_;
};

// Only a volume whose flags say it keeps named streams keeps them inside their file, where a
// stream rename stays: Wine keeps "file:NAME:$DATA" as a plain file without the flag, and there
// reports a stream rename done that moved the file elsewhere. A volume that cannot be asked is
// taken to be one that does.
bool volumeRenamesStreams(HANDLE stream) {
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(stream, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        return true;
    }
    return (flags & FILE_NAMED_STREAMS) != 0;
}

// What a file system says that cannot rename a stream at all, unlike a refusal of this one.
bool refusesStreamRenames(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER ||
           error == ERROR_INVALID_NAME || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// A stream's name, or a scratch stream's, for a rename of a stream of the same file.
bool renameStream(HANDLE stream, const char16_t* name, int32_t units) {
    DWORD nameBytes = static_cast<DWORD>(units) * sizeof(WCHAR);
    DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO)) + nameBytes;
    std::vector<uint64_t> storage((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    // NTFS never replaces a stream that is not empty: each rename is onto a free name.
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = nameBytes;
    memcpy(rename->FileName, name, nameBytes);
    return SetFileInformationByHandle(stream, FileRenameInfo, rename, size) != 0;
}

// A stream's new value goes whole into the scratch stream NEW_VALUE_SCRATCH_STREAM of the same
// file, and takes the stream's name only at the commit: an existing stream moves aside to
// OLD_VALUE_SCRATCH_STREAM, the new one is renamed onto the free name, and the old one is
// removed. Any step that fails puts the old one back and removes the new one, so the stream
// holds either its old value or its new value whole, never a part. A writing given up removes
// its scratch stream and leaves the stream alone.
class Win32StreamWriting final : public StreamWriting {
public:
    ~Win32StreamWriting() override {
        if (phase_.load() == WRITING) giveUp();
    }

    Status open(const char* path, const char16_t* name, int32_t units, DWORD kept);

    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        DWORD done = 0;
        BOOL wrote = WriteFile(fresh_, bytes, count, &done, nullptr);
        *written = done;
        return statusOf(wrote);
    }

    Status commit() override;

    // From an interrupt's thread: while the value is being written the scratch stream goes;
    // once the new value has the name, the old one left aside goes. Between the renames both
    // are kept, so that the old value is never lost.
    bool removeWhileOpen() override {
        if (!guard_.beginUse()) return true;
        int phase = phase_.load();
        if (phase == WRITING) markForRemoval(fresh_);
        if (phase == SWAPPED) markForRemoval(old_);
        guard_.endUse();
        return true;
    }

private:
    static constexpr int WRITING = 0;  // fresh_ is the scratch stream
    static constexpr int SWAPPING = 1;
    static constexpr int SWAPPED = 2;  // fresh_ has the name, old_ is left aside
    static constexpr int DONE = 3;

    Status swap();
    bool copyIntoStream();
    void giveUp();
    void removeOld();
    bool putOldBack() {
        return renameStream(old_, name_.data(), static_cast<int32_t>(name_.size()));
    }

    HANDLE fresh_ = INVALID_HANDLE_VALUE;
    HANDLE old_ = INVALID_HANDLE_VALUE;
    SystemPath stream_;      // the stream's own path
    SystemPath newScratch_;  // the path of the scratch stream of the new value
    SystemPath oldScratch_;  // the path of the old value set aside
    std::u16string name_;    // ":NAME:$DATA"
    DWORD kept_ = 0;         // the file's hidden and system bits, for a create over it
    bool renamesStreams_ = true;
    bool copiedInPlace_ = false;  // the value went in by a copy: the scratch stays to remove
    std::atomic<int> phase_{DONE};
    HandleUseGuard guard_;
};

// A scratch stream already there is left by a run that ended before it could remove it: it
// goes, unless a live run holds it (unshared), which the removal's sharing violation tells.
Status Win32StreamWriting::open(const char* path, const char16_t* name, int32_t units, DWORD kept) {
    if (isScratchStreamName(name, units)) {
        SetLastError(ERROR_INVALID_NAME);
        return lastErrorStatus();
    }
    if (!joinStreamPath(path, name, units, &stream_) ||
        !joinStreamPath(path, NEW_VALUE_SCRATCH_STREAM, SCRATCH_STREAM_UNITS, &newScratch_) ||
        !joinStreamPath(path, OLD_VALUE_SCRATCH_STREAM, SCRATCH_STREAM_UNITS, &oldScratch_)) {
        return lastErrorStatus();
    }
    name_.assign(name, static_cast<size_t>(units));
    kept_ = kept;
    DeleteFileW(oldScratch_.c_str());
    for (int attempt = 0; attempt < 2; ++attempt) {
        fresh_ = CreateFileW(newScratch_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                             CREATE_NEW, OPEN_ENTRY_ITSELF | kept, nullptr);
        if (fresh_ != INVALID_HANDLE_VALUE) {
            renamesStreams_ = volumeRenamesStreams(fresh_);
            phase_.store(WRITING);
            return Status::success();
        }
        if (GetLastError() != ERROR_FILE_EXISTS || !DeleteFileW(newScratch_.c_str())) break;
    }
    return lastErrorStatus();
}

Status Win32StreamWriting::commit() {
    phase_.store(SWAPPING);
    // An interrupt that saw WRITING marks fresh_ for removal; once fresh_ has the stream's name
    // that mark would remove the new value while the old one waits aside. Its mark lands first.
    guard_.waitForUseUnderWay();
    Status swapped = swap();
    if (!swapped.ok()) {
        giveUp();
        return swapped;
    }
    guard_.beginClosing();
    phase_.store(DONE);
    if (!CloseHandle(fresh_)) {
        // What was written may not all have reached the stream: the old value comes back.
        Status closed = lastErrorStatus();
        fresh_ = INVALID_HANDLE_VALUE;
        if (old_ != INVALID_HANDLE_VALUE) {
            if (DeleteFileW(stream_.c_str())) putOldBack();
            CloseHandle(old_);
            old_ = INVALID_HANDLE_VALUE;
        } else {
            DeleteFileW(stream_.c_str());
        }
        return closed;
    }
    fresh_ = INVALID_HANDLE_VALUE;
    if (copiedInPlace_) DeleteFileW(newScratch_.c_str());
    removeOld();
    return Status::success();
}

// The existing stream, if any, moves aside, and the new value takes the free name.
Status Win32StreamWriting::swap() {
    if (!renamesStreams_) {
        if (!copyIntoStream()) return lastErrorStatus();
        copiedInPlace_ = true;
        return Status::success();
    }
    // Readers of the stream may go on; no one else may remove it while it waits aside, since
    // another run's clearing of leftovers would take the only copy of the old value.
    old_ = CreateFileW(stream_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, OPEN_ENTRY_ITSELF, nullptr);
    if (old_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return lastErrorStatus();
    }
    if (old_ != INVALID_HANDLE_VALUE &&
        !renameStream(old_, OLD_VALUE_SCRATCH_STREAM, SCRATCH_STREAM_UNITS)) {
        Status status = lastErrorStatus();
        CloseHandle(old_);
        old_ = INVALID_HANDLE_VALUE;
        return status;
    }
    if (!renameStream(fresh_, name_.data(), static_cast<int32_t>(name_.size()))) {
        Status status = lastErrorStatus();
        bool nameFree = old_ == INVALID_HANDLE_VALUE;
        if (!nameFree) {
            bool putBack = putOldBack();
            CloseHandle(old_);
            old_ = INVALID_HANDLE_VALUE;
            if (!putBack) return status;
        }
        // A file system that renames no streams (Wine keeps a stream as a plain file) gets the
        // value, now known whole, copied in place.
        if (!refusesStreamRenames(status.systemError) || !copyIntoStream()) return status;
        copiedInPlace_ = true;
        return Status::success();
    }
    phase_.store(SWAPPED);
    return Status::success();
}

// The whole value of the scratch stream written into the stream under its own name.
bool Win32StreamWriting::copyIntoStream() {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!SetFilePointerEx(fresh_, start, nullptr, FILE_BEGIN)) return false;
    HANDLE stream = CreateFileW(stream_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                OPEN_ENTRY_ITSELF | kept_, nullptr);
    if (stream == INVALID_HANDLE_VALUE) return false;
    uint8_t buffer[65536];
    bool copied = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(fresh_, buffer, sizeof buffer, &got, nullptr)) copied = false;
        if (!copied || got == 0) break;
        DWORD written = 0;
        if (!WriteFile(stream, buffer, got, &written, nullptr) || written != got) {
            copied = false;
            break;
        }
    }
    copied = CloseHandle(stream) && copied;
    return copied;
}

// The old value set aside goes once the new one has the name; if it cannot, the next restore
// of the file removes it.
void Win32StreamWriting::removeOld() {
    if (old_ == INVALID_HANDLE_VALUE) return;
    bool marked = markForRemoval(old_);
    CloseHandle(old_);
    old_ = INVALID_HANDLE_VALUE;
    if (!marked) DeleteFileW(oldScratch_.c_str());
}

void Win32StreamWriting::giveUp() {
    guard_.beginClosing();
    phase_.store(DONE);
    if (fresh_ == INVALID_HANDLE_VALUE) return;
    bool marked = markForRemoval(fresh_);
    CloseHandle(fresh_);
    fresh_ = INVALID_HANDLE_VALUE;
    if (!marked) DeleteFileW(newScratch_.c_str());
}

}  // namespace

Status Win32FileSystem::listStreams(const char* path, const EntryFacts*, StreamNameSink take,
                                    void* context) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    WIN32_FIND_STREAM_DATA found;
    HANDLE search = FindFirstStreamW(wide.c_str(), FindStreamInfoStandard, &found, 0);
    if (search == INVALID_HANDLE_VALUE) return lastErrorStatus();
    do {
        int32_t units = 0;
        while (found.cStreamName[units] != 0) ++units;
        take(context, reinterpret_cast<const char16_t*>(found.cStreamName), units);
    } while (FindNextStreamW(search, &found));
    FindClose(search);
    return Status::success();
}

Status Win32FileSystem::openStreamForReading(const char* path, const char16_t* name, int32_t units,
                                             std::unique_ptr<StreamReading>* out) {
    SystemPath wide;
    if (!joinStreamPath(path, name, units, &wide)) return lastErrorStatus();
    HANDLE stream = CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                OPEN_ENTRY_ITSELF, nullptr);
    if (stream == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new Win32StreamReading(stream));
    return Status::success();
}

// The hidden and system bits of the file go with the scratch stream's open, which Windows
// requires of a create over such a file. Nothing under the stream's name changes before the
// commit, so the open creates nothing that a writing given up would have to remove.
Status Win32FileSystem::openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                             const EntryFacts& file, bool* created,
                                             std::unique_ptr<StreamWriting>* out) {
    std::unique_ptr<Win32StreamWriting> writing(new Win32StreamWriting);
    DWORD kept = file.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Status opened = writing->open(path, name, units, kept);
    if (!opened.ok()) return opened;
    *created = false;
    *out = std::move(writing);
    return Status::success();
}

Status Win32FileSystem::removeStream(const char* path, const char16_t* name, int32_t units) {
    SystemPath wide;
    if (!joinStreamPath(path, name, units, &wide)) return lastErrorStatus();
    return statusOf(DeleteFileW(wide.c_str()));
}

// A volume that cannot be asked is taken to keep streams: each stream's open then tells.
VolumeStreams Win32FileSystem::volumeStreams(const char* directory) {
    SystemPath wide;
    if (!wide.set(directory)) return VolumeStreams::Kept;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                OPEN_ENTRY_ITSELF, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return VolumeStreams::Kept;
    DWORD flags = 0;
    bool known = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags,
                                               nullptr, 0) != 0;
    CloseHandle(handle);
    if (!known || (flags & FILE_NAMED_STREAMS) != 0) return VolumeStreams::Kept;
    return VOLUME_FLAGS_TELL_NAMED_STREAMS ? VolumeStreams::None : VolumeStreams::Doubtful;
}

}  // namespace platform
