/*
 * Builds a link's reparse buffer from the volume's own attribute or, failing that, from its
 * readlink target, and reads the tag back out of such a buffer.
 */
#include "platform/posix/reparse_buffer.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/little_endian.h"
#include "platform/posix/xattr_values.h"

namespace posix {
namespace {

constexpr DWORD LX_SYMLINK_VERSION = 2;

// The link's target, read whole however long it is.
bool readLinkTarget(const std::string& path, std::string* target, int* error) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t got = readlink(path.c_str(), buffer.data(), buffer.size());
        if (got < 0) {
            *error = errno;
            return false;
        }
        // readlink cuts a long target without an error, so only a count below the buffer size
        // proves it whole: exactly 256 bytes cause a second read with 512.
        if (static_cast<size_t>(got) < buffer.size()) {
            target->assign(buffer.data(), static_cast<size_t>(got));
            return true;
        }
        buffer.resize(buffer.size() * 2);  // possibly cut short: read again with more room
    }
}

}  // namespace

bool readReparseBuffer(const std::string& path, bool onNtfs3g, std::string* buffer, int* error) {
    if (onNtfs3g) {
        AttributeRead read = readAttributeValue(path, "system.ntfs_reparse_data", buffer, error);
        if (read == AttributeRead::Present) return true;
        // An absent attribute is no failure and falls through to the link's target.
        if (read == AttributeRead::Failed) return false;
    }
    std::string target;
    if (!readLinkTarget(path, &target, error)) return false;
    // The data length field is 16 bits wide; Linux targets (at most 4095 bytes) always fit.
    if (target.size() > 0xFFFF - 4) {
        *error = ENAMETOOLONG;
        return false;
    }
    buffer->clear();
    appendLittleEndian(buffer, IO_REPARSE_TAG_LX_SYMLINK, 4);
    // The length counts the version and the target: "a/b" gives 7, in a buffer of 15 bytes.
    appendLittleEndian(buffer, static_cast<uint32_t>(4 + target.size()), 2);
    appendLittleEndian(buffer, 0, 2);
    appendLittleEndian(buffer, LX_SYMLINK_VERSION, 4);
    buffer->append(target);
    return true;
}

DWORD reparseTagOf(const std::string& buffer) {
    if (buffer.size() < 4) return 0;
    DWORD tag = 0;
    // The unsigned cast keeps bytes from 0x80 up from sign-extending over the rest: 1D 00 00 A0
    // gives 0xA000001D.
    for (int i = 3; i >= 0; --i) tag = (tag << 8) | static_cast<unsigned char>(buffer[i]);
    return tag;
}

}  // namespace posix
