// Re-creates the named data streams that a dump file records, on the files of its directory.
//
// The dump is read in pieces of RESTORE_READ_SIZE bytes and cut into lines; the first byte of a
// line gives its kind, and lines of one kind form a block. A stream is its header block, its
// name block and its data block; its value is collected whole and set once the data block has
// ended and its length is the one the header records, so a stream holds either its old value
// or exactly the dump's. Only a value larger than the buffer (possible on NTFS) is written in
// pieces as it is read.
//
// A failure that belongs to one file or one stream gets its own error line naming it and ends
// that file's record; the restore goes on with the next record. Only a failure of the dump
// itself ends the directory's restore: a read error, or a line longer than the line store,
// which this program never writes (taking only its first part could read a longer file name
// as a shorter one).
#include "dirops/stream_restorer.h"

#include <string.h>

#include "common/error_codes.h"
#include "dirops/hex_columns.h"
#include "dirops/line_kinds.h"
#include "dirops/safe_names.h"
#include "dirops/settable_attributes.h"
#include "platform/name_encoding.h"
#include "platform/stream_rules.h"

namespace {

uint32_t littleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The kind of line each first byte begins, KIND_NONE for a continuation line: a look-up, as
// every line of a dump asks it (a switch's jump would be hard to predict).
struct FirstByteKinds {
    int8_t kind[256];
    constexpr FirstByteKinds() : kind() {
        kind['<'] = KIND_FILE;
        kind['#'] = KIND_COMMENT;
        kind['$'] = KIND_NAME;
        kind['%'] = KIND_DATA;
        kind['@'] = KIND_HEADER;
    }
};
constexpr FirstByteKinds FIRST_BYTE_KINDS;

int32_t kindOfFirstByte(uint8_t first, int32_t current) {
    int32_t kind = FIRST_BYTE_KINDS.kind[first];
    return kind == KIND_NONE ? current : kind;
}

bool isMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}


}  // namespace

StreamRestorer::StreamRestorer(OutputSink& console, RunCounters& counters)
    : console(console), counters(counters), streamHandle(INVALID_HANDLE_VALUE) {}

RestoreResult StreamRestorer::restoreStreams(HANDLE dumpFile, const char* directoryPart,
                                             int32_t dirPartLength) {
    verifying = false;
    return readDump(dumpFile, directoryPart, dirPartLength);
}

RestoreResult StreamRestorer::verifyStreams(HANDLE dumpFile, const char* directoryPart,
                                            int32_t dirPartLength) {
    verifying = true;
    return readDump(dumpFile, directoryPart, dirPartLength);
}

RestoreResult StreamRestorer::readDump(HANDLE dumpFile, const char* directoryPart,
                                       int32_t dirPartLength) {
    if (verifying) recordNames.clear();  // only a verify asks which names have records
    ReadState state;
    state.dirUnits =
        MultiByteToWideChar(CP_ACP, 0, directoryPart, dirPartLength, widePath, WIDE_PATH_UNITS);
    if (state.dirUnits == 0) return RestoreResult{RESTORE_DIR_NOT_CONVERTED, 0};
    // No file, stream or block carries over from the dump of another directory.
    fileKnown = recordFailed = recordErrored = haveFileInfo = readOnlyLifted = false;
    fileState = FileState::Unchecked;
    streamsWrittenForFile = streamsSetForFile = 0;
    failedFiles = 0;
    fileNameEnd = state.dirUnits;
    beginStream();

    int32_t error = 0;
    for (;;) {
        DWORD bytesRead = 0;
        if (!ReadFile(dumpFile, readBuffer, RESTORE_READ_SIZE, &bytesRead, nullptr)) {
            error = RESTORE_READ_FAILED;
            break;
        }
        if (bytesRead == 0) {
            // The end: a last line without a line end is dropped.
            endBlock(state.kind, KIND_NONE);
            break;
        }
        error = takeBytes(state, bytesRead);
        if (error != 0) break;
    }
    // A large value whose dump broke off is not left half written.
    discardStream();
    finishFile();
    return RestoreResult{error, failedFiles};
}

