// Standard output or standard error when it is a console. The program's text is UTF-8; a
// console shows bytes in its own code page (437, 850, 932...), which the program leaves as the
// user set it. So the text goes to WriteConsoleW as UTF-16, which every console shows whatever
// its code page. A file, a pipe or NUL gets the bytes as they are (HandleFile).
#pragma once

#include <stdint.h>

#include "platform/file_system.h"
#include "platform/win32.h"

namespace platform {

// Whether `handle` is a console: GetConsoleMode succeeds on a console alone.
bool isConsole(HANDLE handle);

// The output sink hands its buffer over in pieces that may end inside a character. The bytes of
// such a character are kept for the next write, so a character is never converted in halves.
// Bytes that are no UTF-8 show as U+FFFD, one for each byte.
class ConsoleTarget final : public WritableFile {
public:
    explicit ConsoleTarget(HANDLE console) : console_(console) {}
    // `*written` is `count` once every whole character has reached the console (a character
    // left unfinished counts as taken: the next write shows it).
    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    // Shows a character that the last write left unfinished as U+FFFD. The handle belongs to
    // the process and stays open.
    Status close() override;
    HANDLE handle() const { return console_; }

private:
    class Units;

    HANDLE console_;
    // The beginning of a character that the last write cut off (at most 3 bytes).
    uint8_t carried_[3] = {};
    int32_t carriedCount_ = 0;
};

}  // namespace platform
