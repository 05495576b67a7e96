#include "dump/file_stream_dumper.h"

#include <string.h>

#include "common/error_codes.h"
#include "dump/dump_format.h"
#include "dump/path_parts.h"
#include "platform/path_rules.h"
#include "platform/stream_rules.h"

namespace {

constexpr const char SCRATCH_PREFIX[] = "efd";

const StreamFilter everyStream;

// The base name of `path`. A record is made of lines, so a CR or LF byte in a name (possible
// on POSIX) cannot be written as it is: it would end the file line and let the rest of the name
// pass for a line of the record. It is shown as the path separator instead, which no base name
// holds, so a restore takes the line for a name that is not a file of its directory and skips
// that record, rather than putting its streams on some other file.
void writeBaseNameOf(OutputSink& sink, const char* baseName, RecordCheck* check = nullptr) {
    uint32_t length = static_cast<uint32_t>(strlen(baseName));
    if (!holdsLineBreak(baseName)) {
        // The common case, a run at a time.
        sink.putText(baseName, length);
        if (check != nullptr) check->addNameBytes(reinterpret_cast<const uint8_t*>(baseName), length);
        return;
    }
    for (const char* c = baseName; *c != '\0'; ++c) {
        bool lineBreak = isLineBreak(*c);
        uint8_t written = lineBreak ? platform::APPENDED_SEPARATOR : static_cast<uint8_t>(*c);
        sink.putChar(written);
        if (check != nullptr) check->addNameBytes(&written, 1);
    }
}

void writeBaseName(OutputSink& sink, const char* path) {
    writeBaseNameOf(sink, path + baseNameOffset(path));
}

// The tag line appears only when a directory search reports the reparse point as well; a
// failed search is no error.
void writeReparseTag(OutputSink& sink, platform::FileSystem& files, const char* path) {
    uint32_t tag = 0;
    if (!files.reparseTag(path, &tag)) return;
    sink.putString("# Reparse tag: ");
    sink.putHex(tag, 8);
    sink.putChar('\n');
}

bool isMainData(const StreamHeader& header) {
    return (header.dwStreamId == BACKUP_DATA || header.dwStreamId == BACKUP_SPARSE_BLOCK) &&
           header.dwStreamNameSize == 0;
}

// The backup interface hands out an encrypted file's raw form, so its streams are read from a
// decrypted copy instead. A directory is never copied, whatever its attributes say.
bool needsDecryptedCopy(uint32_t attributes) {
    return (attributes & FILE_ATTRIBUTE_ENCRYPTED) && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

FileStreamDumper::FileStreamDumper(OutputSink& console, RunCounters& counters,
                                   const StreamFilter& filter, platform::FileSystem& files)
    : console_(console), counters_(counters), filter_(filter), files_(files) {}

FileStreamDumper::FileStreamDumper(OutputSink& console, RunCounters& counters)
    : FileStreamDumper(console, counters, everyStream) {}

void FileStreamDumper::writeInformationLines(OutputSink& sink, const char* path) {
    const platform::EntryFacts& facts = fileFacts_;
    sink.putString("# File attributes: ");
    sink.putHex(facts.attributes, 8);
    sink.putString("\n#-");
    writeAttributeNames(sink, facts.attributes);
    sink.putChar('\n');
    if (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) writeReparseTag(sink, files_, path);
    sink.putString("# LastWriteTime: ");
    sink.putHex(static_cast<uint32_t>(facts.lastWriteTime >> 32), 8);
    sink.putHex(static_cast<uint32_t>(facts.lastWriteTime), 8);
    sink.putChar('\n');
}

// Makes the scratch copy of `path` in its directory, decrypts it and opens it in `*file`.
// `*scratchMade` tells the caller that a scratch file exists and must be removed, also when a
// later step fails.
int32_t FileStreamDumper::openDecryptedCopy(OutputSink& sink, const char* path, Streams* streams,
                                            bool* scratchMade) {
    directoryPartOf(path, &scratchDir_);
    if (!files_.makeScratchName(scratchDir_.c_str(), SCRATCH_PREFIX, &copyPath_).ok()) {
        return DUMP_ERROR_TEMP_NAME;
    }
    *scratchMade = true;
    scratchCopy_.arm(copyPath_.c_str());

    // The record so far goes out before the console says what is happening.
    sink.flush();
    console_.putString("# creating a copy <");
    writeBaseName(console_, copyPath_.c_str());
    console_.putString("> of encrypted file <");
    writeBaseName(console_, path);
    console_.putString("> ...\n");
    console_.flush();
    if (!files_.copyFile(path, copyPath_.c_str()).ok()) return DUMP_ERROR_COPY;
    // The copy takes the file's read-only attribute along, which would keep it from being
    // decrypted and removed.
    files_.setAttributes(copyPath_.c_str(), FILE_ATTRIBUTE_NORMAL);

    console_.putString("# decrypting ...\n");
    console_.flush();
    if (!files_.decrypt(copyPath_.c_str()).ok()) return DUMP_ERROR_DECRYPT;

    return files_.openEntryStreams(copyPath_.c_str(), nullptr, streams).ok() ? 0
                                                                             : DUMP_ERROR_OPEN_COPY;
}

// Each file counts once per kind, at its first stream of that kind.
void FileStreamDumper::countStream() {
    RunCounters& c = counters_;
    const StreamHeader& header = streamHeader_;
    ++c.streamsTotal;
    bool named = header.dwStreamNameSize != 0;
    if (named) {
        ++c.namedStreamsTotal;
        if (namedInFile_++ == 0) ++c.filesWithNamed;
    }
    if (header.dwStreamId == BACKUP_ALTERNATE_DATA) {
        ++c.altStreamsTotal;
        if (altInFile_++ == 0) ++c.filesWithAlt;
        if (named) {
            ++c.namedAltTotal;
            if (namedAltInFile_++ == 0) ++c.filesWithNamedAlt;
        }
    }
}

void FileStreamDumper::writeStreamLine(OutputSink& sink) {
    check_.endBlock();
    sink.putString("# Stream ");
    sink.putDecimal(++streamOrdinal_);
    sink.putString(". ");
    writeStreamTypeName(sink, streamHeader_.dwStreamId);
    writeStreamAttributes(sink, streamHeader_.dwStreamAttributes);
    sink.putChar('\n');
}

// Reads `remaining` bytes of the current stream in chunks of at most one buffer, each chunk
// written as hex lines at once. False when a read fails; a read of 0 bytes ends the part early,
// and `*whole` tells whether it did not. With `keepName` the bytes are kept as the stream name.
bool FileStreamDumper::dumpStreamPart(OutputSink& sink, platform::EntryStreams& streams,
                                      uint64_t remaining, char prefix, bool withText, bool* whole,
                                      bool keepName) {
    while (remaining != 0) {
        uint32_t wanted =
            remaining < IO_BUFFER_SIZE ? static_cast<uint32_t>(remaining) : IO_BUFFER_SIZE;
        uint32_t got = 0;
        if (!streams.read(ioBuffer_, wanted, &got).ok()) return false;
        if (got == 0) break;
        if (got > wanted) got = wanted;  // a count past the request would read past ioBuffer
        writeHexLines(sink, ioBuffer_, static_cast<int32_t>(got), prefix, withText);
        if (keepName) keepNamePiece(got);
        check_.addBlockBytes(prefix, ioBuffer_, got);
        remaining -= got;
    }
    *whole = remaining == 0;
    return true;
}

void FileStreamDumper::keepNamePiece(uint32_t count) {
    if (!streamNameFits_ || STREAM_NAME_ROOM - streamNameLength_ < count) {
        streamNameFits_ = false;
        return;
    }
    memcpy(streamName_ + streamNameLength_, ioBuffer_, count);
    streamNameLength_ += count;
}

// Reads the current stream's whole name into ioBuffer (it fits: see dumpOneStream); `*got` is
// how much of it came. False when a read fails.
bool FileStreamDumper::readWholeName(platform::EntryStreams& streams, uint32_t* got) {
    uint32_t wanted = streamHeader_.dwStreamNameSize;
    *got = 0;
    while (*got < wanted) {
        uint32_t piece = 0;
        if (!streams.read(ioBuffer_ + *got, wanted - *got, &piece).ok()) return false;
        if (piece == 0) break;
        if (piece > wanted - *got) piece = wanted - *got;
        *got += piece;
    }
    return true;
}

// Whether the named data stream whose name is the `nameBytes` bytes in ioBuffer is one the
// filter leaves out.
bool FileStreamDumper::isLeftOut(uint32_t nameBytes) const {
    if (!filter_.active() || streamHeader_.dwStreamId != BACKUP_ALTERNATE_DATA) return false;
    char16_t name[IO_BUFFER_SIZE / 2];
    int32_t units = nameInBuffer(nameBytes, name);
    return !filter_.takesStream(name, units);
}

// A replacement's scratch stream is this program's own, never the user's: it is not recorded,
// nor counted as left out.
bool FileStreamDumper::isScratchStream(uint32_t nameBytes) const {
    if (streamHeader_.dwStreamId != BACKUP_ALTERNATE_DATA) return false;
    char16_t name[IO_BUFFER_SIZE / 2];
    int32_t units = nameInBuffer(nameBytes, name);
    return platform::isLeftScratchStream(name, units);
}

int32_t FileStreamDumper::nameInBuffer(uint32_t nameBytes, char16_t* name) const {
    int32_t units = static_cast<int32_t>(nameBytes / 2);
    for (int32_t i = 0; i < units; ++i) {
        name[i] = static_cast<char16_t>(ioBuffer_[2 * i] | ioBuffer_[2 * i + 1] << 8);
    }
    return units;
}

// One stream block after its header has been read: stream line, header, name and data lines.
// A name that fits the buffer is read first, so that a stream the filter leaves out leaves no
// line at all; only a name longer than any volume keeps goes out as it is read.
int32_t FileStreamDumper::dumpOneStream(OutputSink& sink, platform::EntryStreams& streams,
                                        uint32_t headerBytes) {
    const StreamHeader& header = streamHeader_;
    bool nameFirst = header.dwStreamNameSize <= IO_BUFFER_SIZE;
    uint32_t nameBytes = 0;
    bool nameRead = !nameFirst || readWholeName(streams, &nameBytes);
    if (nameRead && nameFirst && isScratchStream(nameBytes)) {
        streams.skipData(header.size());
        return 0;
    }
    if (nameRead && nameFirst && isLeftOut(nameBytes)) {
        ++counters_.streamsLeftOut;
        streams.skipData(header.size());
        return 0;
    }
    writeStreamLine(sink);
    writeHexLines(sink, reinterpret_cast<const uint8_t*>(&header),
                  static_cast<int32_t>(headerBytes), '@', false);
    check_.addBlockBytes('@', reinterpret_cast<const uint8_t*>(&header), headerBytes);
    countStream();

    bool gathers = recordedStreams_ != nullptr && header.dwStreamId == BACKUP_ALTERNATE_DATA &&
                   header.dwStreamNameSize != 0;
    streamNameLength_ = 0;
    streamNameFits_ = true;
    bool nameWhole = false;
    // The part of a name read before a failure is written too, as it is read.
    if (nameFirst && nameBytes != 0) {
        writeHexLines(sink, ioBuffer_, static_cast<int32_t>(nameBytes), '$', true);
        check_.addBlockBytes('$', ioBuffer_, nameBytes);
        if (gathers) keepNamePiece(nameBytes);
    }
    if (nameFirst) nameWhole = nameRead && nameBytes == header.dwStreamNameSize;
    if (!nameRead || (!nameFirst && !dumpStreamPart(sink, streams, header.dwStreamNameSize, '$',
                                                    true, &nameWhole, gathers))) {
        return DUMP_ERROR_READ_NAME;
    }
    // The unnamed main data is never dumped, nor a sparse file's data, which the backup
    // interface reports in blocks of its own; the seek below passes over all of it.
    bool dataWhole = false;
    if (isMainData(header)) {
        sink.putString("% ... dump skipped ...\n");
        check_.markSkipped('%');
    } else if (!dumpStreamPart(sink, streams, header.size(), '%',
                               header.dwStreamId == BACKUP_ALTERNATE_DATA, &dataWhole, false)) {
        return DUMP_ERROR_READ_DATA;
    }
    if (gathers && nameWhole && dataWhole && streamNameFits_) {
        const uint8_t* file = reinterpret_cast<const uint8_t*>(recordName_);
        recordedStreams_->add(file, static_cast<uint32_t>(strlen(recordName_)), streamName_,
                              streamNameLength_);
    }
    // Skips whatever of the data was not read; it never passes the next header.
    streams.skipData(header.size());
    return 0;
}

// Every stream of the open entry; closing the entry releases what the reading holds.
int32_t FileStreamDumper::dumpStreams(OutputSink& sink, platform::EntryStreams& streams) {
    ++counters_.filesDumped;
    for (;;) {
        uint32_t got = 0;
        if (!streams.read(reinterpret_cast<uint8_t*>(&streamHeader_), STREAM_HEADER_SIZE, &got)
                 .ok()) {
            return DUMP_ERROR_READ_HEADER;
        }
        if (got == 0) return 0;
        if (got > STREAM_HEADER_SIZE) got = STREAM_HEADER_SIZE;
        int32_t result = dumpOneStream(sink, streams, got);
        if (result != 0) return result;
    }
}

// Everything between the file line and the error line; the entry is closed before it returns.
int32_t FileStreamDumper::dumpRecordBody(OutputSink& sink, const char* path,
                                         const platform::EntryFacts* listed, bool* scratchMade) {
    Streams streams;
    if (!files_.openEntryStreams(path, listed, &streams).ok()) {
        sink.putString("# access denied\n");
        return DUMP_ERROR_OPEN;
    }
    if (!streams->facts(&fileFacts_).ok()) return DUMP_ERROR_FILE_INFO;
    writeInformationLines(sink, path);
    if (needsDecryptedCopy(fileFacts_.attributes)) {
        streams.reset();
        int32_t result = openDecryptedCopy(sink, path, &streams, scratchMade);
        if (result != 0) return result;
    }
    return dumpStreams(sink, *streams);
}

// The scratch copy goes on every path once it exists, also when copying into it failed, so
// no empty "efd" file is ever left behind.
void FileStreamDumper::removeScratchCopy() {
    bool removed = files_.removeFile(copyPath_.c_str()).ok();
    scratchCopy_.disarm();
    if (removed) return;
    console_.putString("# Warning - failed in removing copy file\n");
    console_.flush();
}

DumpResult FileStreamDumper::dumpFileStreams(OutputSink& sink, const char* path,
                                             const platform::EntryFacts* listed) {
    streamOrdinal_ = namedInFile_ = altInFile_ = namedAltInFile_ = 0;
    recordName_ = path + baseNameOffset(path);
    sink.putChar('<');
    check_.beginRecord(nullptr, 0);
    writeBaseNameOf(sink, recordName_, &check_);
    sink.putString(">\n");

    bool scratchMade = false;
    int32_t result = dumpRecordBody(sink, path, listed, &scratchMade);
    if (result != 0) {
        sink.putString("# Error ");
        sink.putDecimal(static_cast<uint32_t>(result));
        sink.putChar('\n');
        sink.flush();
        ++counters_.fileErrors;
    }
    if (scratchMade) removeScratchCopy();
    // What a restore takes from the record, so that it can tell a damaged one before it
    // writes anything.
    sink.putString(RECORD_CHECK_PREFIX);
    sink.putHex(check_.value(), 8);
    sink.putChar('\n');
    sink.putString("#\n");
    sink.flush();
    return DumpResult{result, namedAltInFile_ != 0};
}