// Whether a complete line of `text` bytes at `start` may be read where it lies, without a copy:
// a hex line (CR and NUL bytes inside it are passed over as it is decoded, as if removed), or
// any other line without CR or NUL before its line end.
bool StreamRestorer::readableInPlace(const ReadState& state, const uint8_t* start,
                                     DWORD text) const {
    if (state.lineLength != 0 || text == 0 || text > RESTORE_LINE_SIZE) return false;
    if (start[0] == '\r' || start[0] == '\0') return false;  // its first byte is another
    if (isHexKind(kindOfFirstByte(start[0], state.kind))) return true;
    return memchr(start, '\r', text) == nullptr && memchr(start, '\0', text) == nullptr;
}

// Feeds the bytes of one read into lines; returns an error code of the dump. A line that lies
// whole in the read is taken where it is; one that goes on in the next read, or holds CR or NUL
// bytes that must go, is gathered in the line store without them.
int32_t StreamRestorer::takeBytes(ReadState& state, DWORD count) {
    DWORD i = 0;
    while (i < count) {
        const uint8_t* start = readBuffer + i;
        const uint8_t* end = static_cast<const uint8_t*>(memchr(start, '\n', count - i));
        DWORD piece = end == nullptr ? count - i : static_cast<DWORD>(end - start);
        DWORD text = piece != 0 && start[piece - 1] == '\r' ? piece - 1 : piece;
        i += piece + (end == nullptr ? 0 : 1);
        if (end != nullptr && readableInPlace(state, start, text)) {
            state.line = start;
            state.lineLength = text;
            takeLine(state);
            state.lineLength = 0;
            continue;
        }
        for (DWORD j = 0; j < piece; ++j) {
            uint8_t c = start[j];
            if (c == '\r' || c == '\0') continue;
            if (state.lineLength == RESTORE_LINE_SIZE) return RESTORE_LINE_TOO_LONG;
            lineBuffer[state.lineLength++] = c;
        }
        if (end == nullptr || state.lineLength == 0) continue;
        state.line = lineBuffer;
        takeLine(state);
        state.lineLength = 0;
    }
    return 0;
}

void StreamRestorer::takeLine(ReadState& state) {
    int32_t previous = state.kind;
    state.kind = kindOfFirstByte(state.line[0], previous);
    // The block before the line ends first: its stream is set while its file is current.
    if (state.kind != previous) {
        endBlock(previous, state.kind);
        state.highNibble = -1;
    }
    if (state.line[0] == '<') takeFileLine(state);
    if (isHexKind(state.kind)) {
        scanHexLine(state);
    } else {
        beginStream();  // no stream reaches past a comment or a file line
    }
}

// A file line names the file whose streams follow. Well-formed lines naming anything but an
// entry of the dump's own directory are reported, and their records skipped.
void StreamRestorer::takeFileLine(const ReadState& state) {
    finishFile();
    fileKnown = recordFailed = recordErrored = recordDiffers = false;
    int32_t end = static_cast<int32_t>(state.lineLength);
    while (end > 0 && state.line[end - 1] <= 0x20) --end;
    if (end < 3 || state.line[end - 1] != '>') return;
    const uint8_t* name = state.line + 1;
    int32_t nameLength = end - 2;
    if (!isSafeFileName(name, nameLength)) {
        ++counters.unsafeNamesSkipped;
        console.putString("- unsafe file name skipped: ");
        putBytes(name, nameLength);
        console.putChar('\n');
        return;
    }
    // A verify shows only what differs.
    if (!verifying) {
        console.putString("    ");
        putBytes(name, nameLength);
        console.putChar('\n');
    }
    for (int32_t i = 0; i < nameLength; ++i) recordName[i] = name[i];
    recordNameLength = nameLength;
    if (verifying) {
        recordNames.add(name, nameLength);
        recordStreams.clear();
    }
    // A name that is not UTF-8 was written in a legacy code page, and is read in it.
    int32_t capacity = WIDE_PATH_UNITS - state.dirUnits;
    UINT codePage = platform::codePageOfDumpName(name, nameLength);
    int32_t units = capacity <= 0 ? 0
                                  : MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(name),
                                                        nameLength, widePath + state.dirUnits,
                                                        capacity);
    if (units == 0) {
        failRecord(RESTORE_NAME_NOT_CONVERTED, false);
        return;
    }
    fileNameEnd = state.dirUnits + units;
    fileKnown = true;
    fileState = FileState::Unchecked;
    fileStreamsListed = false;
}

