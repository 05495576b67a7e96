// What the backend tells of the process: the interrupt hook and the system's language.
#pragma once

#include <stdint.h>

namespace platform {
namespace linuxfs {

// `handler` runs on SIGINT, SIGTERM or SIGHUP; null removes it. The signal then ends the process
// as it would have without the hook, so that its parent sees that signal as the cause.
void setInterruptHook(void (*handler)());
// 0x0411 (Japanese) when the message locale (LC_ALL, else LC_MESSAGES, else LANG, the first that
// is set and not empty) begins with "ja", else 0x0409 (U.S. English).
uint16_t languageOfEnvironment();

}  // namespace linuxfs
}  // namespace platform
