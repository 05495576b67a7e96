/*
 * Builds and clears paths too long to be opened whole. Files are created and removed relative to
 * an open directory descriptor, and removal descends the same way, one name at a time.
 */
#ifndef _WIN32

#include "support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace test {

std::string deepDirectory(const std::string& root, size_t length) {
    std::string path = root;
    while (path.size() < length) {
        size_t room = length - path.size() - 1;
        // With 201 bytes of room, a level of 200 would leave space for a slash alone; 150 leaves
        // 50 for the last level.
        if (room > 200 && room < 202) room = 150;  // never leave a last component of 0 bytes
        path += "/" + std::string(room > 200 ? 200 : room, 'd');
    }
    makeDirectory(path);
    EXPECT_EQ(path.size(), length);
    return path;
}

void createFileIn(const std::string& directory, const std::string& name,
                  const std::string& bytes) {
    int dirFd = open(directory.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(dirFd, 0) << directory;
    int fd = openat(dirFd, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    close(dirFd);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
    close(fd);
}

void removeFileIn(const std::string& directory, const std::string& name) {
    int dirFd = open(directory.c_str(), O_DIRECTORY | O_RDONLY);
    unlinkat(dirFd, name.c_str(), 0);
    close(dirFd);
}

void removeBelow(int directory, const char* name) {
    int fd = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    // A plain file fails O_DIRECTORY and a link fails O_NOFOLLOW, so both are unlinked as names
    // and a link's target stays untouched.
    if (fd < 0) {
        unlinkat(directory, name, 0);
        return;
    }
    std::vector<std::string> names;
    // closedir closes the duplicate, while `fd` stays open for removing the children. Names are
    // collected first, so the directory does not change while it is being read.
    if (DIR* listing = fdopendir(dup(fd))) {
        while (struct dirent* entry = readdir(listing)) {
            std::string child = entry->d_name;
            if (child != "." && child != "..") names.push_back(child);
        }
        closedir(listing);
    }
    for (const std::string& child : names) removeBelow(fd, child.c_str());
    close(fd);
    unlinkat(directory, name, AT_REMOVEDIR);
}

}  // namespace test

#endif  // _WIN32