// Decodes the hex digits of a header, stream-name or data line after its first byte. A '.'
// ("% ... dump skipped ...") marks a stream whose data is not in the dump. Digits pair up
// whatever the spaces between them; the columns a dump is written in are decoded a run at a
// time, straight into the value for the data of a stream to restore.
void StreamRestorer::scanHexLine(ReadState& state) {
    bool collecting = state.kind == KIND_DATA && nameChecked && isStreamToRestore();
    uint8_t bytes[RESTORE_LINE_SIZE / 3];
    uint32_t i = 1;
    while (i < state.lineLength) {
        // A run of columns is decoded where one begins: a space and a digit.
        if (state.highNibble < 0 && i + 2 < state.lineLength && state.line[i] == ' ' &&
            HEX_DIGITS.value[state.line[i + 1]] >= 0) {
            uint8_t* out = collecting ? value + valueLength : bytes;
            uint32_t room = collecting ? STREAM_VALUE_SIZE - valueLength : sizeof bytes;
            uint32_t count = decodeHexColumns(state.line, state.lineLength, &i, out, room);
            if (collecting) {
                valueLength += count;
                if (valueLength == STREAM_VALUE_SIZE) {
                    flushValue();
                    collecting = isStreamToRestore();
                }
            } else if (state.kind != KIND_DATA) {
                takeBlockBytes(state.kind, bytes, count);
            }
            if (count != 0 || i >= state.lineLength) continue;
        }
        uint8_t c = state.line[i++];
        int32_t digit = HEX_DIGITS.value[c];
        if (digit < 0) {
            if (c == ' ' || c == '\r' || c == '\0') continue;
            if (c == '.') streamSkipped = true;
            return;
        }
        if (state.highNibble < 0) {
            state.highNibble = digit;
            continue;
        }
        uint8_t byte = static_cast<uint8_t>(state.highNibble << 4 | digit);
        state.highNibble = -1;
        if (!collecting) {
            if (state.kind != KIND_DATA) takeBlockBytes(state.kind, &byte, 1);
            continue;
        }
        value[valueLength++] = byte;
        if (valueLength == STREAM_VALUE_SIZE) {
            flushValue();
            collecting = isStreamToRestore();
        }
    }
}

// Bytes of a header or a stream name (scanHexLine puts data into the value itself).
void StreamRestorer::takeBlockBytes(int32_t kind, const uint8_t* bytes, uint32_t count) {
    if (kind == KIND_HEADER) {
        takeHeaderBytes(bytes, count);
    } else if (kind == KIND_NAME) {
        placeNameBytes(bytes, count);
    }
}

// A header's bytes; more than a header is no header.
void StreamRestorer::takeHeaderBytes(const uint8_t* bytes, uint32_t count) {
    if (headerLength < STREAM_HEADER_SIZE) {
        uint32_t room = STREAM_HEADER_SIZE - headerLength;
        memcpy(headerBytes + headerLength, bytes, count < room ? count : room);
    }
    uint32_t total = headerLength + count;
    headerLength = total > STREAM_HEADER_SIZE ? STREAM_HEADER_SIZE + 1 : total;
}

// Whole UTF-16LE units go in at once while they fit; the rest byte by byte, which meets the
// end of the path.
void StreamRestorer::placeNameBytes(const uint8_t* bytes, uint32_t count) {
    uint32_t k = 0;
    if (!streamSkipped && streamNameBytes % 2 == 0) {
        int32_t index = fileNameEnd + streamNameBytes / 2;
        uint32_t fit = index < WIDE_PATH_UNITS ? static_cast<uint32_t>(WIDE_PATH_UNITS - index) : 0;
        uint32_t units = count / 2 < fit ? count / 2 : fit;
        for (uint32_t u = 0; u < units; ++u) {
            widePath[index + u] = static_cast<WCHAR>(bytes[2 * u] | bytes[2 * u + 1] << 8);
        }
        k = 2 * units;
        streamNameBytes += static_cast<int32_t>(k);
    }
    for (; k < count; ++k) placeNameByte(bytes[k]);
}

