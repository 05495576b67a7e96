// The stream rules of the Windows build, for the backend compiled over the fake: this header
// stands first on the include path of that variant of the tests and reads the program's own
// header as a Windows build reads it. Nothing else of the program's headers sees the platform
// macro, which is gone again after the include.
#pragma once

#ifdef _WIN32
#include "../../../../src/platform/stream_rules.h"
#else
#define _WIN32 1
#include "../../../../src/platform/stream_rules.h"
#undef _WIN32
#endif
