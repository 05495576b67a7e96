// Pauses for the tests that give another thread or process time to run ahead.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace test {

// Sleeps for `seconds` (fractions included).
inline void sleepFor(double seconds) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(seconds * 1000));
#else
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(seconds);
    pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
    nanosleep(&pause, nullptr);
#endif
}

// Long enough for a thread that is ready to run to have done so, where a wrong order would show.
inline void pauseBriefly() { sleepFor(0.05); }

}  // namespace test
