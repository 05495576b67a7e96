// The dump is read exactly as for a restore, and where a restore would write a stream, its
// value is compared with what the file's stream holds. Each entry and stream is opened for
// reading only, so nothing changes: no stream, no time, no attribute. Differences are lines
// "  ! <name>: <what>" in dump order.
#include "dirops/stream_verifier.h"

#include <string.h>

#include "common/error_codes.h"

StreamVerifier::StreamVerifier(OutputSink& console, RunCounters& counters)
    : RecordedStreamReader(console, counters) {}

RestoreResult StreamVerifier::verifyStreams(HANDLE dumpFile, const char* directoryPart,
                                            int32_t dirPartLength) {
    recordNames_.clear();
    return readDump(dumpFile, directoryPart, dirPartLength);
}

// A verify shows only what differs: the name goes into the set of names with records.
void StreamVerifier::takeRecordName(const uint8_t* name, int32_t length) {
    recordNames_.add(name, length);
    recordStreams_.clear();
}

void StreamVerifier::beginRecord() {
    recordDiffers_ = false;
    fileStreamsListed_ = false;
}

// Whether the file widePath names is there, listing its streams in the same call: which of
// them the record names are compared, the others are not in the dump.
bool StreamVerifier::listFileStreams() {
    fileStreamsListed_ = true;
    return fileStreams_.readFrom(widePath_);
}

void StreamVerifier::reportFileMissing() {
    reportDifference("file missing");
    recordFailed_ = true;
}

// The record's stream names are kept to find the file's streams that the record lacks; one that
// does not fit ends the record's comparison with a line that says so.
void StreamVerifier::noteStreamName() {
    if (recordStreams_.add(widePath_ + fileNameEnd_, streamNameBytes_ / 2)) return;
    reportDifference("too many streams to verify");
    recordFailed_ = true;
}

// A stream the file's listing lacks is missing without an open.
bool StreamVerifier::openStream() {
    if (!fileIsThere()) return false;
    const WCHAR* name = widePath_ + fileNameEnd_;
    bool listed = fileStreams_.contains(name, streamNameBytes_ / 2);
    streamHandle_ = !listed ? INVALID_HANDLE_VALUE
                            : CreateFileW(widePath_, GENERIC_READ, SHARE_ALL, nullptr,
                                          OPEN_EXISTING, OPEN_ENTRY_ITSELF, nullptr);
    streamDiffers_ = false;
    if (streamHandle_ != INVALID_HANDLE_VALUE) return true;
    if (!listed || GetLastError() == ERROR_FILE_NOT_FOUND) {
        reportStreamDifference(widePath_ + fileNameEnd_, streamNameBytes_ / 2, " missing");
        streamSkipped_ = true;
    } else {
        failStream(RESTORE_CREATE_FAILED, true);
    }
    return false;
}

// Compares the collected piece of the value with the stream's next bytes.
bool StreamVerifier::takeValuePiece() {
    uint32_t compared = 0;
    while (!streamDiffers_ && compared < valueLength_) {
        DWORD wanted = valueLength_ - compared;
        if (wanted > sizeof(compareBuffer_)) wanted = sizeof(compareBuffer_);
        DWORD got = 0;
        if (!ReadFile(streamHandle_, compareBuffer_, wanted, &got, nullptr)) {
            finishStream(RESTORE_READ_FAILED);
            return false;
        }
        if (got > wanted) got = wanted;  // a count past the request would read past the buffer
        // A read of nothing: the stream is shorter.
        streamDiffers_ = got == 0 || memcmp(compareBuffer_, value_ + compared, got) != 0;
        compared += got;
    }
    return true;
}

// The stream's value has been compared whole: it differs too when the stream holds more.
void StreamVerifier::finishStream(int32_t failure) {
    if (streamHandle_ != INVALID_HANDLE_VALUE) {
        DWORD more = 0;
        if (failure == 0 && !streamDiffers_) {
            streamDiffers_ =
                !ReadFile(streamHandle_, compareBuffer_, 1, &more, nullptr) || more != 0;
        }
        CloseHandle(streamHandle_);
        streamHandle_ = INVALID_HANDLE_VALUE;
    }
    if (failure != 0) {
        failStream(failure, true);
        return;
    }
    if (streamDiffers_)
        reportStreamDifference(widePath_ + fileNameEnd_, streamNameBytes_ / 2, " differs");
}

// Closes a stream that is not to be compared further.
void StreamVerifier::discardStream() {
    if (streamHandle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(streamHandle_);
    streamHandle_ = INVALID_HANDLE_VALUE;
}

// The record is over: the file's own named streams that the record lacks, then the count.
void StreamVerifier::finishFile() {
    if (!fileKnown_) return;
    bool listable = !recordFailed_ && fileNameEnd_ < WIDE_PATH_UNITS && !recordStreams_.isFull();
    if (listable) {
        widePath_[fileNameEnd_] = 0;
        if (!fileStreamsListed_) fileStreams_.readFrom(widePath_);
        const WCHAR* name = nullptr;
        int32_t units = 0;
        for (int32_t at = 0; fileStreams_.next(&at, &name, &units);) {
            if (!recordStreams_.contains(name, units)) {
                reportStreamDifference(name, units, " not in the dump");
            }
        }
    }
    fileKnown_ = false;
    if (recordErrored_) return;  // counted among the errors
    ++counters_.filesVerified;
    if (recordDiffers_) ++counters_.filesDiffering;
}

void StreamVerifier::reportDifference(const char* what) {
    recordDiffers_ = true;
    console_.putString("  ! ");
    putBytes(recordName_, recordNameLength_);
    console_.putString(": ");
    console_.putString(what);
    console_.putChar('\n');
}

void StreamVerifier::reportStreamDifference(const WCHAR* name, int32_t units, const char* what) {
    recordDiffers_ = true;
    console_.putString("  ! ");
    putBytes(recordName_, recordNameLength_);
    console_.putString(": stream ");
    putStreamName(name, units);
    console_.putString(what);
    console_.putChar('\n');
}

// The dump has been read: widePath is free to hold the entry's name.
bool StreamVerifier::entryHasNamedStreams(const char* path) {
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath_, WIDE_PATH_UNITS) == 0) return false;
    fileStreams_.readFrom(widePath_);
    int32_t at = 0;
    const WCHAR* name = nullptr;
    int32_t units = 0;
    return fileStreams_.next(&at, &name, &units);
}
