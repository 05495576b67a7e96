#include "platform/windows/console_target.h"

#include <string.h>

#include "platform/utf8.h"
#include "platform/windows/win32_file_system.h"

namespace platform {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
// The units handed to one WriteConsoleW call: the output sink's pieces are a few KiB.
constexpr int32_t UNITS_PER_CALL = 2048;

// The bytes of the UTF-8 character that `first` begins; 0 for a byte that begins none.
int32_t characterLengthOf(uint8_t first) {
    if (first < 0x80) return 1;
    return first < 0xC2 ? 0 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF5 ? 4 : 0;
}

// Whether the `left` bytes at `text` are the beginning of a well-formed character that needs
// more bytes than there are: the next write may bring the rest. The missing bytes are filled in
// with the smallest ones that keep the character well-formed, and the whole is checked.
bool beginsCutCharacter(const uint8_t* text, int32_t left) {
    int32_t size = characterLengthOf(text[0]);
    if (size <= left) return false;
    uint8_t filled[4] = {};
    for (int32_t k = 0; k < size; ++k) {
        bool second = k == 1;
        uint8_t smallest = second && text[0] == 0xE0   ? 0xA0
                           : second && text[0] == 0xF0 ? 0x90
                                                       : 0x80;
        filled[k] = k < left ? text[k] : smallest;
    }
    char32_t codePoint = 0;
    return utf8CharacterAt(filled, size, &codePoint) == size;
}

// One character of `text`: its bytes, with its code point (U+FFFD for a byte that is no UTF-8),
// or 0 when `text` is a character cut off by its end.
int32_t nextCharacter(const uint8_t* text, int32_t left, char32_t* codePoint) {
    int32_t size = utf8CharacterAt(text, left, codePoint);
    if (size != 0) return size;
    if (beginsCutCharacter(text, left)) return 0;
    *codePoint = REPLACEMENT_CHARACTER;
    return 1;
}

}  // namespace

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != FALSE;
}

// The UTF-16 units of one write, handed to the console a call at a time; each call ends after a
// whole character.
class ConsoleTarget::Units {
public:
    explicit Units(HANDLE console) : console_(console) {}

    Status add(char32_t codePoint) {
        if (count_ + 2 > UNITS_PER_CALL) {
            Status shown = show();
            if (!shown.ok()) return shown;
        }
        if (codePoint < 0x10000) {
            units_[count_++] = static_cast<WCHAR>(codePoint);
        } else {
            codePoint -= 0x10000;
            units_[count_++] = static_cast<WCHAR>(0xD800 + (codePoint >> 10));
            units_[count_++] = static_cast<WCHAR>(0xDC00 + (codePoint & 0x3FF));
        }
        return Status::success();
    }

    // A console may take fewer units than it was given: the rest goes in the next call.
    Status show() {
        int32_t shown = 0;
        while (shown < count_) {
            DWORD taken = 0;
            if (!WriteConsoleW(console_, units_ + shown, static_cast<DWORD>(count_ - shown), &taken,
                               nullptr)) {
                return lastErrorStatus();
            }
            if (taken == 0) return Status{Failure::Other, ERROR_WRITE_FAULT};
            shown += static_cast<int32_t>(taken);
        }
        count_ = 0;
        return Status::success();
    }

private:
    HANDLE console_;
    WCHAR units_[UNITS_PER_CALL];
    int32_t count_ = 0;
};

Status ConsoleTarget::write(const uint8_t* bytes, uint32_t count, uint32_t* written) {
    *written = 0;
    Units units(console_);
    char32_t codePoint = 0;
    uint32_t at = 0;
    if (carriedCount_ > 0) {
        // The carried bytes and as many new ones as the longest character could still need.
        uint8_t joined[sizeof carried_ * 2];
        uint32_t taken = count < sizeof carried_ ? count : static_cast<uint32_t>(sizeof carried_);
        memcpy(joined, carried_, static_cast<size_t>(carriedCount_));
        memcpy(joined + carriedCount_, bytes, taken);
        int32_t length = carriedCount_ + static_cast<int32_t>(taken);
        int32_t position = 0;
        while (position < carriedCount_) {
            int32_t size = nextCharacter(joined + position, length - position, &codePoint);
            if (size == 0) break;
            Status added = units.add(codePoint);
            if (!added.ok()) return added;
            position += size;
        }
        if (position < carriedCount_) {
            // Still unfinished: this write's bytes, all of them, belong to it.
            carriedCount_ = length - position;
            memmove(carried_, joined + position, static_cast<size_t>(carriedCount_));
            at = count;
        } else {
            at = static_cast<uint32_t>(position - carriedCount_);
            carriedCount_ = 0;
        }
    }
    while (at < count) {
        int32_t left = static_cast<int32_t>(count - at);
        int32_t size = nextCharacter(bytes + at, left, &codePoint);
        if (size == 0) {
            carriedCount_ = left;
            memcpy(carried_, bytes + at, static_cast<size_t>(left));
            break;
        }
        Status added = units.add(codePoint);
        if (!added.ok()) return added;
        at += static_cast<uint32_t>(size);
    }
    Status shown = units.show();
    if (shown.ok()) *written = count;
    return shown;
}

Status ConsoleTarget::close() {
    if (carriedCount_ == 0) return Status::success();
    carriedCount_ = 0;
    Units units(console_);
    Status added = units.add(REPLACEMENT_CHARACTER);
    return added.ok() ? units.show() : added;
}

}  // namespace platform