// Places the name's bytes after the file name, as UTF-16LE units.
void StreamRestorer::placeNameByte(uint8_t byte) {
    if (streamSkipped) return;
    int32_t index = fileNameEnd + streamNameBytes / 2;
    if (index >= WIDE_PATH_UNITS) {
        if (isStreamOfFile()) failRecord(RESTORE_NAME_TOO_LONG, false);
        streamSkipped = true;
        return;
    }
    if (streamNameBytes % 2 == 0) {
        widePath[index] = byte;
    } else {
        widePath[index] = static_cast<WCHAR>(widePath[index] | (byte << 8));
    }
    ++streamNameBytes;
}

// A block of `kind` ends and one of `nextKind` begins: a header is taken, a name checked, and a
// stream whose name or data block ends without data following is complete.
void StreamRestorer::endBlock(int32_t kind, int32_t nextKind) {
    if (kind == KIND_HEADER) takeHeader();
    if (kind == KIND_NAME) checkStreamName();
    if ((kind == KIND_NAME || kind == KIND_DATA) && nextKind != KIND_DATA) commitStream();
    if (nextKind == KIND_HEADER) beginStream();
}

void StreamRestorer::beginStream() {
    discardStream();
    headerLength = 0;
    headerReady = isAlternateData = streamSkipped = nameChecked = false;
    streamNameBytes = 0;
    valueLength = 0;
    valueWritten = 0;
}

void StreamRestorer::takeHeader() {
    if (headerLength != STREAM_HEADER_SIZE) return;
    streamHeader.dwStreamId = littleEndian32(headerBytes);
    streamHeader.dwStreamAttributes = littleEndian32(headerBytes + 4);
    streamHeader.sizeLow = littleEndian32(headerBytes + 8);
    streamHeader.sizeHigh = littleEndian32(headerBytes + 12);
    streamHeader.dwStreamNameSize = littleEndian32(headerBytes + 16);
    headerReady = true;
    isAlternateData = streamHeader.dwStreamId == BACKUP_ALTERNATE_DATA;
}

// A name that is not a named data stream is never opened: the main data "::$DATA", other
// stream types, and names that would end the path early or lead out of the file are reported
// and skipped.
void StreamRestorer::checkStreamName() {
    nameChecked = true;
    if (!isStreamToRestore()) return;
    int32_t end = fileNameEnd + streamNameBytes / 2;
    if (end >= WIDE_PATH_UNITS) {
        failRecord(RESTORE_PATH_TOO_LONG, false);
        return;
    }
    widePath[end] = 0;
    if (!isSafeStreamName(widePath + fileNameEnd, end - fileNameEnd)) {
        ++counters.unsafeNamesSkipped;
        console.putString("- unsafe stream name skipped\n");
        streamSkipped = true;
        return;
    }
    if (verifying) noteRecordedStream();
}

// An alternate data stream of a file of this directory whose record has not failed.
bool StreamRestorer::isStreamOfFile() const {
    return fileKnown && !recordFailed && headerReady && isAlternateData;
}

bool StreamRestorer::isStreamToRestore() const {
    return isStreamOfFile() && streamNameBytes >= 2 && !streamSkipped;
}

// The buffer is full before the data block ends: a value larger than the buffer is written as
// it comes, unless it is already longer than its header says.
void StreamRestorer::flushValue() {
    if (valueWritten + valueLength > streamHeader.size()) {
        finishStream(RESTORE_SIZE_MISMATCH);
        return;
    }
    if (streamHandle == INVALID_HANDLE_VALUE && !openStream()) return;
    if (!(verifying ? compareValue() : writeValue())) return;
    valueWritten += valueLength;
    valueLength = 0;
}

