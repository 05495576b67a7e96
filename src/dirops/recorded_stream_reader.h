// What the restore and the verify of a dump share: the dump reader's events turned into the file
// and the named data stream each record names, with the stream's value collected, ready for the
// one to write it and the other to compare it.
//
// A stream's value is collected whole and handed on once its data block has ended and its
// length is the one its header records, so a stream is set (or compared) whole or not at all;
// only a value larger than the buffer (possible on NTFS) goes on in pieces as it is read.
//
// A failure of one stream gets its own error line naming it and ends that stream: the record's
// other streams are still tried. A failure of the file itself (its name, its absence, its
// record's check) ends the record. Either way the reading goes on with the next record.
//
// `Operation` (the restorer or the verifier) derives from this class and provides:
//   bool openStream()             the stream (filePath and the name in widePath), before its
//                                 first piece
//   bool streamIsOpen()           whether openStream() has opened it
//   bool takeValuePiece()         writes or compares value[0, valueLength)
//   void finishStream(int32_t)    the stream is over: 0, or the code of its failure
//   void discardStream()          closes a stream that is not to be kept
//   bool examineFile()            the record's file, filePath: false when it is missing
//   void reportFileMissing()
//   void beginRecord()            a file line follows
//   void takeRecordName(const uint8_t*, int32_t)  a file line that names an entry to work on
//   void noteStreamName()         a safe name of a stream to take is complete in widePath
//   void noteStreamLeftOut()      ... of a stream that the patterns leave out
//   void finishFile()             the record is over
#pragma once

#include <stdint.h>

#include "common/error_codes.h"
#include "common/growing_units.h"
#include "common/run_counters.h"
#include "common/stream_filter.h"
#include "dirops/safe_names.h"
#include "dump/dump_reader.h"
#include "dump/stream_header.h"
#include "output/output_sink.h"
#include "platform/file_system.h"
#include "platform/name_conversion.h"
#include "platform/path_rules.h"
#include "platform/stream_rules.h"

// A stream's value is collected whole before it is written, so that a stream is set at once or
// not at all. One byte more than the largest value Linux keeps (64 KiB): a value that fits is
// always whole here before anything is written, and a larger one (NTFS takes any size) is
// written in pieces of this size as it is read.
constexpr uint32_t STREAM_VALUE_SIZE = 65536 + 1;
// ":NAME:$DATA" around the name that users know.
constexpr int32_t STREAM_NAME_PREFIX_UNITS = 1;
constexpr int32_t STREAM_NAME_SUFFIX_UNITS = 6;
// The longest UTF-16 path of a record's stream: directory part, file name and stream name, then
// a NUL. Its limits are those of the path a stream's open takes on Windows.
constexpr int32_t WIDE_PATH_UNITS = platform::LONGEST_PATH_UNITS + 296;
// The longest path of the record's file: the directory part and the file line's name, then a NUL.
constexpr int32_t FILE_PATH_SIZE = platform::LONGEST_PATH_BYTES + DUMP_LINE_SIZE + 1;
// The bytes of a path that a file line's name of `length` bytes may become: a name in a legacy
// code page turns each of its bytes into three of UTF-8 at most.
constexpr int32_t PATH_BYTES_PER_NAME_BYTE = 3;

// What the restore or the verify of one dump came to.
struct RestoreResult {
    int32_t error;          // 0, or the code of a failure of the dump itself (3051 to 3053,
                            // 3057)
    uint32_t failedFiles;   // records with an error line (or an unsafe name) of their own
    bool damaged;           // the dump holds streams outside its records (3058)
    uint32_t streamsLeftOut;  // named data streams of the dump that the patterns left out

    // Whether anything of the dump failed or was skipped: the directory counts as an error,
    // and /R /C keeps the dump.
    bool anyFailed() const { return failedFiles != 0 || damaged; }
};

template <typename Operation>
class RecordedStreamReader {
protected:
    // `console` receives the lines, `counters` the run's totals; `runFilter` chooses the named
    // data streams taken (an operation whose USES_DUMP_PATTERNS is true applies the patterns a
    // dump records when the run has none).
    RecordedStreamReader(OutputSink& console, RunCounters& counters, const StreamFilter& runFilter,
                         platform::FileSystem& files)
        : console_(console),
          counters_(counters),
          runFilter_(runFilter),
          files_(files),
          reader_(operation()) {}
    RecordedStreamReader(const RecordedStreamReader&) = delete;
    RecordedStreamReader& operator=(const RecordedStreamReader&) = delete;

