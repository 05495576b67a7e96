// Re-creates the named data streams that a dump file records, on the files of its directory.
//
// The dump is read in pieces of RESTORE_BUFFER_SIZE bytes and cut into lines; the first byte of
// a line gives its kind, lines of one kind form a block, and the bytes decoded from a block are
// acted on when the block ends or when they fill hexBytes.
//
// A line longer than the line store (RESTORE_BUFFER_SIZE bytes, CR and NUL not counted) is never
// written by this program. Taking only its first part could read a longer file name as a
// shorter one, or cut a stream's data short without a word, so such a line ends the restore with
// RESTORE_LINE_TOO_LONG, as any other error does: what was re-created before it stays.
#include "dirops/stream_restorer.h"

#include "common/error_codes.h"
#include "dirops/line_kinds.h"
#include "dirops/safe_names.h"

namespace {

int32_t hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t littleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t kindOfFirstByte(uint8_t first, int32_t current) {
    switch (first) {
        case '<': return KIND_FILE;
        case '#': return KIND_COMMENT;
        case '$': return KIND_NAME;
        case '%': return KIND_DATA;
        case '@': return KIND_HEADER;
        default: return current;  // a continuation line
    }
}

void putBytes(OutputSink& sink, const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) sink.putChar(bytes[i]);
}

}  // namespace

StreamRestorer::StreamRestorer(OutputSink& console, RunCounters& counters)
    : console(console), counters(counters), streamHandle(INVALID_HANDLE_VALUE),
      streamsOpenedForFile(0) {}

void StreamRestorer::closeStream() {
    if (streamHandle == INVALID_HANDLE_VALUE) return;
    CloseHandle(streamHandle);
    streamHandle = INVALID_HANDLE_VALUE;
}

// Reads the current file's information before its first stream is created, so that its
// last-write time can be put back afterwards. Failures are silent.
void StreamRestorer::saveFileInfo() {
    WCHAR saved = widePath[fileNameEnd];
    widePath[fileNameEnd] = 0;
    HANDLE auxHandle = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (auxHandle != INVALID_HANDLE_VALUE) {
        if (GetFileInformationByHandle(auxHandle, &savedFileInfo)) haveFileInfo = true;
        CloseHandle(auxHandle);
    }
    widePath[fileNameEnd] = saved;
}

// Creates the current stream: the file path followed by the stream name from the dump. A name
// that is not a named data stream is never opened: the main data "::$DATA", other stream types,
// and names that would end the path early or lead out of the file are reported and skipped.
int32_t StreamRestorer::createStream() {
    int32_t end = fileNameEnd + streamNameBytes / 2;
    if (end >= WIDE_PATH_UNITS) return RESTORE_PATH_TOO_LONG;
    widePath[end] = 0;
    if (!isSafeStreamName(widePath + fileNameEnd, end - fileNameEnd)) {
        console.putString("- unsafe stream name skipped\n");
        streamSkipped = true;
        return 0;
    }
    if (streamsOpenedForFile == 0) saveFileInfo();
    streamHandle =
        CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (streamHandle == INVALID_HANDLE_VALUE) return RESTORE_CREATE_FAILED;
    ++counters.streamsRestored;
    if (streamsOpenedForFile == 0) {
        console.putString("* restoring streams ...\n");
        ++counters.filesRestored;
    }
    ++streamsOpenedForFile;
    return 0;
}

int32_t StreamRestorer::writeDecodedData() {
    DWORD count = static_cast<DWORD>(nibbleCount / 2);
    DWORD written = 0;
    if (!WriteFile(streamHandle, hexBytes, count, &written, nullptr)) {
        return RESTORE_WRITE_FAILED;
    }
    return written < count ? RESTORE_WRITE_SHORT : 0;
}

// Places the whole decoded bytes of a stream-name block after the file name, as UTF-16LE units.
int32_t StreamRestorer::placeNameBytes() {
    int32_t count = nibbleCount / 2;
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = fileNameEnd + streamNameBytes / 2;
        if (index >= WIDE_PATH_UNITS) return RESTORE_NAME_TOO_LONG;
        WCHAR byte = hexBytes[i];
        if (streamNameBytes % 2 == 0) {
            widePath[index] = byte;
        } else {
            widePath[index] = static_cast<WCHAR>(widePath[index] | (byte << 8));
        }
        ++streamNameBytes;
    }
    return 0;
}

