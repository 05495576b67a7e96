// Who may read a dump, its previous copy and the log: a dump holds the values of the streams it
// records, so group and others may read it only where every one of those files lets them
// (platform::ReaderBound gathers that).
#pragma once

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

// Gives the complete new dump, open as `newDump`, the owner and mode it keeps once it stands
// under `dumpPath`: a replaced dump's owner, group and mode, a first one the mode the umask
// leaves (and, made by root in another user's directory, that user and the directory's group,
// when the bound lets that user own it), the read bits narrowed to `bound` in either case.
// Whatever the system refuses stays as the new dump was created (its owner alone may read it).
void giveNewDumpItsAccess(int newDump, const char* dumpPath, const ReaderBound& bound);
// Narrows the mode of an open log file to `bound`, as for a dump.
void narrowAccessOf(int file, const ReaderBound& bound);
// Gives `copy`, a new copy of the dump open as `original`, the original's owner and group (as
// far as the system lets) and its mode narrowed to `bound`.
void giveCopyAccessOf(int copy, int original, const ReaderBound& bound);

}  // namespace linuxfs
}  // namespace platform