    // Reads the dump `dumpFile`, open and read exactly past its signature, for the directory
    // whose part (with its separator) is the first `dirPartLength` bytes of `directoryPart`.
    RestoreResult readDump(platform::ReadableFile& dumpFile, const char* directoryPart,
                           int32_t dirPartLength) {
        // A path's bytes never make more UTF-16 units than there are bytes.
        int32_t wideRoom = widePathRoom(dirPartLength + 1);
        dirUnits_ = files_.widenPath(directoryPart, dirPartLength, widePath_, wideRoom);
        if (dirUnits_ == 0) return RestoreResult{RESTORE_DIR_NOT_CONVERTED, 0, false, 0};
        filePath_.makeRoom(static_cast<size_t>(dirPartLength) + 1);
        for (int32_t i = 0; i < dirPartLength; ++i) filePath_[i] = directoryPart[i];
        filePath_[dirPartLength] = '\0';
        dirPartLength_ = dirPartLength;
        // No file, stream or block carries over from the dump of another directory.
        fileKnown_ = recordFailed_ = recordErrored_ = false;
        fileState_ = FileState::Unchecked;
        failedFiles_ = 0;
        streamsOutsideRecords_ = false;
        fileNameEnd_ = dirUnits_;
        dumpFilter_.clear();
        streamsLeftOut_ = 0;
        volume_ = VolumeStreams::Unknown;
        nameCaseKnown_ = false;
        stopCode_ = 0;
        DumpFileSource source{dumpFile, DUMP_SIGNATURE_LENGTH};
        int32_t error = reader_.read(source);
        return RestoreResult{error, failedFiles_, streamsOutsideRecords_, streamsLeftOut_};
    }

    // The patterns that choose the streams: the run's, or where the operation takes them and
    // the run has none, those the dump records.
    const StreamFilter& appliedFilter() const {
        return runFilter_.active() || !Operation::USES_DUMP_PATTERNS ? runFilter_ : dumpFilter_;
    }
    // Forgets the patterns of the dump read last.
    void forgetDumpPatterns() { dumpFilter_.clear(); }

    // Whether named streams may be kept where the directory lies, found out once per dump, at
    // its first stream to take and before any file is opened. A volume that keeps none ends
    // the reading with a line that says so.
    bool volumeMayKeepStreams() {
        if (volume_ == VolumeStreams::Unknown) volume_ = askVolume();
        if (volume_ != VolumeStreams::None) return true;
        refuseVolume();
        return false;
    }
    // Where the volume's flags alone cannot tell, a stream's open does: its outcome settles it.
    // True when the failed open showed that the volume keeps no named streams.
    bool openShowsNoStreams(bool opened) {
        if (volume_ != VolumeStreams::Doubtful) return false;
        volume_ = opened ? VolumeStreams::Kept : VolumeStreams::None;
        if (opened) return false;
        refuseVolume();
        return true;
    }

    // How names compare in the directory, asked once per dump when first needed.
    const platform::NameCase& directoryNameCase() {
        if (!nameCaseKnown_) {
            nameCase_ = onDirectoryPath([this](const char* path) { return files_.nameCase(path); });
            nameCaseKnown_ = true;
        }
        return nameCase_;
    }

    // Before the first stream of a record is opened: whether its file is there, found out once
    // per record (examineFile may have effects of its own: see the operation's).
    bool fileIsThere() {
        if (!volumeMayKeepStreams()) return false;
        if (fileState_ != FileState::Unchecked) return fileState_ == FileState::Present;
        if (fileNameEnd_ >= WIDE_PATH_UNITS) return false;  // its stream name never fitted
        bool present = operation().examineFile();
        fileState_ = present ? FileState::Present : FileState::Missing;
        if (!present) operation().reportFileMissing();
        return present;
    }

    // An alternate data stream of a file of this directory whose record has not failed.
    bool isStreamOfFile() const {
        return fileKnown_ && !recordFailed_ && headerReady_ && isAlternateData_;
    }
    bool isStreamToTake() const {
        return isStreamOfFile() && streamNameBytes_ >= 2 && !streamSkipped_;
    }

    // Ends the record with its error line, naming the file, or the file and the stream.
    void failRecord(int32_t code, bool namingStream) {
        if (recordFailed_) return;
        recordFailed_ = true;
        putErrorLine(code, namingStream);
    }

    // Ends the stream being read with its error line, naming the file and, when its name is
    // known whole, the stream; the record goes on with its next stream.
    void failStream(int32_t code, bool namingStream) {
        if (recordFailed_ || streamSkipped_) return;
        streamSkipped_ = true;
        putErrorLine(code, namingStream);
    }

