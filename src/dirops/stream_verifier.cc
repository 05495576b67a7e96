// The dump is read exactly as for a restore, and where a restore would write a stream, its
// value is compared with what the file's stream holds. Each entry and stream is opened for
// reading only, so nothing changes: no stream, no time, no attribute. Differences are lines
// "  ! <name>: <what>" in dump order.
#include "dirops/stream_verifier.h"

#include <string.h>

#include "common/error_codes.h"

StreamVerifier::StreamVerifier(OutputSink& console, RunCounters& counters,
                               const StreamFilter& filter, platform::FileSystem& files)
    : RecordedStreamReader(console, counters, filter, files) {}

RestoreResult StreamVerifier::verifyStreams(platform::ReadableFile& dumpFile,
                                            const char* directoryPart, int32_t dirPartLength) {
    recordNames_.clear();
    return readDump(dumpFile, directoryPart, dirPartLength);
}

// A verify shows only what differs: the name goes into the set of names with records.
void StreamVerifier::takeRecordName(const uint8_t* name, int32_t length) {
    // Where the directory compares names without case, a record names the entry whose name
    // differs from its own in case alone.
    recordNames_.compareWithoutCase(directoryNameCase().entriesWithoutCase);
    recordNames_.add(name, length);
    recordStreams_.clear();
}

void StreamVerifier::beginRecord() {
    recordDiffers_ = false;
    fileStreamsListed_ = false;
}

// Whether the file filePath names is there, listing its streams in the same call: which of
// them the record names are compared, the others are not in the dump.
bool StreamVerifier::listFileStreams() {
    fileStreamsListed_ = true;
    return fileStreams_.readFrom(files_, filePath_, listedFactsOfFile());
}

// The facts the directory's listing gave of the record's file, when it gave any.
const platform::EntryFacts* StreamVerifier::listedFactsOfFile() {
    if (listed_ == nullptr) return nullptr;
    const char* name = filePath_ + dirPartLength_;
    return listed_->factsOf(name, strlen(name));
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

// A stream left out is no stream of the file's that the record lacks, and counts once.
void StreamVerifier::noteStreamLeftOut() {
    recordStreams_.add(widePath_ + fileNameEnd_, streamNameBytes_ / 2);
}

// A stream the file's listing lacks is missing without an open.
bool StreamVerifier::openStream() {
    if (!fileIsThere()) return false;
    const char16_t* name = widePath_ + fileNameEnd_;
    bool listed = fileStreams_.contains(name, streamNameBytes_ / 2, streamsWithoutCase());
    platform::Status opened;
    if (listed) {
        opened = files_.openStreamForReading(filePath_, name, streamNameBytes_ / 2, &stream_);
    }
    streamDiffers_ = false;
    if (listed && opened.ok()) return true;
    if (!listed || opened.failure == platform::Failure::FileNotFound) {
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
        uint32_t wanted = valueLength_ - compared;
        if (wanted > sizeof(compareBuffer_)) wanted = sizeof(compareBuffer_);
        uint32_t got = 0;
        if (!stream_->read(compareBuffer_, wanted, &got).ok()) {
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
    if (stream_ != nullptr) {
        uint32_t more = 0;
        if (failure == 0 && !streamDiffers_) {
            streamDiffers_ = !stream_->read(compareBuffer_, 1, &more).ok() || more != 0;
        }
        stream_.reset();
    }
    if (failure != 0) {
        failStream(failure, true);
        return;
    }
    if (streamDiffers_)
        reportStreamDifference(widePath_ + fileNameEnd_, streamNameBytes_ / 2, " differs");
}

// Closes a stream that is not to be compared further.
void StreamVerifier::discardStream() { stream_.reset(); }

// The record is over: the file's own named streams that the record lacks, then the count.
void StreamVerifier::finishFile() {
    if (!fileKnown_) return;
    bool listable = !recordFailed_ && fileNameEnd_ < WIDE_PATH_UNITS && !recordStreams_.isFull();
    if (listable) {
        if (!fileStreamsListed_) fileStreams_.readFrom(files_, filePath_, listedFactsOfFile());
        const char16_t* name = nullptr;
        int32_t units = 0;
        for (int32_t at = 0; fileStreams_.next(&at, &name, &units);) {
            if (recordStreams_.contains(name, units, streamsWithoutCase())) continue;
            if (appliedFilter().takesStream(name, units)) {
                reportStreamDifference(name, units, " not in the dump");
            } else {
                ++counters_.streamsLeftOut;  // the record lacks it on purpose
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

void StreamVerifier::reportStreamDifference(const char16_t* name, int32_t units, const char* what) {
    recordDiffers_ = true;
    console_.putString("  ! ");
    putBytes(recordName_, recordNameLength_);
    console_.putString(": stream ");
    putStreamName(name, units);
    console_.putString(what);
    console_.putChar('\n');
}

// The dump has been read: the file's streams are free to hold the entry's.
bool StreamVerifier::entryHasNamedStreams(const char* path, const platform::EntryFacts* listed) {
    fileStreams_.readFrom(files_, path, listed);
    const char16_t* name = nullptr;
    int32_t units = 0;
    for (int32_t at = 0; fileStreams_.next(&at, &name, &units);) {
        if (appliedFilter().takesStream(name, units)) return true;
    }
    return false;
}
