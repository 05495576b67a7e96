// Reads a dump file and tells a consumer what it holds, event by event: bytes in, events out.
//
// The dump is read in pieces of DUMP_READ_SIZE bytes and cut into lines; the first byte of a
// line gives its kind, and lines of one kind form a block. A stream is its header block, its
// name block and its data block. The reader decodes the hex columns itself, a header's bytes
// into a StreamHeader, a name's bytes for the consumer to place, and a value's bytes straight
// into the consumer's own buffer.
//
// The consumer is any class with these members, called in dump order (a template, so that the
// calls of the innermost loop are inlined):
//   void endRecord()                        a file line follows, or the dump has ended
//   void takeFileLine(const uint8_t* name, int32_t length)
//                                           the name between '<' and '>'; nullptr for a file
//                                           line that is not well formed (it names nothing)
//   void beginStream()                      no stream reaches past a comment or a file line
//   void takeHeader(const StreamHeader&)    a header block of exactly STREAM_HEADER_SIZE bytes
//   void takeNameBytes(const uint8_t*, uint32_t)
//   void endName()                          the name block is over
//   void markDataSkipped()                  "% ... dump skipped ...": no data in the dump
//   bool wantsData()                        asked at each data line: collect its bytes?
//   uint8_t* valueSpace(uint32_t* room)     where the next bytes of the value go
//   bool takeValueBytes(uint32_t count)     `count` bytes went there; still collecting?
//   void endStream()                        the stream's blocks are over
// Damage that ends the reading is the result of read(): a read that failed, or a line longer
// than the line store, which this program never writes (taking only its first part could read
// a longer file name as a shorter one).
#pragma once

#include <stdint.h>
#include <string.h>

#include "common/error_codes.h"
#include "dump/hex_columns.h"
#include "dump/line_kinds.h"
#include "dump/stream_header.h"
#include "platform/win32.h"

// The dump is read in pieces of this size.
constexpr uint32_t DUMP_READ_SIZE = 65536;
// The longest line of a dump, CR and NUL not counted; no line this program writes comes near.
constexpr uint32_t DUMP_LINE_SIZE = 4096;

namespace dump_reading {

inline uint32_t littleEndian32(const uint8_t* bytes) {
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
inline constexpr FirstByteKinds FIRST_BYTE_KINDS;

inline int32_t kindOfFirstByte(uint8_t first, int32_t current) {
    int32_t kind = FIRST_BYTE_KINDS.kind[first];
    return kind == KIND_NONE ? current : kind;
}

}  // namespace dump_reading

// A dump file open for reading, as a source of the reader's bytes.
struct DumpFileSource {
    HANDLE file;
    bool read(uint8_t* buffer, uint32_t size, uint32_t* got) {
        DWORD count = 0;
        bool ok = ReadFile(file, buffer, size, &count, nullptr) != 0;
        *got = count;
        return ok;
    }
};

template <typename Consumer>
class DumpReader {
public:
    explicit DumpReader(Consumer& consumer) : consumer(consumer) {}
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // Reads the dump from `source` (after its signature) to its end; 0, or the code of the
    // damage that ended the reading. Either way the last event is endRecord. `source` has
    // `bool read(uint8_t* buffer, uint32_t size, uint32_t* got)`, which puts up to `size`
    // bytes into `buffer` and sets `got` to 0 at the end, or returns false when it fails.
    template <typename Source>
    int32_t read(Source& source) {
        kind = KIND_NONE;
        lineLength = 0;
        highNibble = -1;
        beginStream();
        int32_t error = 0;
        for (;;) {
            uint32_t bytesRead = 0;
            if (!source.read(readBuffer, DUMP_READ_SIZE, &bytesRead)) {
                error = RESTORE_READ_FAILED;
                break;
            }
            if (bytesRead == 0) {
                // The end: a last line without a line end is dropped.
                endBlock(kind, KIND_NONE);
                break;
            }
            error = takeBytes(bytesRead);
            if (error != 0) break;
        }
        consumer.endRecord();
        return error;
    }

private:
    // Whether a complete line of `text` bytes at `start` may be read where it lies, without a
    // copy: a hex line (CR and NUL bytes inside it are passed over as it is decoded, as if
    // removed), or any other line without CR or NUL before its line end.
    bool readableInPlace(const uint8_t* start, DWORD text) const {
        if (lineLength != 0 || text == 0 || text > DUMP_LINE_SIZE) return false;
        if (start[0] == '\r' || start[0] == '\0') return false;  // its first byte is another
        if (isHexKind(dump_reading::kindOfFirstByte(start[0], kind))) return true;
        return memchr(start, '\r', text) == nullptr && memchr(start, '\0', text) == nullptr;
    }

    // Feeds the bytes of one read into lines. A line that lies whole in the read is taken where
    // it is; one that goes on in the next read, or holds CR or NUL bytes that must go, is
    // gathered in the line store without them.
    int32_t takeBytes(DWORD count) {
        DWORD i = 0;
        while (i < count) {
            const uint8_t* start = readBuffer + i;
            const uint8_t* end = static_cast<const uint8_t*>(memchr(start, '\n', count - i));
            DWORD piece = end == nullptr ? count - i : static_cast<DWORD>(end - start);
            DWORD text = piece != 0 && start[piece - 1] == '\r' ? piece - 1 : piece;
            i += piece + (end == nullptr ? 0 : 1);
            if (end != nullptr && readableInPlace(start, text)) {
                line = start;
                lineLength = text;
                takeLine();
                lineLength = 0;
                continue;
            }
            for (DWORD j = 0; j < piece; ++j) {
                uint8_t c = start[j];
                if (c == '\r' || c == '\0') continue;
                if (lineLength == DUMP_LINE_SIZE) return RESTORE_LINE_TOO_LONG;
                lineBuffer[lineLength++] = c;
            }
            if (end == nullptr || lineLength == 0) continue;
            line = lineBuffer;
            takeLine();
            lineLength = 0;
        }
        return 0;
    }

