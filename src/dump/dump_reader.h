// Reads a dump file and tells a consumer what it holds, event by event: bytes in, events out.
//
// The dump is read in pieces of DUMP_READ_SIZE bytes and cut into lines; the first byte of a
// line gives its kind, and lines of one kind form a block. A stream is its header block, its
// name block and its data block. The reader decodes the hex columns itself, a header's bytes
// into a StreamHeader, a name's bytes for the consumer to place, and a value's bytes straight
// into the consumer's own buffer.
//
// A record (its file line up to its closing "#") is first read to recompute its check (see
// RecordCheck), and only then, when the check holds, read again for the consumer; one that
// fails its check, or lacks it in a dump that has checks, is rejected whole. Most records lie
// in the read buffer, so the second reading reads nothing again; a larger one is sought back
// to, so memory stays bounded whatever a record's size. Stream blocks outside any record
// belong to no file and are never handed on.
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
//   void rejectRecord(const uint8_t* name, int32_t length)
//                                           the record's check failed or is missing: none of
//                                           its streams is handed on
//   void reportStreamsOutsideRecords()      once: stream blocks that belong to no record
//   void noteUncheckedDump()                at the end of a dump without any check
//   void takeLeadingComment(const uint8_t* line, uint32_t length)
//                                           a comment line before the first record (the
//                                           patterns of a filtered backup stand there)
//   int32_t readingStopped()                asked after each record: nonzero, the code that
//                                           ends the reading (nothing more is read)
// Damage that ends the reading is the result of read(): a read that failed, or a line longer
// than the line store, which this program never writes (taking only its first part could read
// a longer file name as a shorter one); and, after every record was read, a dump of checked
// records whose end line is missing or counts other records (it was cut short or edited).
#pragma once

#include <stdint.h>
#include <string.h>

#include "common/error_codes.h"
#include "dump/dump_format.h"
#include "dump/hex_columns.h"
#include "dump/line_kinds.h"
#include "dump/record_check.h"
#include "dump/stream_header.h"
#include "platform/file_system.h"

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

inline char prefixOfKind(int32_t kind) {
    return kind == KIND_HEADER ? '@' : kind == KIND_NAME ? '$' : '%';
}

inline bool lineIs(const uint8_t* line, uint32_t length, const char* text) {
    uint32_t textLength = static_cast<uint32_t>(strlen(text));
    return length == textLength && memcmp(line, text, length) == 0;
}

inline bool lineBeginsWith(const uint8_t* line, uint32_t length, const char* text) {
    uint32_t textLength = static_cast<uint32_t>(strlen(text));
    return length >= textLength && memcmp(line, text, textLength) == 0;
}

