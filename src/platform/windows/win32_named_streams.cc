// Named streams through their paths "file:NAME:$DATA" and the stream search.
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

// The stream's value is what was written when its handle closes; a writing given up closes it
// all the same, and a stream that the open created goes again. The object holds the stream's
// path, built in place for the open.
class Win32StreamWriting final : public StreamWriting {
public:
    ~Win32StreamWriting() override {
        if (stream_ == INVALID_HANDLE_VALUE) return;
        CloseHandle(stream_);
        if (created_) DeleteFileW(path_.c_str());
    }

    SystemPath& path() { return path_; }
    void opened(HANDLE stream, bool created) {
        stream_ = stream;
        created_ = created;
    }

    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        DWORD done = 0;
        BOOL wrote = WriteFile(stream_, bytes, count, &done, nullptr);
        *written = done;
        return statusOf(wrote);
    }

    Status commit() override {
        BOOL closed = CloseHandle(stream_);
        Status status = statusOf(closed);
        stream_ = INVALID_HANDLE_VALUE;
        if (!closed && created_) DeleteFileW(path_.c_str());
        return status;
    }

private:
    HANDLE stream_ = INVALID_HANDLE_VALUE;
    SystemPath path_;
    bool created_ = false;
};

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

// Windows refuses CREATE_ALWAYS on a hidden or system file unless the open says so. Where the
// open creates the stream, CREATE_ALWAYS tells an existing one by ERROR_ALREADY_EXISTS.
Status Win32FileSystem::openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                             const EntryFacts& file, bool* created,
                                             std::unique_ptr<StreamWriting>* out) {
    std::unique_ptr<Win32StreamWriting> writing(new Win32StreamWriting);
    SystemPath& wide = writing->path();
    if (!joinStreamPath(path, name, units, &wide)) return lastErrorStatus();
    DWORD kept = file.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    HANDLE stream = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_FLAG_OPEN_REPARSE_POINT | kept, nullptr);
    if (stream == INVALID_HANDLE_VALUE) return lastErrorStatus();
    *created = STREAM_EXISTS_FROM_ITS_OPEN && GetLastError() != ERROR_ALREADY_EXISTS;
    writing->opened(stream, *created);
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
