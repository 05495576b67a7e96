#include "app/run.h"

#ifdef _WIN32

#include "platform/utf8_arguments.h"

// Built with -municode: the C runtime splits the UTF-16 command line as it splits the ANSI one
// (so "C:\my dir\" still arrives as C:\my dir"), and no argument passes through a code page
// that could make another character of it.
int wmain(int argc, wchar_t** argv) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is a UTF-16 unit");
    platform::Utf8Arguments arguments(argc, reinterpret_cast<const char16_t* const*>(argv));
    return runQelvor(arguments.count(), arguments.values(), platform::systemFileSystem(),
                     arguments.unreadable());
}

#else

int main(int argc, char** argv) { return runQelvor(argc, argv); }

#endif
