#include "output/output_sink.h"

OutputSink::OutputSink(LineEnds lineEnds)
    : length(0),
      crBeforeLineFeed(lineEnds == LineEnds::CrLf || platform::CONSOLE_LINES_END_IN_CR_LF),
      targets(0),
      failures(0),
      primary(nullptr),
      secondary(nullptr) {}

OutputSink::~OutputSink() { flush(); }

void OutputSink::attachPrimary(HANDLE handle) {
    primary = handle;
    targets |= TARGET_PRIMARY;
}

void OutputSink::attachSecondary(HANDLE handle) {
    secondary = handle;
    targets |= TARGET_SECONDARY;
}

void OutputSink::detachPrimary() {
    flush();
    targets &= ~TARGET_PRIMARY;
}

void OutputSink::detachSecondary() {
    flush();
    targets &= ~TARGET_SECONDARY;
}

void OutputSink::writeTo(HANDLE target, uint32_t targetBit) {
    DWORD written = 0;
    if (!WriteFile(target, buffer, length, &written, nullptr)) failures |= targetBit;
}

void OutputSink::flush() {
    if (length == 0) return;
    if (targets & TARGET_PRIMARY) writeTo(primary, TARGET_PRIMARY);
    if (targets & TARGET_SECONDARY) writeTo(secondary, TARGET_SECONDARY);
    // The bytes are gone whatever happened: a failed target is only remembered in `failures`.
    length = 0;
}

void OutputSink::flushIfFull() {
    if (length >= SINK_FLUSH_THRESHOLD) flush();
}

void OutputSink::putChar(int32_t character) {
    if (character == '\n' && crBeforeLineFeed) append('\r');
    append(static_cast<char>(character));
    flushIfFull();
}

void OutputSink::putString(const char* text) {
    for (; *text != '\0'; ++text) putChar(static_cast<unsigned char>(*text));
}

// putChar for each byte, without a call per byte: the buffer is flushed at the same points.
void OutputSink::putText(const char* text, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (text[i] == '\n' && crBeforeLineFeed) append('\r');
        append(text[i]);
        if (length >= SINK_FLUSH_THRESHOLD) flush();
    }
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
