// The dump files and the log: their opens, their replacement and their removal.
//
// "Shared with nobody" is an exclusive flock, as between the programs that ask for one: a new
// dump is created and locked at once, so that another run's open of it for its removal
// (openNewDumpUnshared) tells a backup still writing it by SharingViolation. Readers of a dump
// take no lock.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

Status openDumpFile(const char* path, std::unique_ptr<ReadableFile>* out);
Status openNewDumpFileUnshared(const char* path, std::unique_ptr<ReadableFile>* out);
Status createFileExclusively(const char* path, std::unique_ptr<WritableFile>* out);
Status createLogFile(const char* path, std::unique_ptr<WritableFile>* out);
// The replacement keeps what Windows keeps of the replaced file, its permissions (the mode and
// owner here), so that a user's choice of who may read a dump survives its replacement; a
// first dump is simply moved in place.
Status replaceWith(const char* path, const char* newPath);
// Async-signal-safe: the interrupt handler removes what the run leaves unfinished.
Status removeFileAt(const char* path);

}  // namespace linuxfs
}  // namespace platform
