#include "platform/linux/reparse_buffer.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/attribute_values.h"

namespace platform {
namespace linuxfs {
namespace {

constexpr uint32_t LX_SYMLINK_VERSION = 2;

void appendLittleEndian(std::string* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The link's target, read whole however long it is.
bool readLinkTarget(int directoryFd, const char* name, std::string* target, int* error) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t got = readlinkat(directoryFd, name, buffer.data(), buffer.size());
        if (got < 0) {
            *error = errno;
            return false;
        }
        if (static_cast<size_t>(got) < buffer.size()) {
            target->assign(buffer.data(), static_cast<size_t>(got));
            return true;
        }
        buffer.resize(buffer.size() * 2);  // possibly cut short: read again with more room
    }
}

}  // namespace

bool readReparseBuffer(int directoryFd, const char* name, const char* path, bool onNtfs3g,
                       std::string* buffer, int* error) {
    if (onNtfs3g) {
        AttributeRead read =
            readAttributeValue(AttributeOwner{path, -1}, "system.ntfs_reparse_data", buffer, error);
        if (read == AttributeRead::Present) return true;
        if (read == AttributeRead::Failed) return false;
    }
    std::string target;
    if (!readLinkTarget(directoryFd, name, &target, error)) return false;
    // The data length field is 16 bits wide; Linux targets (at most 4095 bytes) always fit.
    if (target.size() > 0xFFFF - 4) {
        *error = ENAMETOOLONG;
        return false;
    }
    buffer->clear();
    appendLittleEndian(buffer, REPARSE_TAG_LX_SYMLINK, 4);
    appendLittleEndian(buffer, static_cast<uint32_t>(4 + target.size()), 2);
    appendLittleEndian(buffer, 0, 2);
    appendLittleEndian(buffer, LX_SYMLINK_VERSION, 4);
    buffer->append(target);
    return true;
}

uint32_t reparseTagOf(const std::string& buffer) {
    if (buffer.size() < 4) return 0;
    uint32_t tag = 0;
    for (int i = 3; i >= 0; --i) tag = (tag << 8) | static_cast<unsigned char>(buffer[i]);
    return tag;
}

}  // namespace linuxfs
}  // namespace platform