// The number a line gives after `prefix`: `digits` hex digits exactly (0 for any count), or
// decimal ones, followed by `suffix`. False when the line is not of that form.
inline bool numberAfter(const uint8_t* line, uint32_t length, const char* prefix, int base,
                        const char* suffix, uint64_t* number) {
    if (!lineBeginsWith(line, length, prefix)) return false;
    uint32_t i = static_cast<uint32_t>(strlen(prefix));
    uint32_t suffixLength = static_cast<uint32_t>(strlen(suffix));
    uint32_t digits = 0;
    uint64_t value = 0;
    for (; i < length; ++i, ++digits) {
        int32_t digit = HEX_DIGITS.value[line[i]];
        if (digit < 0 || digit >= base || digits == 16) break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (digits == 0 || (base == 16 && digits != 8)) return false;
    if (length - i != suffixLength || memcmp(line + i, suffix, suffixLength) != 0) return false;
    *number = value;
    return true;
}

// Whether a hex line holds the skip mark where decodeHexLine would find it: the first byte after
// the line's first that is neither a hex digit nor a space (nor CR or NUL) is '.'.
inline bool holdsSkipMark(const uint8_t* line, uint32_t length) {
    for (uint32_t i = 1; i < length; ++i) {
        uint8_t c = line[i];
        if (HEX_DIGITS.value[c] >= 0 || c == ' ' || c == '\r' || c == '\0') continue;
        return c == '.';
    }
    return false;
}

// Where the hex digits of a line go: `space` gives room for the next bytes, `took` says how
// many went there, `skipMark` that the line holds "... dump skipped ...".
template <typename Sink>
void decodeHexLine(const uint8_t* line, uint32_t length, int32_t* highNibble, Sink& sink) {
    uint32_t i = 1;
    while (i < length) {
        // A run of columns is decoded where one begins: a space and a digit.
        if (*highNibble < 0 && i + 2 < length && line[i] == ' ' &&
            HEX_DIGITS.value[line[i + 1]] >= 0) {
            uint32_t room = 0;
            uint8_t* out = sink.space(&room);
            uint32_t count = decodeHexColumns(line, length, &i, out, room);
            sink.took(out, count);
            if (count != 0 || i >= length) continue;
        }
        uint8_t c = line[i++];
        int32_t digit = HEX_DIGITS.value[c];
        if (digit < 0) {
            if (c == ' ' || c == '\r' || c == '\0') continue;
            if (c == '.') sink.skipMark();
            return;
        }
        if (*highNibble < 0) {
            *highNibble = digit;
            continue;
        }
        uint32_t room = 0;
        uint8_t* out = sink.space(&room);
        *out = static_cast<uint8_t>(*highNibble << 4 | digit);
        *highNibble = -1;
        sink.took(out, 1);
    }
}

}  // namespace dump_reading

// A dump file open for reading, as a source of the reader's bytes.
struct DumpFileSource {
    platform::ReadableFile& file;
    uint64_t start;  // where in the file the reading began: offsets count from there
    bool read(uint8_t* buffer, uint32_t size, uint32_t* got) {
        return file.read(buffer, size, got).ok();
    }
    bool seek(uint64_t offset) { return file.seekTo(start + offset).ok(); }
};

// `Source` has `bool read(uint8_t* buffer, uint32_t size, uint32_t* got)`, which puts up to
// `size` bytes into `buffer` and sets `got` to 0 at the end, or returns false when it fails,
// and `bool seek(uint64_t offset)`.
template <typename Consumer, typename Source = DumpFileSource>
class DumpReader {
public:
    // With `checking` false, records are handed on as they come, unchecked, and nothing is
    // known of streams outside records: for a reader that only looks names up and takes a
    // damaged dump for one that may hold anything.
    explicit DumpReader(Consumer& consumer, bool checking = true)
        : consumer_(consumer), checking_(checking) {}
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // Reads the dump from `source` (after its signature) to its end; 0, or the code of the
    // damage found. Either way the last event is endRecord.
    int32_t read(Source& source) {
        input_ = &source;
        bufferStart_ = 0;
        bufferLength_ = position_ = 0;
        kind_ = KIND_NONE;
        highNibble_ = -1;
        checkedDump_ = anyCheckLine_ = endLineSeen_ = outsideReported_ = false;
        recordCount_ = endLineCount_ = 0;
        beginStream();
        int32_t error = readLines();
        consumer_.endRecord();
        if (error != 0) return error;
        if (!checkedDump_ && !anyCheckLine_) {
            consumer_.noteUncheckedDump();
            return 0;
        }
        return endLineSeen_ && endLineCount_ == recordCount_ ? 0 : RESTORE_DUMP_INCOMPLETE;
    }

private:
    // The next line at the read position: its bytes without CR and LF, and where it begins.
    // 1, 0 at the end (a last line without a line end is dropped), or minus a code of damage.
    // A line that lies whole in the buffer is taken where it is; one that goes on past it, or
    // holds CR or NUL bytes that must go, is gathered in the line store without them. Empty
    // lines are passed over. `currentKind` is the kind a line without a kind's first byte
    // continues.
    int32_t nextLine(int32_t currentKind) {
        uint32_t stored = 0;
        lineOffset_ = bufferStart_ + position_;
        for (;;) {
            if (position_ == bufferLength_) {
                // At the end the buffer stays as it is, so that a record that ends there can
                // still be read again from it.
                uint32_t got = 0;
                if (!input_->read(readBuffer_, DUMP_READ_SIZE, &got)) return -RESTORE_READ_FAILED;
                if (got == 0) return 0;
                bufferStart_ += bufferLength_;
                bufferLength_ = got;
                position_ = 0;
            }
            const uint8_t* start = readBuffer_ + position_;
            uint32_t left = bufferLength_ - position_;
            const uint8_t* end = static_cast<const uint8_t*>(memchr(start, '\n', left));
            uint32_t piece = end == nullptr ? left : static_cast<uint32_t>(end - start);
            uint32_t text = piece != 0 && start[piece - 1] == '\r' ? piece - 1 : piece;
            position_ += piece + (end == nullptr ? 0 : 1);
            if (end != nullptr && stored == 0 && readableInPlace(start, text, currentKind)) {
                line_ = start;
                lineLength_ = text;
                return 1;
            }
            for (uint32_t j = 0; j < piece; ++j) {
                uint8_t c = start[j];
                if (c == '\r' || c == '\0') continue;
                if (stored == DUMP_LINE_SIZE) return -RESTORE_LINE_TOO_LONG;
                lineBuffer_[stored++] = c;
            }
            if (end == nullptr) continue;
            if (stored == 0) {
                lineOffset_ = bufferStart_ + position_;  // an empty line
                continue;
            }
            line_ = lineBuffer_;
            lineLength_ = stored;
            return 1;
        }
    }