    void putErrorLine(int32_t code, bool namingStream) {
        countRecordError();
        console_.putString("error ");
        console_.putDecimal(static_cast<uint32_t>(code));
        console_.putString(" at : ");
        putRecordName(namingStream);
        console_.putChar('\n');
    }

    // The record counts once among the records with errors, however many lines it gets.
    void countRecordError() {
        if (recordErrored_) return;
        recordErrored_ = true;
        ++failedFiles_;
        ++counters_.restoreFileErrors;
    }

    // The file's name as its line gives it; with `withStream`, ':' and the stream's name as
    // users know it (without ":" and ":$DATA", on Linux the attribute's name without "user.").
    void putRecordName(bool withStream) {
        putBytes(recordName_, recordNameLength_);
        int32_t units = streamNameBytes_ / 2;
        if (!withStream || units <= STREAM_NAME_PREFIX_UNITS + STREAM_NAME_SUFFIX_UNITS) return;
        console_.putChar(':');
        putStreamName(widePath_ + fileNameEnd_, units);
    }

    // The name users know of the stream ":NAME:$DATA" of `units` units: NAME, in the console's
    // code page (on Linux the attribute's name without "user.").
    void putStreamName(const char16_t* name, int32_t units) {
        int32_t inner = units - STREAM_NAME_PREFIX_UNITS - STREAM_NAME_SUFFIX_UNITS;
        if (inner <= 0) return;
        char bytes[DUMP_LINE_SIZE];
        int32_t count = platform::narrowUnits(name + STREAM_NAME_PREFIX_UNITS, inner, bytes,
                                              static_cast<int32_t>(sizeof(bytes)));
        putBytes(reinterpret_cast<const uint8_t*>(bytes), count);
    }

    void putBytes(const uint8_t* bytes, int32_t count) {
        console_.putText(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(count));
    }

    // What is known of the file that the current record names.
    enum class FileState { Unchecked, Present, Missing };
    // What is known of the volume the directory lies on.
    enum class VolumeStreams { Unknown, Kept, Doubtful, None };

    OutputSink& console_;
    RunCounters& counters_;
    const StreamFilter& runFilter_;
    platform::FileSystem& files_;
    StreamFilter dumpFilter_;  // the patterns the dump records
    uint32_t streamsLeftOut_ = 0;
    VolumeStreams volume_ = VolumeStreams::Unknown;
    platform::NameCase nameCase_;
    bool nameCaseKnown_ = false;
    int32_t stopCode_ = 0;  // the reading ends: the directory's volume keeps no named streams

    // The record: its name as the file line gives it.
    uint8_t recordName_[DUMP_LINE_SIZE];
    int32_t recordNameLength_ = 0;
    bool fileKnown_ = false;      // a record of a file of this directory is being read
    bool recordFailed_ = false;   // nothing more is done for the file (its error line is
                                  // printed, or a verify found it missing)
    bool recordErrored_ = false;  // its error line is printed
    FileState fileState_ = FileState::Unchecked;
    uint32_t failedFiles_ = 0;
    bool streamsOutsideRecords_ = false;

    // The stream being read: its header, its name after the file name in widePath, its value.
    StreamHeader streamHeader_;
    bool headerReady_ = false;
    bool isAlternateData_ = false;
    bool streamSkipped_ = false;
    bool nameChecked_ = false;
    int32_t streamNameBytes_ = 0;
    uint8_t value_[STREAM_VALUE_SIZE];
    uint32_t valueLength_ = 0;
    uint64_t valueWritten_ = 0;  // bytes already handed on, for values larger than the buffer

    // The record's file, and its stream name after its UTF-16 form: each grows to the longest
    // path of a dump, up to FILE_PATH_SIZE and WIDE_PATH_UNITS.
    GrowingUnits<char> filePath_;
    int32_t dirPartLength_ = 0;
    GrowingUnits<char16_t> widePath_;
    int32_t dirUnits_ = 0;
    int32_t fileNameEnd_ = 0;

private:
    friend class DumpReader<Operation>;

    Operation& operation() { return static_cast<Operation&>(*this); }

    // Makes room in widePath for its first `units` units, never more than WIDE_PATH_UNITS, and
    // gives the room there is.
    int32_t widePathRoom(int32_t units) {
        widePath_.makeRoom(static_cast<size_t>(units < WIDE_PATH_UNITS ? units : WIDE_PATH_UNITS));
        return static_cast<int32_t>(widePath_.room());
    }

    // What `ask` answers of the directory's path: filePath up to dirPartLength names it.
    template <typename Ask>
    auto onDirectoryPath(Ask ask) {
        char saved = filePath_[dirPartLength_];
        filePath_[dirPartLength_] = '\0';
        auto answer = ask(static_cast<const char*>(filePath_));
        filePath_[dirPartLength_] = saved;
        return answer;
    }

