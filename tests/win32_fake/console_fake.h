// The fake's consoles: which standard handles are consoles, and what WriteConsoleW was given on
// each. Apart from win32fake::reset(), which leaves them alone: tests that use them call
// resetConsoles() before and after.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace win32fake {

// No standard handle is a console, and nothing was written to one.
void resetConsoles();
// Makes GetConsoleMode succeed on the standard output handle, or on the standard error one
// (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE). Any other handle, as a file, a pipe or NUL, makes it
// fail with ERROR_INVALID_HANDLE.
void makeConsole(DWORD which);
// The units of each WriteConsoleW call on that console, one string per call, in order.
std::vector<std::u16string> consoleWrites(DWORD which);
// At most this many units are taken by each WriteConsoleW call from now on (0: all of them), as
// a console may take fewer than it was given.
void limitUnitsPerConsoleWrite(DWORD units);

}  // namespace win32fake