    // Whether a complete line of `text` bytes at `start` may be read where it lies, without a
    // copy: a hex line (CR and NUL bytes inside it are passed over as it is decoded, as if
    // removed), or any other line without CR or NUL before its line end.
    bool readableInPlace(const uint8_t* start, uint32_t text, int32_t currentKind) const {
        if (text == 0 || text > DUMP_LINE_SIZE) return false;
        if (start[0] == '\r' || start[0] == '\0') return false;  // its first byte is another
        if (isHexKind(dump_reading::kindOfFirstByte(start[0], currentKind))) return true;
        return memchr(start, '\r', text) == nullptr && memchr(start, '\0', text) == nullptr;
    }

    // Goes back (or on) to `offset`: within the buffer without a read, else by a seek.
    bool moveTo(uint64_t offset) {
        if (offset >= bufferStart_ && offset <= bufferStart_ + bufferLength_) {
            position_ = static_cast<uint32_t>(offset - bufferStart_);
            return true;
        }
        bufferStart_ = offset;
        bufferLength_ = position_ = 0;
        return input_->seek(offset);
    }

    // Every line of the dump: records are checked and then taken, what lies between them is
    // taken as it comes.
    int32_t readLines() {
        bool first = true;
        for (;;) {
            int32_t got = nextLine(kind_);
            if (got < 0) return -got;
            if (got == 0) {
                endBlock(kind_, KIND_NONE);
                return 0;
            }
            if (first) {
                first = false;
                checkedDump_ = dump_reading::lineIs(line_, lineLength_, CHECKED_DUMP_MARKER);
            }
            if (!checking_) {
                takeLineUnchecked();
                continue;
            }
            if (line_[0] == '<') {
                int32_t error = takeRecord();
                if (error == 0) error = consumer_.readingStopped();
                if (error != 0) return error;
                continue;
            }
            takeLineOutsideRecords();
        }
    }

