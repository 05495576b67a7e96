#ifndef _WIN32

#include "support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

namespace {

// The names of `directory`'s entries in the order the file system lists them.
std::vector<std::string> listingOrder(const std::string& directory) {
    std::vector<std::string> names;
    int fd = open(directory.c_str(), O_DIRECTORY | O_RDONLY);
    if (fd < 0) return names;
    if (DIR* listing = fdopendir(fd)) {
        while (struct dirent* entry = readdir(listing)) names.push_back(entry->d_name);
        closedir(listing);
    } else {
        close(fd);
    }
    return names;
}

}  // namespace

std::string directoryListedAfter(const std::string& directory, const std::string& name,
                                 const std::string& prefix) {
    for (int i = 0; i < 64; ++i) {
        std::string sibling = prefix + std::to_string(i);
        int dirFd = open(directory.c_str(), O_DIRECTORY | O_RDONLY);
        EXPECT_EQ(mkdirat(dirFd, sibling.c_str(), 0755), 0) << sibling;
        close(dirFd);
        std::vector<std::string> order = listingOrder(directory);
        bool seenName = false;
        for (const std::string& listed : order) {
            if (listed == name) seenName = true;
            if (seenName && listed.compare(0, prefix.size(), prefix) == 0) return listed;
        }
    }
    ADD_FAILURE() << "no directory was listed after " << name;
    return "";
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