    // What the directory's volume says of named streams.
    VolumeStreams askVolume() {
        platform::VolumeStreams answer =
            onDirectoryPath([this](const char* path) { return files_.volumeStreams(path); });
        switch (answer) {
        case platform::VolumeStreams::None:
            return VolumeStreams::None;
        case platform::VolumeStreams::Doubtful:
            return VolumeStreams::Doubtful;
        default:
            return VolumeStreams::Kept;
        }
    }

    // The record being read is neither done nor an error of its own: the directory's error
    // stands for it.
    void refuseVolume() {
        recordFailed_ = recordErrored_ = true;
        if (stopCode_ != 0) return;
        stopCode_ = RESTORE_NO_NAMED_STREAMS;
        console_.putString(
            "- the volume of this directory keeps no named streams (FAT, exFAT, or "
            "no user extended attributes): nothing is written or compared here\n");
    }

    // A comment line before the first record: the patterns of a filtered backup.
    void takeLeadingComment(const uint8_t* line, uint32_t length) {
        readPatternLine(line, length, dumpFilter_);
    }
    int32_t readingStopped() const { return stopCode_; }

    // The reader's events.

    void endRecord() {
        operation().discardStream();
        operation().finishFile();
        fileState_ = FileState::Unchecked;
    }

    // A file line names the file whose streams follow. Well-formed lines naming anything but an
    // entry of the dump's own directory are reported, and their records skipped.
    void takeFileLine(const uint8_t* name, int32_t nameLength) {
        fileKnown_ = recordFailed_ = recordErrored_ = false;
        operation().beginRecord();
        if (name == nullptr) return;
        if (!isSafeFileName(name, nameLength)) {
            // Its streams are in the dump alone: a skip is an error, so the dump is kept.
            console_.putString("- unsafe file name skipped: ");
            putBytes(name, nameLength);
            console_.putChar('\n');
            countRecordError();
            return;
        }
        operation().takeRecordName(name, nameLength);
        for (int32_t i = 0; i < nameLength; ++i) recordName_[i] = name[i];
        recordNameLength_ = nameLength;
        // A name that is not UTF-8 was written in a legacy code page, and is read in it.
        int32_t wideRoom = widePathRoom(dirUnits_ + nameLength + 1) - dirUnits_;
        int32_t units = files_.widenDumpFileName(name, nameLength, widePath_ + dirUnits_, wideRoom);
        int32_t pathRoom = FILE_PATH_SIZE - 1 - dirPartLength_;
        if (pathRoom > PATH_BYTES_PER_NAME_BYTE * nameLength) {
            pathRoom = PATH_BYTES_PER_NAME_BYTE * nameLength;
        }
        filePath_.makeRoom(static_cast<size_t>(dirPartLength_ + pathRoom) + 1);
        int32_t bytes = units == 0 ? 0
                                   : platform::pathNameOfDumpName(
                                         name, nameLength, filePath_ + dirPartLength_, pathRoom);
        if (bytes == 0) {
            failRecord(RESTORE_NAME_NOT_CONVERTED, false);
            return;
        }
        filePath_[dirPartLength_ + bytes] = '\0';
        fileNameEnd_ = dirUnits_ + units;
        fileKnown_ = true;
        fileState_ = FileState::Unchecked;
    }

    void beginStream() {
        operation().discardStream();
        headerReady_ = isAlternateData_ = streamSkipped_ = nameChecked_ = false;
        streamNameBytes_ = 0;
        valueLength_ = 0;
        valueWritten_ = 0;
    }

    void takeHeader(const StreamHeader& header) {
        streamHeader_ = header;
        headerReady_ = true;
        isAlternateData_ = header.dwStreamId == BACKUP_ALTERNATE_DATA;
    }

    // Whole UTF-16LE units go in at once while they fit; the rest byte by byte, which meets the
    // end of the path.
    void takeNameBytes(const uint8_t* bytes, uint32_t count) {
        uint32_t k = 0;
        if (!streamSkipped_ && streamNameBytes_ % 2 == 0) {
            int32_t index = fileNameEnd_ + streamNameBytes_ / 2;
            uint32_t fit =
                index < WIDE_PATH_UNITS ? static_cast<uint32_t>(WIDE_PATH_UNITS - index) : 0;
            uint32_t units = count / 2 < fit ? count / 2 : fit;
            widePathRoom(index + static_cast<int32_t>(units));
            for (uint32_t u = 0; u < units; ++u) {
                widePath_[index + u] = static_cast<char16_t>(bytes[2 * u] | bytes[2 * u + 1] << 8);
            }
            k = 2 * units;
            streamNameBytes_ += static_cast<int32_t>(k);
        }
        for (; k < count; ++k) placeNameByte(bytes[k]);
    }