    // A line between records: comments are taken (the end line counted, those before the first
    // record shown to the consumer), stream blocks belong to no file and are never handed on.
    void takeLineOutsideRecords() {
        countIfEndLine();
        if (isHexKind(dump_reading::kindOfFirstByte(line_[0], kind_))) {
            if (!outsideReported_) consumer_.reportStreamsOutsideRecords();
            outsideReported_ = true;
            return;
        }
        if (recordCount_ == 0 && line_[0] == '#') consumer_.takeLeadingComment(line_, lineLength_);
        takeLine();
    }

    void countIfEndLine() {
        uint64_t count = 0;
        if (dump_reading::numberAfter(line_, lineLength_, DUMP_END_PREFIX, 10, DUMP_END_SUFFIX,
                                      &count)) {
            endLineSeen_ = true;
            endLineCount_ = count;
        }
    }

    // Without checks every line is handed on as it comes, records counted.
    void takeLineUnchecked() {
        if (line_[0] == '<') ++recordCount_;
        countIfEndLine();
        if (recordCount_ == 0 && line_[0] == '#') consumer_.takeLeadingComment(line_, lineLength_);
        takeLine();
    }

    // The record whose file line is the current line: checked, then taken or rejected.
    int32_t takeRecord() {
        ++recordCount_;
        uint64_t start = lineOffset_;
        // The file line is needed again after the check, which reads other lines over it.
        uint32_t nameLength = lineLength_ < DUMP_LINE_SIZE ? lineLength_ : DUMP_LINE_SIZE;
        memcpy(recordLine_, line_, nameLength);
        uint64_t end = 0;
        bool hasCheck = false;
        bool checks = false;
        recordLineLength_ = nameLength;
        int32_t error = checkRecord(&end, &hasCheck, &checks);
        if (error != 0) return error;
        if (hasCheck) anyCheckLine_ = true;
        if (checks || (!hasCheck && !checkedDump_)) {
            // What the check decoded is handed on from the replay store when it all fitted;
            // else the record is read again from its file line.
            if (replayFits_) return replayRecord(end);
            if (!moveTo(start)) return RESTORE_READ_FAILED;
            return deliverRecord(end);
        }
        // Rejected: nothing of it is handed on; the reading goes on after it.
        endBlock(kind_, KIND_FILE);
        consumer_.endRecord();
        int32_t trimmed = trimmedNameLength(recordLine_, nameLength);
        consumer_.rejectRecord(recordLine_ + 1, trimmed);
        kind_ = KIND_COMMENT;
        beginStream();
        return moveTo(end) ? 0 : RESTORE_READ_FAILED;
    }

    // Where a file line ends without its trailing spaces and controls.
    static int32_t trimmedEnd(const uint8_t* fileLine, uint32_t length) {
        int32_t end = static_cast<int32_t>(length);
        while (end > 0 && fileLine[end - 1] <= 0x20) --end;
        return end;
    }

    // The length of the name a file line gives after its "<": up to its ">", or, for a line
    // without one, all of what follows; what the record's check covers of the line.
    static int32_t trimmedNameLength(const uint8_t* fileLine, uint32_t length) {
        int32_t end = trimmedEnd(fileLine, length);
        if (end < 2 || fileLine[end - 1] != '>') return end > 1 ? end - 1 : 0;
        return end - 2;
    }

