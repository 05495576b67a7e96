// Writing a directory's new dump beside the old one and putting it in place only when complete,
// so that a failed backup never leaves the directory with a cut or empty dump file.
#pragma once

#include <stdint.h>

#include "common/pending_files.h"
#include "platform/file_system.h"
#include "platform/reader_bound.h"

// The name under which a backup writes its new dump before renaming it over DUMP_FILE_NAME.
constexpr const char NEW_DUMP_FILE_NAME[] = "qelvor.shd.new";

// Each function works through `files`, the system's seam.
using DumpFile = std::unique_ptr<platform::ReadableFile>;
using NewDumpFile = std::unique_ptr<platform::WritableFile>;

// Opens a dump for reading, letting others read it meanwhile (an indexer, a virus scanner or a
// sync client may hold it open).
platform::Status openDumpForReading(platform::FileSystem& files, const char* dumpPath,
                                    DumpFile* file);

// True when the open file's first bytes, read with one ReadFile of the signature's length, are
// the dump signature.
bool beginsWithSignature(platform::ReadableFile& file);

// True when no file is named `dumpPath` or the one there is a dump file of this program; a file
// of that name without the signature, or one that cannot be read, is never replaced.
bool existingDumpMayBeReplaced(platform::FileSystem& files, const char* dumpPath);

// Creates `newDumpPath` for writing, unshared while it is open, into `*file`. A file already
// there is a leftover of an interrupted backup when no other run holds it and it is empty or
// begins with the signature: it is removed (a link itself, never its target) and the file
// created anew. Returns 0; DIR_NEW_DUMP_IN_USE when another run holds that name;
// DIR_DUMP_NOT_OPENED when a file there is no leftover of this program's; DIR_DUMP_NOT_WRITTEN
// when the file cannot be created.
int32_t createNewDump(platform::FileSystem& files, const char* newDumpPath, NewDumpFile* file);

// Removes a leftover new dump, as createNewDump does. 0 when none is left (or none was there),
// else one of createNewDump's codes.
int32_t removeLeftoverNewDump(platform::FileSystem& files, const char* newDumpPath);

// Renames the complete new dump over `dumpPath`, keeping the old dump's permissions and
// read-only state; on failure removes it and returns false, so the previous dump stays as it was.
bool commitNewDump(platform::FileSystem& files, const char* newDumpPath, const char* dumpPath);

// Copies the dump at `dumpPath` to `copyPath`, which holds no file or one that may be removed:
// a link there is removed itself, never written through. The copy is unshared while written and
// gets the dump's owner and its mode narrowed to `readers`; a copy that fails is removed, and
// `unfinished` is armed while it is written, so that an interrupt removes a copy cut short.
bool copyDump(platform::FileSystem& files, const char* dumpPath, const char* copyPath,
              const platform::ReaderBound& readers, PendingFile& unfinished);

// Whether a kept previous dump at `path` may be replaced: it is a dump, or what a copy that died
// before its first bytes left (an empty file, or the signature's beginning), or there is none.
bool previousDumpMayBeReplaced(platform::FileSystem& files, const char* path);

// Removes the dump, read-only or not; false when it stays.
bool deleteDump(platform::FileSystem& files, const char* dumpPath);

// Removes a new dump that could not be written completely.
void discardNewDump(platform::FileSystem& files, const char* newDumpPath);
