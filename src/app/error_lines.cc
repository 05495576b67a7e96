#include "app/error_lines.h"

#include <string.h>

namespace {

bool startsWith(const char* text, uint32_t length, const char* prefix) {
    uint32_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= length || text[i] != prefix[i]) return false;
    }
    return true;
}

}  // namespace

// Takes the text a line at a time; a line longer than the store keeps its beginning.
bool ErrorLineTarget::write(const char* bytes, uint32_t count) {
    while (count != 0) {
        const char* lineFeed = static_cast<const char*>(memchr(bytes, '\n', count));
        uint32_t piece = lineFeed == nullptr ? count : static_cast<uint32_t>(lineFeed - bytes);
        uint32_t room = LINE_CAPACITY - lineLength_;
        uint32_t kept = piece < room ? piece : room;
        line_.makeRoom(lineLength_ + kept);
        memcpy(line_ + lineLength_, bytes, kept);
        lineLength_ += kept;
        if (lineFeed == nullptr) return true;
        // The console's CR LF on Windows ends the line as its LF does.
        if (lineLength_ != 0 && line_[lineLength_ - 1] == '\r') --lineLength_;
        takeLine();
        lineLength_ = 0;
        bytes += piece + 1;
        count -= piece + 1;
    }
    return true;
}

// The lines that report an error, as the operations word them: a directory's ("- error 3210",
// "- unable to find or open dump file", "- dump file kept, ..."), one
// entry's or stream's ("error 3055 at : notes.txt"), the walk's ("access denied: docs/x",
// "- error 5003 is encountered ..."), a record's of /U ("# Error 2001"). Not a difference of /V
// ("  ! ..."), not "- no dump file" (a difference too), not a notice. A name skipped as unsafe is
// an error: its streams exist only in the dump.
bool ErrorLineTarget::isErrorLine() const {
    if (startsWith(line_, lineLength_, "error ") ||
        startsWith(line_, lineLength_, "access denied: ") ||
        startsWith(line_, lineLength_, "# Error ")) {
        return true;
    }
    if (!startsWith(line_, lineLength_, "- ")) return false;
    if (startsWith(line_, lineLength_, "- no dump file")) return false;
    // The count that ends an operand's tree, after its errors have been told one by one.
    if (startsWith(line_, lineLength_, "- errors detected in ")) return false;
    // A dump without checks is read all the same.
    if (startsWith(line_, lineLength_, "- notice: ")) return false;
    return true;
}

// The echo line of a directory: not indented, not one of the message lines ("* restoring
// streams ..." among them), not a line of a record; with /U a record's file line "<name>" names
// the file instead.
bool ErrorLineTarget::isContextLine() const {
    if (lineLength_ == 0) return false;
    char first = line_[0];
    return first != ' ' && first != '-' && first != '#' && first != '@' && first != '$' &&
           first != '%' && first != '*' && !startsWith(line_, lineLength_, "error ") &&
           !startsWith(line_, lineLength_, "access denied: ");
}

void ErrorLineTarget::takeLine() {
    if (isErrorLine()) {
        // "- error 3210" is told as "error 3210", "# Error 2001" as "Error 2001".
        passOn(line_[0] == '-' || line_[0] == '#' ? 2 : 0);
        return;
    }
    // The empty line after the banner, and the one before the summary, end what came before.
    if (lineLength_ == 0) contextLength_ = 0;
    if (!isContextLine()) return;
    uint32_t start = 0;
    uint32_t length = lineLength_;
    if (line_[0] == '<' && line_[lineLength_ - 1] == '>') {
        start = 1;
        length -= 2;
    }
    context_.makeRoom(length);
    for (uint32_t i = 0; i < length; ++i) context_[i] = line_[start + i];
    contextLength_ = length;
}

void ErrorLineTarget::passOn(uint32_t skip) {
    errors_.putString("qelvor: ");
    if (contextLength_ != 0) {
        errors_.putText(context_, contextLength_);
        errors_.putString(": ");
    }
    errors_.putText(line_ + skip, lineLength_ - skip);
    errors_.putChar('\n');
    errors_.flush();
}

const char* systemReason(uint32_t code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND: return "no such file or directory";
    case ERROR_PATH_NOT_FOUND: return "no such directory";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_SHARING_VIOLATION: return "in use by another process";
    case ERROR_DISK_FULL: return "no space left on the volume";
    case ERROR_INVALID_NAME: return "not a valid file name";
    case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    default: return "a system error";
    }
}