    // Reads the record from its file line (the current line) to its closing "#", or to what
    // begins after it (a file line, the end line, the dump's end), recomputing its check.
    // `*end` is where the next reading starts; `*hasCheck` whether the record has a check
    // line, `*checks` whether that line holds the check of the record.
    int32_t checkRecord(uint64_t* end, bool* hasCheck, bool* checks) {
        int32_t nameLength = trimmedNameLength(line_, lineLength_);
        check_.beginRecord(line_ + 1, static_cast<uint32_t>(nameLength));
        replayLength_ = 0;
        replayFits_ = true;
        uint64_t stated = 0;
        int32_t blockKind = KIND_FILE;
        int32_t nibble = -1;
        for (;;) {
            *end = bufferStart_ + position_;
            int32_t got = nextLine(blockKind);
            if (got < 0) return -got;
            if (got == 0) break;
            if (line_[0] == '<' ||
                dump_reading::lineBeginsWith(line_, lineLength_, DUMP_END_PREFIX)) {
                *end = lineOffset_;
                break;
            }
            int32_t next = dump_reading::kindOfFirstByte(line_[0], blockKind);
            if (next != blockKind) {
                check_.endBlock();
                nibble = -1;
                blockKind = next;
            }
            beginReplayLine(blockKind);
            if (isHexKind(blockKind)) {
                CheckSink sink{*this, dump_reading::prefixOfKind(blockKind)};
                dump_reading::decodeHexLine(line_, lineLength_, &nibble, sink);
                continue;
            }
            if (dump_reading::numberAfter(line_, lineLength_, RECORD_CHECK_PREFIX, 16, "",
                                          &stated)) {
                *hasCheck = true;
                continue;
            }
            if (dump_reading::lineIs(line_, lineLength_, RECORD_CLOSING_LINE)) {
                *end = bufferStart_ + position_;
                break;
            }
        }
        // Taken at the record's end: a block after the check line changes what the line would
        // have to say.
        *checks = *hasCheck && check_.value() == static_cast<uint32_t>(stated);
        return 0;
    }

    // Hands on the lines of a record that checked, from its file line up to `end`.
    int32_t deliverRecord(uint64_t end) {
        for (;;) {
            if (bufferStart_ + position_ >= end) return 0;
            int32_t got = nextLine(kind_);
            if (got < 0) return -got;
            if (got == 0) return 0;
            if (lineOffset_ >= end) return moveTo(lineOffset_) ? 0 : RESTORE_READ_FAILED;
            takeLine();
        }
    }

    void takeLine() {
        int32_t previous = kind_;
        kind_ = dump_reading::kindOfFirstByte(line_[0], previous);
        // The block before the line ends first: its stream is set while its file is current.
        if (kind_ != previous) {
            endBlock(previous, kind_);
            highNibble_ = -1;
        }
        if (line_[0] == '<') takeFileLine();
        if (isHexKind(kind_)) {
            scanHexLine();
        } else {
            beginStream();  // no stream reaches past a comment or a file line
        }
    }

    // A file line names the file whose streams follow; trailing spaces and controls are not
    // part of it.
    void takeFileLine() {
        consumer_.endRecord();
        int32_t end = trimmedEnd(line_, lineLength_);
        if (end < 3 || line_[end - 1] != '>') {
            consumer_.takeFileLine(nullptr, 0);
            return;
        }
        consumer_.takeFileLine(line_ + 1, end - 2);
    }

    // The hex digits of a line for the consumer: data straight into its value while it
    // collects, header and name bytes to their blocks.
    struct DeliverySink {
        DumpReader& reader;
        bool collecting;
        uint8_t* scratch;
        uint8_t* space(uint32_t* room) {
            if (collecting) return reader.consumer_.valueSpace(room);
            *room = DUMP_LINE_SIZE / 3;
            return scratch;
        }
        void took(const uint8_t* bytes, uint32_t count) {
            if (collecting) {
                collecting = reader.consumer_.takeValueBytes(count);
            } else if (reader.kind_ != KIND_DATA) {
                reader.takeBlockBytes(bytes, count);
            }
        }
        void skipMark() { reader.consumer_.markDataSkipped(); }
    };

    // The hex digits of a line for the record's check only.
    // The hex digits of a line for the record's check, and for the replay store.
    struct CheckSink {
        DumpReader& reader;
        char prefix;
        uint8_t* space(uint32_t* room) {
            *room = DUMP_LINE_SIZE / 3;
            return reader.scratch_;
        }
        void took(const uint8_t* bytes, uint32_t count) {
            if (count == 0) return;
            reader.check_.addBlockBytes(prefix, bytes, count);
            reader.addReplayBytes(bytes, count);
        }
        void skipMark() {
            reader.check_.markSkipped(prefix);
            if (reader.replayFits_) reader.replay_[reader.replayLine_ + 1] = 1;
        }
    };

