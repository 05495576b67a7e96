// Named streams as user extended attributes, as ntfs-3g maps them: the stream ":NAME:$DATA" of a
// file is its attribute "user.NAME". The file's path and the stream's name come apart, so a name
// may hold ':', '/' or '\' like any other byte.
//
// A stream being written keeps its pieces, and its commit sets the whole value with one
// lsetxattr (a final symbolic link is never followed): the stream holds its old value or the new
// one, never a mix, and a value the file system refuses is the commit's failure. Nothing is set
// before the commit, so a stream whose writing is given up is left as it was.
#pragma once

#include <stdint.h>

#include <memory>

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

Status listStreamsOf(const char* path, const EntryFacts* known, FileSystem::StreamNameSink take,
                     void* context);
Status openStreamReading(const char* path, const char16_t* name, int32_t units,
                         std::unique_ptr<StreamReading>* out);
Status openStreamWriting(const char* path, const char16_t* name, int32_t units,
                         const EntryFacts& file, bool* created,
                         std::unique_ptr<StreamWriting>* out);
Status removeStreamOf(const char* path, const char16_t* name, int32_t units);
// A file system that keeps no user extended attributes (ntfs-3g with streams_interface=none,
// some FUSE and network file systems) refuses any look-up of a user.* name with ENOTSUP; one
// that keeps them answers that the attribute does not exist.
VolumeStreams volumeStreamsOf(const char* directory);

}  // namespace linuxfs
}  // namespace platform
