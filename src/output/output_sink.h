// A buffered writer in front of up to two output handles. Every text of the program passes
// through one: console messages, the log file and the dump files. It ends each line as its kind
// of output wants (dump files in CR LF on every platform, the console and the log as the
// platform's programs do) and formats hexadecimal and decimal numbers itself, without
// allocating.
#pragma once

#include <stdint.h>

#include "output/byte_target.h"
#include "output/handle_target.h"
#include "platform/path_rules.h"
#include "platform/system_names.h"

constexpr uint32_t SINK_BUFFER_SIZE = 1088;
constexpr uint32_t SINK_FLUSH_THRESHOLD = 1024;
constexpr uint32_t SINK_LINE_CAPACITY = 80;

constexpr uint32_t TARGET_PRIMARY = 0x1;
constexpr uint32_t TARGET_SECONDARY = 0x2;

// How a sink ends its lines.
enum class LineEnds {
    CrLf,     // every line feed becomes CR LF: the dump files
    Console,  // the platform's own: CR LF on Windows, LF elsewhere
};

class OutputSink {
public:
    explicit OutputSink(LineEnds lineEnds = LineEnds::Console);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Enables a target; nothing is flushed, so text already buffered reaches it too. A file
    // is written to directly; any other target (a worker's ticket of the ordered console under
    // /MT) receives the flushed bytes and must outlive the attachment.
    void attachPrimary(platform::WritableFile* file);
    void attachPrimary(ByteTarget& target);
    void attachSecondary(platform::WritableFile* file);
    // Flushes, then disables the target.
    void detachPrimary();
    void detachSecondary();
    // Whether any target is enabled: a sink without one throws its text away.
    bool hasTargets() const { return targets_ != 0; }
    // The enabled targets without this sink's buffer, for text that is already in this sink's
    // line ends (the ordered console's): whoever writes there flushes this sink first, and
    // failures count as the sink's own.
    ByteTarget& unbuffered() { return unbufferedTargets_; }

    // Writes the buffer to every enabled target, one write each, and empties it.
    void flush();
    // Appends one character; a line feed ends the line as the sink's line ends say.
    void putChar(int32_t character);
    // Appends a NUL-terminated byte string, each line feed as in putChar.
    void putString(const char* text);
    // Appends `count` bytes, each line feed as in putChar: a whole formatted line at a time.
    void putText(const char* text, uint32_t count);
    // A line formatted in place: lineSpace gives room for `capacity` bytes (at most
    // SINK_LINE_CAPACITY), the caller writes the line there without its line feed, and endLine
    // takes the first `count` of them and ends the line. One unit, as a line given to putText.
    char* lineSpace(uint32_t capacity);
    void endLine(uint32_t count);
    // Appends `digits` lower-case hexadecimal digits of `value` (at most 20, none when <= 0).
    void putHex(uint32_t value, int32_t digits);
    // Appends `value` in decimal, without sign, leading zeros or grouping.
    void putDecimal(uint32_t value);
    // The TARGET_ bits of the targets a write has failed on since construction.
    uint32_t failedTargets() const { return failures_; }
    // Forgets the failures so far, so that an owner can tell whether one file's writes failed.
    void clearFailures() { failures_ = 0; }

    // Read by tests: the pending bytes.
    uint32_t pendingLength() const { return length_; }
    const char* pendingBytes() const { return buffer_; }

private:
    // Writes through to the sink's targets.
    class Unbuffered final : public ByteTarget {
    public:
        explicit Unbuffered(OutputSink& sink) : sink_(sink) {}
        bool write(const char* bytes, uint32_t count) override;

    private:
        OutputSink& sink_;
    };

    void append(char byte) { buffer_[length_++] = byte; }
    void flushIfFull();
    // Appends bytes without a line feed among them, flushing as each reaches the threshold.
    void appendPlain(const char* bytes, uint32_t count);
    void appendLineFeed();
    void writeTo(ByteTarget* target, uint32_t targetBit, const char* bytes, uint32_t count);
    void writeToTargets(const char* bytes, uint32_t count);

    char buffer_[SINK_BUFFER_SIZE];
    uint32_t length_;
    // Where lineSpace put a line that did not fit in the buffer whole (with its line feed).
    char lineScratch_[SINK_LINE_CAPACITY + 1];
    bool lineInScratch_;
    bool crBeforeLineFeed_;
    uint32_t targets_;
    uint32_t failures_;
    HandleTarget primaryHandle_;
    HandleTarget secondaryHandle_;
    ByteTarget* primary_;
    ByteTarget* secondary_;
    Unbuffered unbufferedTargets_;
};
