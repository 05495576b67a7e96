// Examining an entry and reading its streams through the backup interface.
#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

void takeInformation(const BY_HANDLE_FILE_INFORMATION& info, EntryFacts* facts) {
    *facts = EntryFacts{};
    facts->attributes = info.dwFileAttributes;
    facts->lastWriteTime = fileTimeOf(info.ftLastWriteTime);
    facts->device = info.dwVolumeSerialNumber;
    facts->inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

Status informationOf(HANDLE file, EntryFacts* facts) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return lastErrorStatus();
    takeInformation(info, facts);
    return Status::success();
}

class Win32EntryStreams final : public EntryStreams {
public:
    explicit Win32EntryStreams(HANDLE file) : file_(file) {}
    ~Win32EntryStreams() override {
        // The backup interface's context goes with a read that aborts it.
        if (context_ != nullptr) {
            DWORD got = 0;
            BYTE none = 0;
            BackupRead(file_, &none, 0, &got, TRUE, TRUE, &context_);
        }
        CloseHandle(file_);
    }

    Status facts(EntryFacts* facts) override { return informationOf(file_, facts); }

    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override {
        DWORD count = 0;
        BOOL done = BackupRead(file_, buffer, wanted, &count, FALSE, TRUE, &context_);
        *got = count;
        return statusOf(done);
    }

    void skipData(uint64_t bytes) override {
        DWORD seekedLow = 0;
        DWORD seekedHigh = 0;
        BackupSeek(file_, static_cast<DWORD>(bytes), static_cast<DWORD>(bytes >> 32), &seekedLow,
                   &seekedHigh, &context_);
    }

private:
    HANDLE file_;
    LPVOID context_ = nullptr;
};

}  // namespace

Status Win32FileSystem::attributesOf(const char* path, uint32_t* attributes) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    DWORD found = GetFileAttributesW(wide.c_str());
    if (found == INVALID_FILE_ATTRIBUTES) return lastErrorStatus();
    *attributes = found;
    return Status::success();
}

// The query needs no more than the right to read attributes. Such an open takes part in no
// share mode, so a program holding the file's data unshared (whose streams a restore may still
// write) does not stop it, nor does an ACL that grants writing but not reading.
Status Win32FileSystem::examine(const char* path, EntryFacts* facts) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                              OPEN_ENTRY_ITSELF, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus();
    Status status = informationOf(file, facts);
    CloseHandle(file);
    return status;
}

// READ_CONTROL lets the backup interface deliver the security descriptor.
Status Win32FileSystem::openEntryStreams(const char* path, const EntryFacts*,
                                         std::unique_ptr<EntryStreams>* out) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL, SHARE_ALL, nullptr,
                              OPEN_EXISTING, OPEN_ENTRY_ITSELF, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus();
    out->reset(new Win32EntryStreams(file));
    return Status::success();
}

Status Win32FileSystem::setAttributes(const char* path, uint32_t attributes) {
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    return statusOf(SetFileAttributesW(wide.c_str(), attributes));
}

Status Win32FileSystem::putBackLastWriteTime(const char* path, const EntryFacts& saved) {
    FileTime time = saved.lastWriteTime;
    SystemPath wide;
    if (!wide.set(path)) return lastErrorStatus();
    // The time is read before it is set: the query needs FILE_READ_ATTRIBUTES.
    HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, SHARE_ALL,
                              nullptr, OPEN_EXISTING, OPEN_ENTRY_ITSELF, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus();
    BY_HANDLE_FILE_INFORMATION current;
    bool unchanged =
        GetFileInformationByHandle(file, &current) && fileTimeOf(current.ftLastWriteTime) == time;
    Status status;
    if (!unchanged) {
        FILETIME saved = fileTimeFrom(time);
        status = statusOf(SetFileTime(file, nullptr, nullptr, &saved));
    }
    CloseHandle(file);
    return status;
}

}  // namespace platform
