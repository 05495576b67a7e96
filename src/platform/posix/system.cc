// The console and process calls: standard output, the thread's last error, the system version
// and the default language.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/faults.h"
#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// Windows 7 SP1 (6.1, build 7601) in GetVersion's layout: major, minor, then the build number in
// the high word, whose bit 31 is clear on NT-based systems.
constexpr DWORD NT_VERSION = (7601u << 16) | (1u << 8) | 6u;
// Windows 95 (4.0): the high bit set is what marks the 95 family.
constexpr DWORD FAMILY_95_VERSION = 0x80000000u | (0u << 8) | 4u;

constexpr LANGID LANG_JAPANESE_JAPAN = 0x0411;
constexpr LANGID LANG_ENGLISH_US = 0x0409;

// The value of the first of the locale variables that is set and not empty, as the C library
// picks the message locale.
const char* messageLocale() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

}  // namespace

HANDLE GetStdHandle(DWORD which) {
    if (posix::injectedFailure("GetStdHandle", nullptr)) return INVALID_HANDLE_VALUE;
    if (which != STD_OUTPUT_HANDLE && which != STD_ERROR_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int fd = which == STD_ERROR_HANDLE ? 2 : 1;
    if (fcntl(fd, F_GETFD) < 0) {
        posix::failWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    // One object for each of the two: CloseHandle leaves it (and its descriptor) alone.
    static posix::ConsoleHandle output(1);
    static posix::ConsoleHandle error(2);
    posix::ConsoleHandle& console = fd == 2 ? error : output;
    struct stat st;
    bool pipe = fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    console.isPipeOrSocket.store(pipe);
    return &console;
}

DWORD GetLastError(void) { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

DWORD GetVersion(void) { return faults::versionIs95Family() ? FAMILY_95_VERSION : NT_VERSION; }

LANGID GetSystemDefaultLangID(void) {
    return strncmp(messageLocale(), "ja", 2) == 0 ? LANG_JAPANESE_JAPAN : LANG_ENGLISH_US;
}