    // Places one byte of the name after the file name, as half of a UTF-16LE unit.
    void placeNameByte(uint8_t byte) {
        if (streamSkipped_) return;
        int32_t index = fileNameEnd_ + streamNameBytes_ / 2;
        if (index >= WIDE_PATH_UNITS) {
            if (isStreamOfFile()) failStream(RESTORE_NAME_TOO_LONG, false);
            streamSkipped_ = true;
            return;
        }
        widePathRoom(index + 1);
        if (streamNameBytes_ % 2 == 0) {
            widePath_[index] = byte;
        } else {
            widePath_[index] = static_cast<char16_t>(widePath_[index] | (byte << 8));
        }
        ++streamNameBytes_;
    }

    // A name that is not a named data stream is never opened: the main data "::$DATA", other
    // stream types, and names that would end the path early or lead out of the file are
    // reported and skipped.
    void endName() {
        nameChecked_ = true;
        if (!isStreamToTake()) return;
        int32_t end = fileNameEnd_ + streamNameBytes_ / 2;
        if (end >= WIDE_PATH_UNITS) {
            failStream(RESTORE_PATH_TOO_LONG, false);
            return;
        }
        widePathRoom(end + 1);
        widePath_[end] = 0;
        if (!isSafeStreamName(widePath_ + fileNameEnd_, end - fileNameEnd_)) {
            console_.putString("- unsafe stream name skipped\n");
            streamSkipped_ = true;
            countRecordError();
            return;
        }
        // Left out on purpose: neither written nor compared, and no error.
        if (!appliedFilter().takesStream(widePath_ + fileNameEnd_, end - fileNameEnd_)) {
            streamSkipped_ = true;
            ++streamsLeftOut_;
            ++counters_.streamsLeftOut;
            operation().noteStreamLeftOut();
            return;
        }
        operation().noteStreamName();
    }

    void markDataSkipped() { streamSkipped_ = true; }

    bool wantsData() const { return nameChecked_ && isStreamToTake(); }

    uint8_t* valueSpace(uint32_t* room) {
        *room = STREAM_VALUE_SIZE - valueLength_;
        return value_ + valueLength_;
    }

    bool takeValueBytes(uint32_t count) {
        valueLength_ += count;
        if (valueLength_ != STREAM_VALUE_SIZE) return true;
        handOnFullValue();
        return isStreamToTake();
    }

    // The buffer is full before the data block ends: a value larger than the buffer goes on as
    // it comes, unless it is already longer than its header says.
    void handOnFullValue() {
        if (valueWritten_ + valueLength_ > streamHeader_.size()) {
            operation().finishStream(RESTORE_SIZE_MISMATCH);
            return;
        }
        if (!operation().streamIsOpen() && !operation().openStream()) return;
        if (!operation().takeValuePiece()) return;
        valueWritten_ += valueLength_;
        valueLength_ = 0;
    }

    // The stream's blocks are over: its value is taken when it has the length its header
    // records.
    void endStream() {
        if (!wantsData()) return;
        if (valueWritten_ + valueLength_ != streamHeader_.size()) {
            operation().finishStream(RESTORE_SIZE_MISMATCH);
        } else if (operation().streamIsOpen() || operation().openStream()) {
            if (valueLength_ == 0 || operation().takeValuePiece()) operation().finishStream(0);
        }
    }

    // The record's check failed or is missing: it gets its name's line and its error line,
    // and nothing of it is read.
    void rejectRecord(const uint8_t* name, int32_t nameLength) {
        fileKnown_ = recordFailed_ = recordErrored_ = false;
        operation().beginRecord();
        operation().takeRecordName(name, nameLength);
        for (int32_t i = 0; i < nameLength; ++i) recordName_[i] = name[i];
        recordNameLength_ = nameLength;
        streamNameBytes_ = 0;
        failRecord(RESTORE_RECORD_CHECK_FAILED, false);
    }

    void reportStreamsOutsideRecords() {
        streamsOutsideRecords_ = true;
        console_.putString("- error ");
        console_.putDecimal(static_cast<uint32_t>(RESTORE_STREAMS_OUTSIDE_RECORDS));
        console_.putChar('\n');
    }

    void noteUncheckedDump() {
        console_.putString(
            "- notice: the dump has no check lines, so damage to it cannot be "
            "detected\n");
    }

    DumpReader<Operation> reader_;
};