    // The replay store holds, for each line of the record being checked after its file line,
    // its kind, whether it holds the skip mark, and its decoded bytes (a 4-byte head, then the
    // bytes): what the reading of the text would hand on, without decoding it again.
    void beginReplayLine(int32_t lineKind) {
        if (!replayFits_ || REPLAY_SIZE - replayLength_ < 4) {
            replayFits_ = false;
            return;
        }
        replayLine_ = replayLength_;
        replay_[replayLength_] = static_cast<uint8_t>(lineKind);
        replay_[replayLength_ + 1] = 0;
        replay_[replayLength_ + 2] = 0;
        replay_[replayLength_ + 3] = 0;
        replayLength_ += 4;
    }

    void addReplayBytes(const uint8_t* bytes, uint32_t count) {
        if (!replayFits_ || REPLAY_SIZE - replayLength_ < count) {
            replayFits_ = false;
            return;
        }
        memcpy(replay_ + replayLength_, bytes, count);
        replayLength_ += count;
        uint32_t lineBytes = (replay_[replayLine_ + 2] | replay_[replayLine_ + 3] << 8) + count;
        replay_[replayLine_ + 2] = static_cast<uint8_t>(lineBytes);
        replay_[replayLine_ + 3] = static_cast<uint8_t>(lineBytes >> 8);
    }

    // Hands on a record that checked from the replay store: its file line, then each line as
    // takeLine would have taken it; the reading goes on at `end`.
    int32_t replayRecord(uint64_t end) {
        line_ = recordLine_;
        lineLength_ = recordLineLength_;
        takeLine();
        for (uint32_t at = 0; at < replayLength_;) {
            int32_t lineKind = replay_[at];
            bool skip = replay_[at + 1] != 0;
            uint32_t count = replay_[at + 2] | replay_[at + 3] << 8;
            replayLine(lineKind, skip, replay_ + at + 4, count);
            at += 4 + count;
        }
        return moveTo(end) ? 0 : RESTORE_READ_FAILED;
    }

    void replayLine(int32_t lineKind, bool skip, const uint8_t* bytes, uint32_t count) {
        int32_t previous = kind_;
        kind_ = lineKind;
        if (kind_ != previous) {
            endBlock(previous, kind_);
            highNibble_ = -1;
        }
        if (!isHexKind(kind_)) {
            beginStream();
            return;
        }
        bool collecting = kind_ == KIND_DATA && consumer_.wantsData();
        if (kind_ == KIND_DATA && !collecting) {
            if (skip) consumer_.markDataSkipped();
            return;
        }
        DeliverySink sink{*this, collecting, scratch_};
        while (count != 0) {
            uint32_t room = 0;
            uint8_t* out = sink.space(&room);
            uint32_t piece = count < room ? count : room;
            memcpy(out, bytes, piece);
            sink.took(out, piece);
            bytes += piece;
            count -= piece;
        }
        if (skip) sink.skipMark();
    }

    // Decodes the hex digits of a header, stream-name or data line after its first byte. A '.'
    // ("% ... dump skipped ...") marks a stream whose data is not in the dump. Digits pair up
    // whatever the spaces between them; the columns a dump is written in are decoded a run at a
    // time, straight into the consumer's value for the data it collects.
    void scanHexLine() {
        bool collecting = kind_ == KIND_DATA && consumer_.wantsData();
        // Data that nobody collects is not decoded: only its skip mark matters.
        if (kind_ == KIND_DATA && !collecting) {
            if (dump_reading::holdsSkipMark(line_, lineLength_)) consumer_.markDataSkipped();
            return;
        }
        DeliverySink sink{*this, collecting, scratch_};
        dump_reading::decodeHexLine(line_, lineLength_, &highNibble_, sink);
    }

