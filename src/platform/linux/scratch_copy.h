// The decrypted scratch copy of an encrypted file: a fresh name, the copy with its named
// streams, and the check that it reads as plain data.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace platform {
namespace linuxfs {

// Creates a new empty file `directory`/PREFIXnnnn.TMP (at most three bytes of `prefix`, the
// first free number from 1 to FFFF in hex) and puts its path into `out`.
Status makeScratchFile(const char* directory, const char* prefix, std::string* out);
// Copies the data, every user.* attribute, the permission bits and the times of the regular file
// `from` over `to`: in place when `to` is an ordinary file with one name, else as a new file
// renamed over it (a link named `to` is replaced, never written through).
Status copyWithStreams(const char* from, const char* to);
// The kernel decrypts what it can as it reads (fscrypt); data that stays encrypted on this
// system (an EFS file seen through ntfs-3g) refuses to be read.
Status checkDecrypted(const char* path);

}  // namespace linuxfs
}  // namespace platform