    void takeLine() {
        int32_t previous = kind;
        kind = dump_reading::kindOfFirstByte(line[0], previous);
        // The block before the line ends first: its stream is set while its file is current.
        if (kind != previous) {
            endBlock(previous, kind);
            highNibble = -1;
        }
        if (line[0] == '<') takeFileLine();
        if (isHexKind(kind)) {
            scanHexLine();
        } else {
            beginStream();  // no stream reaches past a comment or a file line
        }
    }

    // A file line names the file whose streams follow; trailing spaces and controls are not
    // part of it.
    void takeFileLine() {
        consumer.endRecord();
        int32_t end = static_cast<int32_t>(lineLength);
        while (end > 0 && line[end - 1] <= 0x20) --end;
        if (end < 3 || line[end - 1] != '>') {
            consumer.takeFileLine(nullptr, 0);
            return;
        }
        consumer.takeFileLine(line + 1, end - 2);
    }

    // Decodes the hex digits of a header, stream-name or data line after its first byte. A '.'
    // ("% ... dump skipped ...") marks a stream whose data is not in the dump. Digits pair up
    // whatever the spaces between them; the columns a dump is written in are decoded a run at a
    // time, straight into the consumer's value for the data it collects.
    void scanHexLine() {
        bool collecting = kind == KIND_DATA && consumer.wantsData();
        uint8_t bytes[DUMP_LINE_SIZE / 3];
        uint32_t i = 1;
        while (i < lineLength) {
            // A run of columns is decoded where one begins: a space and a digit.
            if (highNibble < 0 && i + 2 < lineLength && line[i] == ' ' &&
                HEX_DIGITS.value[line[i + 1]] >= 0) {
                uint32_t room = sizeof bytes;
                uint8_t* out = collecting ? consumer.valueSpace(&room) : bytes;
                uint32_t count = decodeHexColumns(line, lineLength, &i, out, room);
                if (collecting) {
                    collecting = consumer.takeValueBytes(count);
                } else if (kind != KIND_DATA) {
                    takeBlockBytes(bytes, count);
                }
                if (count != 0 || i >= lineLength) continue;
            }
            uint8_t c = line[i++];
            int32_t digit = HEX_DIGITS.value[c];
            if (digit < 0) {
                if (c == ' ' || c == '\r' || c == '\0') continue;
                if (c == '.') consumer.markDataSkipped();
                return;
            }
            if (highNibble < 0) {
                highNibble = digit;
                continue;
            }
            uint8_t byte = static_cast<uint8_t>(highNibble << 4 | digit);
            highNibble = -1;
            if (!collecting) {
                if (kind != KIND_DATA) takeBlockBytes(&byte, 1);
                continue;
            }
            uint32_t room = 0;
            *consumer.valueSpace(&room) = byte;
            collecting = consumer.takeValueBytes(1);
        }
    }

    // Bytes of a header or a stream name (data goes into the consumer's value).
    void takeBlockBytes(const uint8_t* bytes, uint32_t count) {
        if (kind == KIND_HEADER) {
            takeHeaderBytes(bytes, count);
        } else if (kind == KIND_NAME) {
            consumer.takeNameBytes(bytes, count);
        }
    }

    // A header's bytes; more than a header is no header.
    void takeHeaderBytes(const uint8_t* bytes, uint32_t count) {
        if (headerLength < STREAM_HEADER_SIZE) {
            uint32_t room = STREAM_HEADER_SIZE - headerLength;
            memcpy(headerBytes + headerLength, bytes, count < room ? count : room);
        }
        uint32_t total = headerLength + count;
        headerLength = total > STREAM_HEADER_SIZE ? STREAM_HEADER_SIZE + 1 : total;
    }

    // A block of `ended` kind ends and one of `next` kind begins: a header is taken, a name
    // ended, and a stream whose name or data block ends without data following is over.
    void endBlock(int32_t ended, int32_t next) {
        if (ended == KIND_HEADER) endHeader();
        if (ended == KIND_NAME) consumer.endName();
        if ((ended == KIND_NAME || ended == KIND_DATA) && next != KIND_DATA) {
            consumer.endStream();
            beginStream();
        }
        if (next == KIND_HEADER) beginStream();
    }

    void beginStream() {
        headerLength = 0;
        consumer.beginStream();
    }

    void endHeader() {
        if (headerLength != STREAM_HEADER_SIZE) return;
        using dump_reading::littleEndian32;
        StreamHeader header;
        header.dwStreamId = littleEndian32(headerBytes);
        header.dwStreamAttributes = littleEndian32(headerBytes + 4);
        header.sizeLow = littleEndian32(headerBytes + 8);
        header.sizeHigh = littleEndian32(headerBytes + 12);
        header.dwStreamNameSize = littleEndian32(headerBytes + 16);
        consumer.takeHeader(header);
    }

    Consumer& consumer;
    int32_t kind = KIND_NONE;
    const uint8_t* line = nullptr;  // the line being taken: in the read or the line store
    uint32_t lineLength = 0;
    int32_t highNibble = -1;  // the first digit of a byte whose second is still to come
    uint8_t headerBytes[STREAM_HEADER_SIZE];
    uint32_t headerLength = 0;
    uint8_t readBuffer[DUMP_READ_SIZE];
    uint8_t lineBuffer[DUMP_LINE_SIZE];
};
