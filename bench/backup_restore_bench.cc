// Backup and restore of a whole tree: the program against getfattr / setfattr on the same tree.
//
// The tree: 200 directories of 100 files each; 30 % of the files carry 1 to 3 user attributes
// of 20 to 200 bytes. Each round times, on a warm cache:
//   getfattr -R -d -e hex TREE > saved        the usual way to save user attributes
//   qelvor /Q /B /S TREE                      one dump file per directory
//   qelvor /Q /R /S TREE                      after every user attribute was removed
//   setfattr --restore=saved                  after every user attribute was removed
// and checks after both restores that every attribute came back. Removing the attributes and the
// dump files between the timed steps is not timed.
//
//   backup_restore_bench [scratch-directory] [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int DIRECTORIES = 200;
constexpr int FILES_PER_DIRECTORY = 100;

using Attributes = std::map<std::string, std::map<std::string, std::string>>;  // file → name → value

Attributes buildTree(const std::string& tree) {
    std::mt19937 random(20240601);
    Attributes expected;
    for (int d = 0; d < DIRECTORIES; ++d) {
        std::string directory = tree + "/dir" + std::to_string(d);
        fs::create_directories(directory);
        for (int f = 0; f < FILES_PER_DIRECTORY; ++f) {
            std::string file = directory + "/file" + std::to_string(f) + ".txt";
            std::ofstream(file) << "contents of " << file << "\n";
            if (random() % 100 >= 30) continue;
            int count = 1 + static_cast<int>(random() % 3);
            for (int a = 0; a < count; ++a) {
                std::string name = "attr" + std::to_string(a);
                std::string value(20 + random() % 181, '\0');
                for (char& c : value) c = static_cast<char>(random());
                setxattr(file.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0);
                expected[file][name] = value;
            }
        }
    }
    return expected;
}

std::vector<std::string> filesOf(const std::string& tree) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    return files;
}

void removeUserAttributes(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        char names[4096];
        ssize_t size = listxattr(file.c_str(), names, sizeof names);
        for (ssize_t i = 0; i < size;) {
            std::string name(names + i);
            i += static_cast<ssize_t>(name.size()) + 1;
            if (name.compare(0, 5, "user.") == 0) removexattr(file.c_str(), name.c_str());
        }
    }
}

// True when every file holds exactly its expected user attributes.
bool attributesAre(const std::vector<std::string>& files, const Attributes& expected) {
    for (const std::string& file : files) {
        std::map<std::string, std::string> found;
        char names[4096];
        ssize_t size = listxattr(file.c_str(), names, sizeof names);
        for (ssize_t i = 0; i < size;) {
            std::string name(names + i);
            i += static_cast<ssize_t>(name.size()) + 1;
            if (name.compare(0, 5, "user.") != 0) continue;
            char value[65536];
            ssize_t length = getxattr(file.c_str(), name.c_str(), value, sizeof value);
            found[name.substr(5)] = std::string(value, length > 0 ? static_cast<size_t>(length) : 0);
        }
        auto it = expected.find(file);
        if (found != (it == expected.end() ? std::map<std::string, std::string>() : it->second)) {
            fprintf(stderr, "attributes differ on %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

// Runs a shell command and returns its wall time in milliseconds; exits when it fails.
double timed(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    int status = system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    if (status != 0) {
        fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
        exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string scratch = argc > 1 ? argv[1] : fs::temp_directory_path().string();
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    std::string base = scratch + "/qelvor-bench-" + std::to_string(getpid());
    fs::create_directories(base);
    // Relative paths, so that setfattr --restore finds the files that getfattr named.
    fs::current_path(base);
    const std::string tree = "tree";
    const std::string qelvor = QELVOR_BINARY;

    Attributes expected = buildTree(base + "/" + tree);
    Attributes expectedRelative;
    for (const auto& entry : expected) expectedRelative[entry.first.substr(base.size() + 1)] = entry.second;
    std::vector<std::string> files = filesOf(tree);
    size_t attributeCount = 0;
    for (const auto& entry : expectedRelative) attributeCount += entry.second.size();
    printf("tree: %d directories, %zu files, %zu with attributes, %zu attributes\n",
           DIRECTORIES, files.size(), expectedRelative.size(), attributeCount);

    std::vector<double> getfattrTimes, backupTimes, restoreTimes, setfattrTimes;
    for (int round = 0; round < rounds; ++round) {
        getfattrTimes.push_back(timed("getfattr -R -d -e hex " + tree + " > saved.txt"));
        backupTimes.push_back(timed(qelvor + " /Q /B /S " + tree));
        removeUserAttributes(files);
        restoreTimes.push_back(timed(qelvor + " /Q /R /S " + tree));
        if (!attributesAre(files, expectedRelative)) return 1;
        removeUserAttributes(files);
        setfattrTimes.push_back(timed("setfattr --restore=saved.txt"));
        if (!attributesAre(files, expectedRelative)) return 1;
        timed(qelvor + " /Q /C /S " + tree);  // the next getfattr sees the tree without dumps
    }

    double getfattrMs = median(getfattrTimes), backupMs = median(backupTimes);
    double restoreMs = median(restoreTimes), setfattrMs = median(setfattrTimes);
    printf("median of %d rounds, ms:\n", rounds);
    printf("  backup   qelvor /B /S %8.1f   getfattr -R -d %8.1f   ratio %.2f\n", backupMs,
           getfattrMs, backupMs / getfattrMs);
    printf("  restore  qelvor /R /S %8.1f   setfattr --restore %8.1f   ratio %.2f\n", restoreMs,
           setfattrMs, restoreMs / setfattrMs);
    fs::current_path(scratch);
    fs::remove_all(base);
    return 0;
}
