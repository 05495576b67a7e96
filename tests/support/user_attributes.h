// Real extended attributes for the tests of backup and restore: named streams are the user.*
// attributes of a file. POSIX only.
#pragma once

#ifndef _WIN32

#include <time.h>

#include <map>
#include <string>

namespace test {

// Sets the attribute `name` of `path`, its namespace included ("user.tag", "trusted.x",
// "system.ntfs_acl"), never following a final link; fails the test when it cannot.
void setAttribute(const std::string& path, const std::string& name, const std::string& value);
// Sets user.NAME of `path` (never following a final link); fails the test when it cannot.
void setUserAttribute(const std::string& path, const std::string& name, const std::string& value);
// The value of the attribute `name` (namespace included) of `path`, the link itself for a link;
// "<none>" when it cannot be read.
std::string attributeOf(const std::string& path, const std::string& name);
// Every user.* attribute of `path`, by NAME (without "user.").
std::map<std::string, std::string> userAttributes(const std::string& path);
// Removes every user.* attribute of `path`.
void removeUserAttributes(const std::string& path);
// Whether `path` lies on one of the kernel's own file systems (ext2/3/4, XFS, Btrfs, tmpfs), where
// an attribute's set changes an entry's change time and nothing else.
bool isKernelFileSystem(const std::string& path);

// The modification time of `path`, and setting it (seconds and nanoseconds).
struct timespec modificationTime(const std::string& path);
void setModificationTime(const std::string& path, time_t seconds, long nanoseconds);
// The modification time of `path` (the link itself for a link) as the 16 lowercase hex digits
// of a record's "# LastWriteTime: " line: 100-nanosecond units since 1601.
std::string lastWriteTimeHex(const std::string& path);

// A scratch directory where user attributes may hold 64 KiB values: in /dev/shm (tmpfs) when it
// takes them, else in the usual temporary directory (ext4 holds only about 4 KiB per file).
class LargeValueDir {
public:
    LargeValueDir();
    ~LargeValueDir();
    LargeValueDir(const LargeValueDir&) = delete;
    LargeValueDir& operator=(const LargeValueDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command and returns its standard output.
std::string commandOutput(const std::string& command);

}  // namespace test

#endif  // _WIN32