    // Bytes of a header or a stream name (data goes into the consumer's value).
    void takeBlockBytes(const uint8_t* bytes, uint32_t count) {
        if (kind_ == KIND_HEADER) {
            takeHeaderBytes(bytes, count);
        } else if (kind_ == KIND_NAME) {
            consumer_.takeNameBytes(bytes, count);
        }
    }

    // A header's bytes; more than a header is no header.
    void takeHeaderBytes(const uint8_t* bytes, uint32_t count) {
        if (headerLength_ < STREAM_HEADER_SIZE) {
            uint32_t room = STREAM_HEADER_SIZE - headerLength_;
            memcpy(headerBytes_ + headerLength_, bytes, count < room ? count : room);
        }
        uint32_t total = headerLength_ + count;
        headerLength_ = total > STREAM_HEADER_SIZE ? STREAM_HEADER_SIZE + 1 : total;
    }

    // A block of `ended` kind ends and one of `next` kind begins: a header is taken, a name
    // ended, and a stream whose name or data block ends without data following is over.
    void endBlock(int32_t ended, int32_t next) {
        if (ended == KIND_HEADER) endHeader();
        if (ended == KIND_NAME) consumer_.endName();
        if ((ended == KIND_NAME || ended == KIND_DATA) && next != KIND_DATA) {
            consumer_.endStream();
            beginStream();
        }
        if (next == KIND_HEADER) beginStream();
    }

    void beginStream() {
        headerLength_ = 0;
        consumer_.beginStream();
    }

    void endHeader() {
        if (headerLength_ != STREAM_HEADER_SIZE) return;
        using dump_reading::littleEndian32;
        StreamHeader header;
        header.dwStreamId = littleEndian32(headerBytes_);
        header.dwStreamAttributes = littleEndian32(headerBytes_ + 4);
        header.sizeLow = littleEndian32(headerBytes_ + 8);
        header.sizeHigh = littleEndian32(headerBytes_ + 12);
        header.dwStreamNameSize = littleEndian32(headerBytes_ + 16);
        consumer_.takeHeader(header);
    }

    Consumer& consumer_;
    bool checking_;
    Source* input_ = nullptr;
    // The buffer holds the bytes of the dump from bufferStart on; position is the next to read.
    uint64_t bufferStart_ = 0;
    uint32_t bufferLength_ = 0;
    uint32_t position_ = 0;
    const uint8_t* line_ = nullptr;  // the line being taken: in the buffer or the line store
    uint32_t lineLength_ = 0;
    uint64_t lineOffset_ = 0;  // where it begins in the dump
    int32_t kind_ = KIND_NONE;
    int32_t highNibble_ = -1;  // the first digit of a byte whose second is still to come
    uint8_t headerBytes_[STREAM_HEADER_SIZE];
    uint32_t headerLength_ = 0;
    // What the dump as a whole says of its checks.
    bool checkedDump_ = false;   // it begins with the marker
    bool anyCheckLine_ = false;  // some record has a check line
    bool endLineSeen_ = false;
    bool outsideReported_ = false;
    uint64_t recordCount_ = 0;
    uint64_t endLineCount_ = 0;
    RecordCheck check_;
    uint8_t recordLine_[DUMP_LINE_SIZE];
    uint32_t recordLineLength_ = 0;
    // The replay store of the record being checked (see beginReplayLine).
    static constexpr uint32_t REPLAY_SIZE = 65536;
    uint8_t replay_[REPLAY_SIZE];
    uint32_t replayLength_ = 0;
    uint32_t replayLine_ = 0;  // where the head of the line being stored begins
    bool replayFits_ = false;
    uint8_t scratch_[DUMP_LINE_SIZE / 3];
    uint8_t readBuffer_[DUMP_READ_SIZE];
    uint8_t lineBuffer_[DUMP_LINE_SIZE];
};
