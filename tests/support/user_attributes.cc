/*
 * Reads and writes extended attributes and modification times straight through the system calls,
 * so that tests can set up an entry and look at it afterwards. Removing attributes builds on
 * listing them, and both work on names whose "user." prefix has been cut off and must be put back
 * for the kernel. A scratch directory object picks a place by trying a large attribute there, and
 * owns that directory until it is destroyed.
 */
#ifndef _WIN32

#include "support/user_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace test {

void setAttribute(const std::string& path, const std::string& name, const std::string& value) {
    // Flags 0 create the attribute or replace an existing one. A failed ASSERT leaves only this
    // helper; the calling test runs on unless it checks for fatal failures itself.
    ASSERT_EQ(lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
        << path << " " << name << ": " << strerror(errno);
}

void setUserAttribute(const std::string& path, const std::string& name, const std::string& value) {
    setAttribute(path, "user." + name, value);
}

std::string attributeOf(const std::string& path, const std::string& name) {
    ssize_t length = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) return "<none>";
    std::string value(static_cast<size_t>(length), '\0');
    if (length == 0) return value;
    length = lgetxattr(path.c_str(), name.c_str(), &value[0], value.size());
    return length < 0 ? "<none>" : value.substr(0, static_cast<size_t>(length));
}

std::map<std::string, std::string> userAttributes(const std::string& path) {
    std::map<std::string, std::string> result;
    ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return result;
    std::vector<char> names(static_cast<size_t>(size));
    size = llistxattr(path.c_str(), names.data(), names.size());
    // The list holds names that each end in a NUL. For "user.a" and "user.bc" i goes 0, 7, 15, and
    // 15 is the size, which ends the loop.
    for (ssize_t i = 0; i < size;) {
        std::string name(&names[static_cast<size_t>(i)]);
        i += static_cast<ssize_t>(name.size()) + 1;
        if (name.compare(0, 5, "user.") != 0) continue;
        ssize_t length = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        // An attribute that is empty or cannot be read still gets an entry, with an empty value.
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length > 0) lgetxattr(path.c_str(), name.c_str(), &value[0], value.size());
        result[name.substr(5)] = value;
    }
    return result;
}

void removeUserAttributes(const std::string& path) {
    // The loop runs over a finished map, so removing attributes does not disturb the listing.
    for (const auto& entry : userAttributes(path)) {
        lremovexattr(path.c_str(), ("user." + entry.first).c_str());
    }
}

bool isKernelFileSystem(const std::string& path) {
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
        return true;
    default:
        return false;
    }
}

struct timespec modificationTime(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mtim;
}

void setModificationTime(const std::string& path, time_t seconds, long nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; tv_sec beside it is ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = nanoseconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string lastWriteTimeHex(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    const uint64_t SECONDS_FROM_1601_TO_1970 = 11644473600ull;
    // The shift to 1601 comes before the scaling, so times before 1970 also work: a negative
    // tv_sec wraps as unsigned and the addition brings it back. 1970 itself gives
    // 116444736000000000, printed as 019db1ded53e8000.
    uint64_t units = (static_cast<uint64_t>(st.st_mtim.tv_sec) + SECONDS_FROM_1601_TO_1970) *
                         10000000ull +
                     static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(units));
    return text;
}

namespace {

bool takesLargeValues(const std::string& directory) {
    std::string probe = directory + "/probe";
    int fd = open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return false;
    close(fd);
    std::string value(65536, 'x');
    bool ok = setxattr(probe.c_str(), "user.probe", value.data(), value.size(), 0) == 0;
    // The probe goes away whether or not the value was taken, so an accepted directory starts out
    // empty.
    unlink(probe.c_str());
    return ok;
}

}  // namespace

LargeValueDir::LargeValueDir() {
    static int sequence = 0;
    std::string base = "/dev/shm";
    if (!std::filesystem::is_directory(base)) base = std::filesystem::temp_directory_path();
    // The process id separates test programs running at once, the counter separates objects within
    // one process.
    path_ = base + "/qelvor-large-" + std::to_string(getpid()) + "-" + std::to_string(++sequence);
    std::filesystem::create_directories(path_);
    if (!takesLargeValues(path_)) {
        std::filesystem::remove_all(path_);
        path_ = std::filesystem::temp_directory_path().string() + "/qelvor-large-" +
                std::to_string(getpid()) + "-" + std::to_string(++sequence);
        std::filesystem::create_directories(path_);
    }
}

LargeValueDir::~LargeValueDir() {
    std::error_code ec;
    // With an error code a failed removal does not throw, which would end the process from inside
    // a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // Waits for the command to end; its exit status is dropped.
    pclose(pipe);
    return output;
}

}  // namespace test

#endif  // _WIN32