void StreamRestorer::takeHeader() {
    if (nibbleCount != 2 * static_cast<int32_t>(STREAM_HEADER_SIZE)) return;
    const uint8_t* bytes = hexBytes;
    streamHeader.dwStreamId = littleEndian32(bytes);
    streamHeader.dwStreamAttributes = littleEndian32(bytes + 4);
    streamHeader.sizeLow = littleEndian32(bytes + 8);
    streamHeader.sizeHigh = littleEndian32(bytes + 12);
    streamHeader.dwStreamNameSize = littleEndian32(bytes + 16);
    headerReady = true;
    isAlternateData = streamHeader.dwStreamId == BACKUP_ALTERNATE_DATA;
}

// Decodes the hex digits of a header, stream-name or data line after its first byte.
int32_t StreamRestorer::scanHexLine(const ReadState& state) {
    for (uint32_t i = 1; i < state.lineLength; ++i) {
        uint8_t c = lineBuffer[i];
        if (c == ' ') continue;
        if (c == '.') {
            streamSkipped = true;
            return 0;
        }
        int32_t value = hexValue(c);
        if (value < 0) return 0;
        uint8_t& target = hexBytes[nibbleCount / 2];
        if (nibbleCount % 2 == 0) {
            target = static_cast<uint8_t>(value << 4);
        } else {
            target = static_cast<uint8_t>(target | value);
        }
        if (++nibbleCount == 2 * static_cast<int32_t>(RESTORE_BUFFER_SIZE)) {
            int32_t code = finishBlock(state.kind, false);
            nibbleCount = 0;
            if (code != 0) return code;
        }
    }
    return 0;
}

// A file line names the file whose streams follow. Returns an error code; `*named` tells
// whether the line names a file. Well-formed lines naming anything but an entry of the dump's
// own directory are reported and taken as malformed.
int32_t StreamRestorer::takeFileLine(const ReadState& state, bool* named) {
    *named = false;
    int32_t end = static_cast<int32_t>(state.lineLength);
    while (end > 0 && lineBuffer[end - 1] <= 0x20) --end;
    if (end < 3 || lineBuffer[end - 1] != '>') return 0;
    const uint8_t* name = lineBuffer + 1;
    int32_t nameLength = end - 2;
    if (!isSafeFileName(name, nameLength)) {
        console.putString("- unsafe file name skipped: ");
        putBytes(console, name, nameLength);
        console.putChar('\n');
        return 0;
    }
    restoreLastWriteTime();
    streamsOpenedForFile = 0;
    haveFileInfo = false;
    console.putString("    ");
    putBytes(console, name, nameLength);
    console.putChar('\n');
    int32_t capacity = WIDE_PATH_UNITS - state.dirUnits;
    int32_t units = capacity <= 0 ? 0
                                  : MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(name),
                                                        nameLength, widePath + state.dirUnits,
                                                        capacity);
    if (units == 0) return RESTORE_NAME_NOT_CONVERTED;
    fileNameEnd = state.dirUnits + units;
    fileKnown = true;
    headerReady = false;
    streamNameBytes = 0;
    nibbleCount = 0;
    *named = true;
    return 0;
}

int32_t StreamRestorer::takeLine(ReadState& state) {
    int32_t previous = state.kind;
    bool fileLine = lineBuffer[0] == '<';
    bool named = false;
    state.kind = kindOfFirstByte(lineBuffer[0], state.kind);
    // The file line is taken first: the previous file's time goes back while its last stream
    // is still open, and the block before the line is finished after that.
    if (fileLine) {
        int32_t code = takeFileLine(state, &named);
        if (code != 0) return code;
    }
    if (state.kind != previous) {
        int32_t code = finishBlock(previous, true);
        nibbleCount = 0;
        if (code != 0) return code;
    }
    if (fileLine && !named) fileKnown = false;
    if (isHexKind(state.kind)) return scanHexLine(state);
    streamSkipped = false;
    headerReady = false;
    streamNameBytes = 0;
    return 0;
}