// The stream's blocks are over: its value is set when it has the length its header records.
void StreamRestorer::commitStream() {
    if (nameChecked && isStreamToRestore()) {
        if (valueWritten + valueLength != streamHeader.size()) {
            finishStream(RESTORE_SIZE_MISMATCH);
        } else if (streamHandle != INVALID_HANDLE_VALUE || openStream()) {
            bool taken = valueLength == 0 || (verifying ? compareValue() : writeValue());
            if (taken) finishStream(0);
        }
    }
    beginStream();
}

// Opens the stream for writing on an existing file (a restore never creates one).
bool StreamRestorer::openStream() {
    if (!checkFile()) return false;
    if (verifying) return openStreamToCompare();
    // Windows refuses CREATE_ALWAYS on a hidden or system file unless the open says so.
    DWORD kept = haveFileInfo ? savedFileInfo.dwFileAttributes &
                                    (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
                              : 0;
    streamHandle = CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_FLAG_OPEN_REPARSE_POINT | kept, nullptr);
    if (streamHandle == INVALID_HANDLE_VALUE) {
        failRecord(RESTORE_CREATE_FAILED, true);
        return false;
    }
    // Where the open creates the stream, CREATE_ALWAYS tells an existing one by this code, and a
    // new one goes again on failure.
    removeOnFailure =
        platform::STREAM_EXISTS_FROM_ITS_OPEN && GetLastError() != ERROR_ALREADY_EXISTS;
    ++streamsWrittenForFile;
    return true;
}

bool StreamRestorer::writeValue() {
    DWORD written = 0;
    if (!WriteFile(streamHandle, value, valueLength, &written, nullptr)) {
        finishStream(RESTORE_WRITE_FAILED);
        return false;
    }
    if (written < valueLength) {
        finishStream(RESTORE_WRITE_SHORT);
        return false;
    }
    return true;
}

// Closes the stream, whose value is set at the close, and reports the outcome: a stream counts
// as restored only once its value is set.
void StreamRestorer::finishStream(int32_t failure) {
    if (verifying) {
        finishComparison(failure);
        return;
    }
    if (streamHandle != INVALID_HANDLE_VALUE) {
        bool closed = CloseHandle(streamHandle) != 0;
        streamHandle = INVALID_HANDLE_VALUE;
        if (!closed && failure == 0) failure = RESTORE_WRITE_FAILED;
        if (failure != 0 && removeOnFailure) DeleteFileW(widePath);
    }
    if (failure != 0) {
        failRecord(failure, true);
        return;
    }
    ++counters.streamsRestored;
    if (streamsSetForFile++ == 0) {
        console.putString("* restoring streams ...\n");
        ++counters.filesRestored;
    }
}

// Closes a stream whose value is not to be kept, without a word; one it created goes again.
void StreamRestorer::discardStream() {
    if (streamHandle == INVALID_HANDLE_VALUE) return;
    CloseHandle(streamHandle);
    streamHandle = INVALID_HANDLE_VALUE;
    if (removeOnFailure && !verifying) DeleteFileW(widePath);
}

// Before the first stream of a record is written: the file must exist, and its information is
// read so that its time and read-only state can be put back afterwards.
bool StreamRestorer::checkFile() {
    if (fileState != FileState::Unchecked) return fileState == FileState::Present;
    if (fileNameEnd >= WIDE_PATH_UNITS) return false;  // its stream name never fitted
    WCHAR saved = widePath[fileNameEnd];
    widePath[fileNameEnd] = 0;
    bool missing = verifying ? isMissing() : !saveFileInfo() && isMissingError(GetLastError());
    widePath[fileNameEnd] = saved;
    if (missing) {
        fileState = FileState::Missing;
        if (verifying) {
            reportDifference("file missing");
            recordFailed = true;
        } else {
            failRecord(RESTORE_FILE_MISSING, false);
        }
        return false;
    }
    fileState = FileState::Present;
    return true;
}

