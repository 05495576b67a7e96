#include "fuzz/sentinel_world.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/win32.h"
#include "support/scratch_files.h"
#include "support/tree_snapshot.h"

namespace fuzzing {
namespace {

std::string parentOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

}  // namespace

SentinelWorld::SentinelWorld(const char* prefix) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/" + prefix +
                          "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    base_ = name.data();
    scratch_ = base_ + "/scratch";
    startDirectory_ = currentDirectory();
    mkdir(scratch_.c_str(), 0755);
    const std::string last = "/scratch";
    const size_t length = MAX_PATH - 300;
    deepScratch_ = base_ + "/deep";
    while (deepScratch_.size() + last.size() + 1 < length) {
        size_t part = std::min<size_t>(200, length - deepScratch_.size() - last.size() - 1);
        deepScratch_ += "/" + std::string(part, 'd');
    }
    deepScratch_ += last;
    std::filesystem::create_directories(deepScratch_);
    mkdir((base_ + "/outside").c_str(), 0755);
    mkdir((base_ + "/outside/dir").c_str(), 0755);
    test::writeBytesOrAbort(outsideFile(), "outside data\n");
    test::setAttributeOrAbort(outsideFile(), "user.keep", "outside value");
    test::setAttributeOrAbort(base_ + "/outside/dir", "user.dir", "x");
    test::writeBytesOrAbort(base_ + "/neighbour.txt", "neighbour\n");
    test::setAttributeOrAbort(base_ + "/neighbour.txt", "user.n", "neighbour value");
    test::writeBytesOrAbort(base_ + "/qelvor.shd",
               "[StreamDumpFileCreatedByQELVOR]\r\n<neighbour.txt>\r\n# Stream 1. alternate data\r\n"
               "@ 04 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00\r\n"
               "@ 0a 00 00 00 -- -- -- -- -- -- -- -- -- -- -- --\r\n"
               "$ 3a 00 70 00 3a 00 24 00 44 00 41 00 54 00 41 00 # :.p.:.$.D.A.T.A.\r\n"
               "% 21 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- # !\r\n#\r\n");
    record();
}

SentinelWorld::~SentinelWorld() {
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

void SentinelWorld::clearScratch(const std::string& scratch) const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    char names[65536];
    ssize_t size = llistxattr(scratch.c_str(), names, sizeof names);
    for (ssize_t start = 0; start < size;) {
        std::string attribute(names + start);
        lremovexattr(scratch.c_str(), attribute.c_str());
        start += static_cast<ssize_t>(attribute.size()) + 1;
    }
}

std::string SentinelWorld::stateOutside() const {
    std::string parent = parentOf(base_);
    // Names a run could leave in the wrong place: the root, the parent of base, the directory
    // the process started in.
    std::vector<std::string> strayPlaces;
    for (const std::string& place : {std::string(""), parent, startDirectory_}) {
        for (const char* name : {"qelvor.shd", "qelvor.shd.new", "qelvor.log"}) {
            strayPlaces.push_back(place + "/" + name);
        }
    }
    return test::snapshotTree(base_, {"scratch", "deep"}) +
           "stray files:\n" + test::existingPaths(strayPlaces) +
           "attributes of /:" + test::attributesText("/") + "\n" +
           "attributes of " + parent + ":" + test::attributesText(parent) + "\n";
}

void SentinelWorld::record() { recorded_ = stateOutside(); }

std::string SentinelWorld::changesOutside() const {
    std::string now = stateOutside();
    if (now == recorded_) return "";
    return "changed outside " + scratch_ + ":\n" + test::snapshotDifference(recorded_, now);
}

int openDescriptorCount() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    while (struct dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(directory);
    return count;
}

}  // namespace fuzzing
