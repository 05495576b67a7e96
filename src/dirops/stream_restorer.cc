// Re-creates the named data streams that a dump file records, on the files of its directory:
// each stream the reading hands on is written onto the record's file, which must exist (a
// restore never creates a file), and the file's read-only state and last-write time are put
// back after its last stream.
#include "dirops/stream_restorer.h"

#include "common/error_codes.h"
#include "common/name_case.h"
#include "dirops/settable_attributes.h"
#include "platform/stream_rules.h"

StreamRestorer::StreamRestorer(OutputSink& console, RunCounters& counters,
                               const StreamFilter& filter, platform::FileSystem& files)
    : RecordedStreamReader(console, counters, filter, files) {}

RestoreResult StreamRestorer::restoreStreams(platform::ReadableFile& dumpFile,
                                             const char* directoryPart, int32_t dirPartLength) {
    haveFileInfo_ = readOnlyLifted_ = false;
    streamsWrittenForFile_ = streamsSetForFile_ = 0;
    restoredFiles_.clear();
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
    if (!fileIsThere() || recordFailed_) return false;
    // The file's own facts go with the open: Windows needs its hidden and system bits.
    platform::EntryFacts none;
    const platform::EntryFacts& file = haveFileInfo_ ? savedFileInfo_ : none;
    bool created = false;
    bool opened = files_
                      .openStreamForWriting(filePath_, widePath_ + fileNameEnd_,
                                            streamNameBytes_ / 2, file, &created, &stream_)
                      .ok();
    if (openShowsNoStreams(opened)) return false;
    if (!opened) {
        failStream(RESTORE_CREATE_FAILED, true);
        return false;
    }
    // Where the value goes into a scratch copy first, an interrupt removes that copy.
    scratch_.armOpen(stream_.get());
    ++streamsWrittenForFile_;
    return true;
}

bool StreamRestorer::takeValuePiece() {
    uint32_t written = 0;
    if (!stream_->write(value_, valueLength_, &written).ok()) {
        finishStream(RESTORE_WRITE_FAILED);
        return false;
    }
    if (written < valueLength_) {
        finishStream(RESTORE_WRITE_SHORT);
        return false;
    }
    return true;
}

// Commits the stream, or gives it up after a failure, and reports the outcome: a stream counts
// as restored only once its value is set.
void StreamRestorer::finishStream(int32_t failure) {
    if (stream_ != nullptr) {
        if (failure == 0 && !stream_->commit().ok()) failure = RESTORE_WRITE_FAILED;
        scratch_.disarm();
        stream_.reset();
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

// Gives up a stream whose value is not to be kept, without a word; one it created goes again.
void StreamRestorer::discardStream() {
    scratch_.disarm();
    stream_.reset();
}

// Reads the information of the file filePath names, for its time and read-only state, and
// lifts the read-only state for the writes; false only when the file is missing (a file that
// is there but cannot be opened fails at its stream's open).
bool StreamRestorer::saveFileInfoAndLiftReadOnly() {
    platform::Status examined = files_.examine(filePath_, &savedFileInfo_);
    haveFileInfo_ = examined.ok();
    if (haveFileInfo_ && isFileOfEarlierRecord()) {
        // Its streams would go onto the file an earlier record restored, as if merged into it.
        failRecord(RESTORE_NAME_TAKEN_WITHOUT_CASE, false);
        haveFileInfo_ = false;
        return true;
    }
    if (haveFileInfo_) liftReadOnly();
    return haveFileInfo_ || !examined.isMissing();
}

// Where names compare without case, two records whose names differ only in case (in a dump made
// where they did not) name the same file. The same file under a name that differs otherwise is a
// hard link of it: that is no collision.
bool StreamRestorer::isFileOfEarlierRecord() {
    if (!directoryNameCase().entriesWithoutCase) return false;
    uint64_t name = foldedUnitsHash(widePath_ + dirUnits_, fileNameEnd_ - dirUnits_);
    return !restoredFiles_.take(fileNameKey(name, savedFileInfo_.device, savedFileInfo_.inode));
}

// Where stream names compare without case, a stream whose name differs from an earlier one of
// the record only in case would overwrite it: the first one is kept.
void StreamRestorer::noteStreamName() {
    if (!directoryNameCase().streamsWithoutCase) return;
    uint64_t name = foldedUnitsHash(widePath_ + fileNameEnd_, streamNameBytes_ / 2);
    if (!recordStreams_.take(name)) failStream(RESTORE_NAME_TAKEN_WITHOUT_CASE, true);
}

// A read-only file takes no streams: the state is lifted for the writes and put back with the
// time.
void StreamRestorer::liftReadOnly() {
    uint32_t attributes = savedFileInfo_.attributes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    readOnlyLifted_ =
        files_.setAttributes(filePath_, settable(attributes & ~FILE_ATTRIBUTE_READONLY)).ok();
}

// The record's file is done: its read-only state and, where the writes changed it, its time go
// back, after its last stream is closed.
void StreamRestorer::finishFile() {
    if (fileNameEnd_ < WIDE_PATH_UNITS) {
        // A name that fills the path whole had no stream opened: nothing of it to put back.
        if (readOnlyLifted_) files_.setAttributes(filePath_, settable(savedFileInfo_.attributes));
        restoreLastWriteTime();
    }
    readOnlyLifted_ = haveFileInfo_ = false;
    streamsWrittenForFile_ = streamsSetForFile_ = 0;
}

void StreamRestorer::restoreLastWriteTime() {
    if (streamsWrittenForFile_ <= 0 || !haveFileInfo_) return;
    // A time that is still the saved one is left alone: setting it again would cut whatever
    // the file system keeps below a FILETIME's 100 ns.
    files_.putBackLastWriteTime(filePath_, savedFileInfo_);
}
