// Re-creates the named data streams that a dump file records, on the files of its directory:
// each stream the reading hands on is written onto the record's file, which must exist (a
// restore never creates a file), and the file's read-only state and last-write time are put
// back after its last stream.
#include "dirops/stream_restorer.h"

#include "common/error_codes.h"
#include "dirops/settable_attributes.h"
#include "platform/stream_rules.h"

namespace {

bool isMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

StreamRestorer::StreamRestorer(OutputSink& console, RunCounters& counters)
    : RecordedStreamReader(console, counters) {}

RestoreResult StreamRestorer::restoreStreams(HANDLE dumpFile, const char* directoryPart,
                                             int32_t dirPartLength) {
    haveFileInfo_ = readOnlyLifted_ = false;
    streamsWrittenForFile_ = streamsSetForFile_ = 0;
    return readDump(dumpFile, directoryPart, dirPartLength);
}

// The restore names each record's file as it comes to it.
void StreamRestorer::takeRecordName(const uint8_t* name, int32_t length) {
    console_.putString("    ");
    putBytes(name, length);
    console_.putChar('\n');
}

// Opens the stream for writing on an existing file (a restore never creates one).
bool StreamRestorer::openStream() {
    if (!fileIsThere()) return false;
    // Windows refuses CREATE_ALWAYS on a hidden or system file unless the open says so.
    DWORD kept = haveFileInfo_ ? savedFileInfo_.dwFileAttributes &
                                     (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
                               : 0;
    streamHandle_ = CreateFileW(widePath_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_FLAG_OPEN_REPARSE_POINT | kept, nullptr);
    if (streamHandle_ == INVALID_HANDLE_VALUE) {
        failStream(RESTORE_CREATE_FAILED, true);
        return false;
    }
    // Where the open creates the stream, CREATE_ALWAYS tells an existing one by this code, and a
    // new one goes again on failure.
    removeOnFailure_ =
        platform::STREAM_EXISTS_FROM_ITS_OPEN && GetLastError() != ERROR_ALREADY_EXISTS;
    ++streamsWrittenForFile_;
    return true;
}

bool StreamRestorer::takeValuePiece() {
    DWORD written = 0;
    if (!WriteFile(streamHandle_, value_, valueLength_, &written, nullptr)) {
        finishStream(RESTORE_WRITE_FAILED);
        return false;
    }
    if (written < valueLength_) {
        finishStream(RESTORE_WRITE_SHORT);
        return false;
    }
    return true;
}

// Closes the stream, whose value is set at the close, and reports the outcome: a stream counts
// as restored only once its value is set.
void StreamRestorer::finishStream(int32_t failure) {
    if (streamHandle_ != INVALID_HANDLE_VALUE) {
        bool closed = CloseHandle(streamHandle_) != 0;
        streamHandle_ = INVALID_HANDLE_VALUE;
        if (!closed && failure == 0) failure = RESTORE_WRITE_FAILED;
        if (failure != 0 && removeOnFailure_) DeleteFileW(widePath_);
    }
    if (failure != 0) {
        failStream(failure, true);
        return;
    }
    ++counters_.streamsRestored;
    if (streamsSetForFile_++ == 0) {
        console_.putString("* restoring streams ...\n");
        ++counters_.filesRestored;
    }
}

// Closes a stream whose value is not to be kept, without a word; one it created goes again.
void StreamRestorer::discardStream() {
    if (streamHandle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(streamHandle_);
    streamHandle_ = INVALID_HANDLE_VALUE;
    if (removeOnFailure_) DeleteFileW(widePath_);
}

// Reads the information of the file widePath names, for its time and read-only state, and
// lifts the read-only state for the writes; false only when the file is missing (a file that
// is there but cannot be opened fails at its stream's open).
bool StreamRestorer::saveFileInfoAndLiftReadOnly() {
    HANDLE file = CreateFileW(widePath_, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                              OPEN_ENTRY_ITSELF, nullptr);
    if (file == INVALID_HANDLE_VALUE) return !isMissingError(GetLastError());
    haveFileInfo_ = GetFileInformationByHandle(file, &savedFileInfo_) != 0;
    CloseHandle(file);
    if (haveFileInfo_) liftReadOnly();
    return true;
}

// A read-only file takes no streams: the state is lifted for the writes (widePath names the
// file) and put back with the time.
void StreamRestorer::liftReadOnly() {
    DWORD attributes = savedFileInfo_.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    readOnlyLifted_ =
        SetFileAttributesW(widePath_, settable(attributes & ~FILE_ATTRIBUTE_READONLY));
}

// The record's file is done: its read-only state and, where the writes changed it, its time go
// back, after its last stream is closed.
void StreamRestorer::finishFile() {
    if (fileNameEnd_ < WIDE_PATH_UNITS) {
        // A name that fills the path whole had no stream opened: nothing of it to put back.
        widePath_[fileNameEnd_] = 0;
        if (readOnlyLifted_)
            SetFileAttributesW(widePath_, settable(savedFileInfo_.dwFileAttributes));
        restoreLastWriteTime();
    }
    readOnlyLifted_ = haveFileInfo_ = false;
    streamsWrittenForFile_ = streamsSetForFile_ = 0;
}

void StreamRestorer::restoreLastWriteTime() {
    if (streamsWrittenForFile_ <= 0 || !haveFileInfo_) return;
    HANDLE file = CreateFileW(widePath_, FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                              OPEN_ENTRY_ITSELF, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // A time that is still the saved one is left alone: setting it again would cut whatever
    // the file system keeps below a FILETIME's 100 ns.
    BY_HANDLE_FILE_INFORMATION current;
    bool unchanged =
        GetFileInformationByHandle(file, &current) &&
        current.ftLastWriteTime.dwLowDateTime == savedFileInfo_.ftLastWriteTime.dwLowDateTime &&
        current.ftLastWriteTime.dwHighDateTime == savedFileInfo_.ftLastWriteTime.dwHighDateTime;
    if (!unchanged) SetFileTime(file, nullptr, nullptr, &savedFileInfo_.ftLastWriteTime);
    CloseHandle(file);
}
