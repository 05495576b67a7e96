/*
 * Writes the files and attributes of scratch worlds, ending the process with the path and the
 * system's reason when a step fails, and reads files back with a marker in place of an error.
 */
#ifndef _WIN32

#include "support/scratch_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace test {

void writeBytesOrAbort(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure too, even though it sets no error.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        perror(path.c_str());
        abort();
    }
    close(fd);
}

void setAttributeOrAbort(const std::string& path, const char* name, const std::string& value) {
    // Flags 0 creates the attribute or replaces its value.
    if (lsetxattr(path.c_str(), name, value.data(), value.size(), 0) != 0) {
        perror(path.c_str());
        abort();
    }
}

std::string readBytesOrMissing(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "<missing>";
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

}  // namespace test

#endif  // _WIN32
