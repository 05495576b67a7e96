#include "output/output_sink.h"

#include <string.h>

OutputSink::OutputSink(LineEnds lineEnds)
    : length_(0),
      lineInScratch_(false),
      crBeforeLineFeed_(lineEnds == LineEnds::CrLf || platform::CONSOLE_LINES_END_IN_CR_LF),
      targets_(0),
      failures_(0),
      primary_(nullptr),
      secondary_(nullptr),
      unbufferedTargets_(*this) {}

OutputSink::~OutputSink() { flush(); }

void OutputSink::attachPrimary(platform::WritableFile* file) {
    primaryHandle_ = HandleTarget(file);
    attachPrimary(primaryHandle_);
}

void OutputSink::attachPrimary(ByteTarget& target) {
    primary_ = &target;
    targets_ |= TARGET_PRIMARY;
}

void OutputSink::attachSecondary(platform::WritableFile* file) {
    secondaryHandle_ = HandleTarget(file);
    secondary_ = &secondaryHandle_;
    targets_ |= TARGET_SECONDARY;
}

void OutputSink::detachPrimary() {
    flush();
    targets_ &= ~TARGET_PRIMARY;
}

void OutputSink::detachSecondary() {
    flush();
    targets_ &= ~TARGET_SECONDARY;
}

void OutputSink::writeTo(ByteTarget* target, uint32_t targetBit, const char* bytes,
                         uint32_t count) {
    if (!target->write(bytes, count)) failures_ |= targetBit;
}

void OutputSink::writeToTargets(const char* bytes, uint32_t count) {
    if (targets_ & TARGET_PRIMARY) writeTo(primary_, TARGET_PRIMARY, bytes, count);
    if (targets_ & TARGET_SECONDARY) writeTo(secondary_, TARGET_SECONDARY, bytes, count);
}

void OutputSink::flush() {
    if (length_ == 0) return;
    writeToTargets(buffer_, length_);
    // The bytes are gone whatever happened: a failed target is only remembered in `failures`.
    length_ = 0;
}

bool OutputSink::Unbuffered::write(const char* bytes, uint32_t count) {
    uint32_t failedBefore = sink_.failures_;
    sink_.flush();
    if (count != 0) sink_.writeToTargets(bytes, count);
    return sink_.failures_ == failedBefore;
}

void OutputSink::flushIfFull() {
    if (length_ >= SINK_FLUSH_THRESHOLD) flush();
}

void OutputSink::putChar(int32_t character) {
    if (character == '\n') {
        appendLineFeed();
        return;
    }
    append(static_cast<char>(character));
    flushIfFull();
}

// Each byte is a unit of its own, as putChar makes it, but runs between line feeds are copied
// at once: the flushes fall where putChar would have made them.
void OutputSink::appendPlain(const char* bytes, uint32_t count) {
    while (count != 0) {
        uint32_t room = SINK_FLUSH_THRESHOLD - length_;
        uint32_t piece = count < room ? count : room;
        memcpy(buffer_ + length_, bytes, piece);
        length_ += piece;
        bytes += piece;
        count -= piece;
        flushIfFull();
    }
}

void OutputSink::appendLineFeed() {
    if (crBeforeLineFeed_) append('\r');
    append('\n');
    flushIfFull();
}

void OutputSink::putString(const char* text) {
    for (;;) {
        const char* lineFeed = strchr(text, '\n');
        if (lineFeed == nullptr) {
            appendPlain(text, static_cast<uint32_t>(strlen(text)));
            return;
        }
        appendPlain(text, static_cast<uint32_t>(lineFeed - text));
        appendLineFeed();
        text = lineFeed + 1;
    }
}

// One unit, like putHex: a line whose only line feed is its last byte (every hex line of a
// dump) is copied whole when it fits in the buffer, and the buffer is flushed after the unit
// when it has reached the threshold; other text goes as putChar puts each byte.
void OutputSink::putText(const char* text, uint32_t count) {
    if (count != 0 && length_ + count + 1 <= SINK_BUFFER_SIZE &&
        memchr(text, '\n', count - 1) == nullptr) {
        memcpy(buffer_ + length_, text, count - 1);
        length_ += count - 1;
        putChar(static_cast<unsigned char>(text[count - 1]));
        return;
    }
    while (count != 0) {
        const char* lineFeed = static_cast<const char*>(memchr(text, '\n', count));
        uint32_t plain = lineFeed == nullptr ? count : static_cast<uint32_t>(lineFeed - text);
        appendPlain(text, plain);
        if (lineFeed == nullptr) return;
        appendLineFeed();
        text += plain + 1;
        count -= plain + 1;
    }
}

char* OutputSink::lineSpace(uint32_t capacity) {
    // Room for the line, its CR LF: else it goes through putText, as a line too long to fit.
    lineInScratch_ = length_ + capacity + 2 > SINK_BUFFER_SIZE;
    return lineInScratch_ ? lineScratch_ : buffer_ + length_;
}

void OutputSink::endLine(uint32_t count) {
    if (lineInScratch_) {
        lineScratch_[count] = '\n';
        putText(lineScratch_, count + 1);
        return;
    }
    length_ += count;
    appendLineFeed();
}

void OutputSink::putHex(uint32_t value, int32_t digits) {
    static const char HEX_DIGITS[] = "0123456789abcdef";
    if (digits > 20) digits = 20;
    // Positions above the eighth nibble of a 32-bit value are zeros.
    for (int32_t position = digits - 1; position >= 0; --position) {
        uint32_t nibble = position < 8 ? (value >> (4 * position)) & 0xF : 0;
        append(HEX_DIGITS[nibble]);
    }
    flushIfFull();
}

void OutputSink::putDecimal(uint32_t value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) append(digits[--count]);
    flushIfFull();
}