// Feeds the bytes of one read into lines; returns an error code.
int32_t StreamRestorer::takeBytes(ReadState& state, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        uint8_t c = readBuffer[i];
        if (c == '\r' || c == '\0') continue;
        if (c == '\n') {
            if (state.lineLength == 0) continue;
            int32_t code = takeLine(state);
            state.lineLength = 0;
            if (code != 0) return code;
            continue;
        }
        if (state.lineLength == RESTORE_BUFFER_SIZE) return RESTORE_LINE_TOO_LONG;
        lineBuffer[state.lineLength++] = c;
    }
    return 0;
}

// No file, stream or block carries over from the dump of another directory.
void StreamRestorer::beginRestore(int32_t dirUnits) {
    fileKnown = false;
    headerReady = false;
    isAlternateData = false;
    streamSkipped = false;
    haveFileInfo = false;
    fileNameEnd = dirUnits;
    streamNameBytes = 0;
    nibbleCount = 0;
    streamHandle = INVALID_HANDLE_VALUE;
}

// On every way out. The open stream is closed before the last file's time goes back, so the
// time is set after the file's last change.
void StreamRestorer::endRestore() {
    closeStream();
    restoreLastWriteTime();
    streamsOpenedForFile = 0;
    haveFileInfo = false;
}

int32_t StreamRestorer::restoreStreams(HANDLE dumpFile, const char* directoryPart,
                                       int32_t dirPartLength) {
    ReadState state;
    state.dirUnits =
        MultiByteToWideChar(CP_ACP, 0, directoryPart, dirPartLength, widePath, WIDE_PATH_UNITS);
    if (state.dirUnits == 0) return RESTORE_DIR_NOT_CONVERTED;
    beginRestore(state.dirUnits);

    int32_t result = 0;
    for (;;) {
        DWORD bytesRead = 0;
        if (!ReadFile(dumpFile, readBuffer, RESTORE_BUFFER_SIZE, &bytesRead, nullptr)) {
            result = RESTORE_READ_FAILED;
            break;
        }
        if (bytesRead == 0) {
            // The end: a last line without a line end is dropped.
            result = finishBlock(state.kind, true);
            break;
        }
        result = takeBytes(state, bytesRead);
        if (result != 0) break;
    }
    endRestore();
    return result;
}

int32_t StreamRestorer::finishBlock(int32_t kind, bool blockEnded) {
    if (kind == KIND_HEADER) takeHeader();
    if (kind == KIND_NAME) {
        int32_t code = placeNameBytes();
        if (code != 0) return code;
    }
    bool recreate = (blockEnded || kind == KIND_DATA) && fileKnown && headerReady &&
                    isAlternateData && streamNameBytes >= 2 && !streamSkipped;
    if (recreate) {
        if (streamHandle == INVALID_HANDLE_VALUE) {
            int32_t code = createStream();
            if (code != 0) return code;
        }
        // Data goes to the stream as it is decoded; a skipped name left no stream open.
        if (kind == KIND_DATA) {
            return streamHandle == INVALID_HANDLE_VALUE ? 0 : writeDecodedData();
        }
    }
    if (!isHexKind(kind)) closeStream();
    return 0;
}

void StreamRestorer::restoreLastWriteTime() {
    if (streamsOpenedForFile <= 0 || !haveFileInfo) return;
    widePath[fileNameEnd] = 0;
    HANDLE auxHandle = CreateFileW(widePath, FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (auxHandle == INVALID_HANDLE_VALUE) return;
    // A time that is still the saved one is left alone: setting it again would cut whatever
    // the file system keeps below a FILETIME's 100 ns.
    BY_HANDLE_FILE_INFORMATION current;
    bool unchanged = GetFileInformationByHandle(auxHandle, &current) &&
                     current.ftLastWriteTime.dwLowDateTime ==
                         savedFileInfo.ftLastWriteTime.dwLowDateTime &&
                     current.ftLastWriteTime.dwHighDateTime ==
                         savedFileInfo.ftLastWriteTime.dwHighDateTime;
    if (!unchanged) SetFileTime(auxHandle, nullptr, nullptr, &savedFileInfo.ftLastWriteTime);
    CloseHandle(auxHandle);
}