// Reads the information of the file widePath names, for its time and read-only state, and
// lifts the read-only state for the writes; false when the file cannot be opened.
bool StreamRestorer::saveFileInfo() {
    HANDLE file = CreateFileW(widePath, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                              OPEN_ENTRY_ITSELF, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    haveFileInfo = GetFileInformationByHandle(file, &savedFileInfo) != 0;
    CloseHandle(file);
    if (haveFileInfo) liftReadOnly();
    return true;
}

// A verify only asks whether the file widePath names is there, and lists its streams in the
// same call: which of them the record names are compared, the others are not in the dump.
bool StreamRestorer::isMissing() {
    fileStreamsListed = true;
    return !fileStreams.readFrom(widePath);
}

// A read-only file takes no streams: the state is lifted for the writes (widePath names the
// file) and put back with the time.
void StreamRestorer::liftReadOnly() {
    DWORD attributes = savedFileInfo.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    readOnlyLifted = SetFileAttributesW(widePath, settable(attributes & ~FILE_ATTRIBUTE_READONLY));
}

// The record's file is done: its read-only state and, where the writes changed it, its time go
// back, after its last stream is closed.
void StreamRestorer::finishFile() {
    if (verifying) {
        verifyFile();
    } else if (fileNameEnd < WIDE_PATH_UNITS) {
        // A name that fills the path whole had no stream opened: nothing of it to put back.
        widePath[fileNameEnd] = 0;
        if (readOnlyLifted) SetFileAttributesW(widePath, settable(savedFileInfo.dwFileAttributes));
        restoreLastWriteTime();
    }
    readOnlyLifted = haveFileInfo = false;
    streamsWrittenForFile = streamsSetForFile = 0;
    fileState = FileState::Unchecked;
}

void StreamRestorer::restoreLastWriteTime() {
    if (streamsWrittenForFile <= 0 || !haveFileInfo) return;
    HANDLE file = CreateFileW(widePath, FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                              OPEN_ENTRY_ITSELF, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // A time that is still the saved one is left alone: setting it again would cut whatever
    // the file system keeps below a FILETIME's 100 ns.
    BY_HANDLE_FILE_INFORMATION current;
    bool unchanged = GetFileInformationByHandle(file, &current) &&
                     current.ftLastWriteTime.dwLowDateTime ==
                         savedFileInfo.ftLastWriteTime.dwLowDateTime &&
                     current.ftLastWriteTime.dwHighDateTime ==
                         savedFileInfo.ftLastWriteTime.dwHighDateTime;
    if (!unchanged) SetFileTime(file, nullptr, nullptr, &savedFileInfo.ftLastWriteTime);
    CloseHandle(file);
}

// Ends the record with its error line, naming the file, or the file and the stream.
void StreamRestorer::failRecord(int32_t code, bool namingStream) {
    if (recordFailed) return;
    recordFailed = recordErrored = true;
    ++failedFiles;
    ++counters.restoreFileErrors;
    console.putString("error ");
    console.putDecimal(static_cast<uint32_t>(code));
    console.putString(" at : ");
    putRecordName(namingStream);
    console.putChar('\n');
}

// The file's name as its line gives it; with `withStream`, ':' and the stream's name as users
// know it (without ":" and ":$DATA", on Linux the attribute's name without "user.").
void StreamRestorer::putRecordName(bool withStream) {
    putBytes(recordName, recordNameLength);
    int32_t units = streamNameBytes / 2;
    if (!withStream || units <= STREAM_NAME_PREFIX_UNITS + STREAM_NAME_SUFFIX_UNITS) return;
    console.putChar(':');
    putStreamName(widePath + fileNameEnd, units);
}

// The name users know of the stream ":NAME:$DATA" of `units` units: NAME, in the console's code
// page (on Linux the attribute's name without "user.").
void StreamRestorer::putStreamName(const WCHAR* name, int32_t units) {
    int32_t inner = units - STREAM_NAME_PREFIX_UNITS - STREAM_NAME_SUFFIX_UNITS;
    if (inner <= 0) return;
    char bytes[RESTORE_LINE_SIZE];
    int32_t count = WideCharToMultiByte(CP_ACP, 0, name + STREAM_NAME_PREFIX_UNITS, inner, bytes,
                                        static_cast<int>(sizeof(bytes)), nullptr, nullptr);
    putBytes(reinterpret_cast<const uint8_t*>(bytes), count);
}
