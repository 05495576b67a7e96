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
    recordNames.clear();
    return readDump(dumpFile, directoryPart, dirPartLength);
}

// A verify shows only what differs: the name goes into the set of names with records.
void StreamVerifier::takeRecordName(const uint8_t* name, int32_t length) {
    recordNames.add(name, length);
    recordStreams.clear();
}

void StreamVerifier::beginRecord() {
    recordDiffers = false;
    fileStreamsListed = false;
}

// Whether the file widePath names is there, listing its streams in the same call: which of
// them the record names are compared, the others are not in the dump.
bool StreamVerifier::listFileStreams() {
    fileStreamsListed = true;
    return fileStreams.readFrom(widePath);
}

void StreamVerifier::reportFileMissing() {
    reportDifference("file missing");
    recordFailed = true;
}

// The record's stream names are kept to find the file's streams that the record lacks; one that
// does not fit ends the record's comparison with a line that says so.
void StreamVerifier::noteStreamName() {
    if (recordStreams.add(widePath + fileNameEnd, streamNameBytes / 2)) return;
    reportDifference("too many streams to verify");
    recordFailed = true;
}

// A stream the file's listing lacks is missing without an open.
bool StreamVerifier::openStream() {
    if (!fileIsThere()) return false;
    const WCHAR* name = widePath + fileNameEnd;
    bool listed = fileStreams.contains(name, streamNameBytes / 2);
    streamHandle = !listed ? INVALID_HANDLE_VALUE
                           : CreateFileW(widePath, GENERIC_READ, SHARE_ALL, nullptr,
                                         OPEN_EXISTING, OPEN_ENTRY_ITSELF, nullptr);
    streamDiffers = false;
    if (streamHandle != INVALID_HANDLE_VALUE) return true;
    if (!listed || GetLastError() == ERROR_FILE_NOT_FOUND) {
        reportStreamDifference(widePath + fileNameEnd, streamNameBytes / 2, " missing");
        streamSkipped = true;
    } else {
        failStream(RESTORE_CREATE_FAILED, true);
    }
    return false;
}

// Compares the collected piece of the value with the stream's next bytes.
bool StreamVerifier::takeValuePiece() {
    uint32_t compared = 0;
    while (!streamDiffers && compared < valueLength) {
        DWORD wanted = valueLength - compared;
        if (wanted > sizeof(compareBuffer)) wanted = sizeof(compareBuffer);
        DWORD got = 0;
        if (!ReadFile(streamHandle, compareBuffer, wanted, &got, nullptr)) {
            finishStream(RESTORE_READ_FAILED);
            return false;
        }
        if (got > wanted) got = wanted;  // a count past the request would read past the buffer
        // A read of nothing: the stream is shorter.
        streamDiffers = got == 0 || memcmp(compareBuffer, value + compared, got) != 0;
        compared += got;
    }
    return true;
}

// The stream's value has been compared whole: it differs too when the stream holds more.
void StreamVerifier::finishStream(int32_t failure) {
    if (streamHandle != INVALID_HANDLE_VALUE) {
        DWORD more = 0;
        if (failure == 0 && !streamDiffers) {
            streamDiffers = !ReadFile(streamHandle, compareBuffer, 1, &more, nullptr) || more != 0;
        }
        CloseHandle(streamHandle);
        streamHandle = INVALID_HANDLE_VALUE;
    }
    if (failure != 0) {
        failStream(failure, true);
        return;
    }
    if (streamDiffers) reportStreamDifference(widePath + fileNameEnd, streamNameBytes / 2, " differs");
}

// Closes a stream that is not to be compared further.
void StreamVerifier::discardStream() {
    if (streamHandle == INVALID_HANDLE_VALUE) return;
    CloseHandle(streamHandle);
    streamHandle = INVALID_HANDLE_VALUE;
}

// The record is over: the file's own named streams that the record lacks, then the count.
void StreamVerifier::finishFile() {
    if (!fileKnown) return;
    bool listable = !recordFailed && fileNameEnd < WIDE_PATH_UNITS && !recordStreams.isFull();
    if (listable) {
        widePath[fileNameEnd] = 0;
        if (!fileStreamsListed) fileStreams.readFrom(widePath);
        const WCHAR* name = nullptr;
        int32_t units = 0;
        for (int32_t at = 0; fileStreams.next(&at, &name, &units);) {
            if (!recordStreams.contains(name, units)) {
                reportStreamDifference(name, units, " not in the dump");
            }
        }
    }
    fileKnown = false;
    if (recordErrored) return;  // counted among the errors
    ++counters.filesVerified;
    if (recordDiffers) ++counters.filesDiffering;
}

void StreamVerifier::reportDifference(const char* what) {
    recordDiffers = true;
    console.putString("  ! ");
    putBytes(recordName, recordNameLength);
    console.putString(": ");
    console.putString(what);
    console.putChar('\n');
}

void StreamVerifier::reportStreamDifference(const WCHAR* name, int32_t units, const char* what) {
    recordDiffers = true;
    console.putString("  ! ");
    putBytes(recordName, recordNameLength);
    console.putString(": stream ");
    putStreamName(name, units);
    console.putString(what);
    console.putChar('\n');
}

// The dump has been read: widePath is free to hold the entry's name.
bool StreamVerifier::entryHasNamedStreams(const char* path) {
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, WIDE_PATH_UNITS) == 0) return false;
    fileStreams.readFrom(widePath);
    int32_t at = 0;
    const WCHAR* name = nullptr;
    int32_t units = 0;
    return fileStreams.next(&at, &name, &units);
}
