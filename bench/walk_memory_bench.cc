// Peak memory of a tree walk: flat directories of 1 000, 10 000 and 100 000 entries and chains
// of 10 and 150 levels. Each walk runs in a fresh process (this program started again with
// --walk), so the peak it reports (VmHWM) belongs to that walk alone; --idle is the same process
// with a walker that never walks, the baseline.
//
//   walk_memory_bench [scratch-directory]   (default: the system's temporary directory)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "walk/tree_walker.h"

namespace {

// The walker lives in static storage, as it does inside the program's RunContext.
TreeWalker walker;

long peakKilobytes() {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kilobytes = -1;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "VmHWM:", 6) == 0) kilobytes = strtol(line + 6, nullptr, 10);
    }
    fclose(status);
    return kilobytes;
}

double seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Child: walks `pattern` to its end, prints "<steps> <deepest level> <code> <peak kB> <seconds>".
int walkAndReport(const char* pattern) {
    double began = seconds();
    long steps = 0;
    int32_t deepest = 0;
    if (pattern != nullptr && walker.start(pattern)) {
        while (walker.next()) {
            ++steps;
            if (walker.currentDepth() > deepest) deepest = walker.currentDepth();
        }
    }
    int32_t code = 0;
    walker.failed(&code);
    walker.close();
    printf("%ld %d %d %ld %.3f\n", steps, deepest, code, peakKilobytes(), seconds() - began);
    return 0;
}

void makeFlatDirectory(const std::string& path, int entries) {
    mkdir(path.c_str(), 0755);
    char name[32];
    for (int i = 0; i < entries; ++i) {
        snprintf(name, sizeof name, "/f%06d", i);
        int fd = open((path + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
    }
}

// A chain of `levels` listed levels: directories d/d/..., each holding one file.
void makeChain(const std::string& path, int levels) {
    mkdir(path.c_str(), 0755);
    std::string dir = path;
    for (int level = 0; level < levels; ++level) {
        int fd = open((dir + "/file").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
        if (level + 1 < levels) {
            dir += "/d";
            mkdir(dir.c_str(), 0755);
        }
    }
}

// Starts this program again to walk `pattern` (or to stay idle) and returns what it printed.
std::string runChild(const std::vector<std::string>& args) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "";
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        std::vector<char*> argv;
        static char self[] = "/proc/self/exe";
        argv.push_back(self);
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void printRow(const std::string& label, const std::string& childLine) {
    long steps = 0, peak = 0;
    int deepest = 0, code = 0;
    double taken = 0;
    sscanf(childLine.c_str(), "%ld %d %d %ld %lf", &steps, &deepest, &code, &peak, &taken);
    printf("%-24s %9ld %7d %5d %10ld %9.3f\n", label.c_str(), steps, deepest, code, peak, taken);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "--walk") == 0) return walkAndReport(argc >= 3 ? argv[2] : nullptr);
    if (argc >= 2 && strcmp(argv[1], "--idle") == 0) return walkAndReport(nullptr);

    std::string base = argc >= 2 ? argv[1] : std::filesystem::temp_directory_path().string();
    std::string scratch = base + "/qelvor-walk-bench-" + std::to_string(getpid());
    mkdir(scratch.c_str(), 0755);

    std::vector<std::pair<std::string, std::string>> scenarios;  // label, pattern
    for (int entries : {1000, 10000, 100000}) {
        std::string dir = scratch + "/flat" + std::to_string(entries);
        makeFlatDirectory(dir, entries);
        scenarios.push_back({"flat, " + std::to_string(entries) + " entries", dir + "/"});
    }
    for (int levels : {10, WALK_MAX_LEVELS}) {
        std::string dir = scratch + "/chain" + std::to_string(levels);
        makeChain(dir, levels);
        scenarios.push_back({"chain, " + std::to_string(levels) + " levels", dir + "/"});
    }

    printf("%-24s %9s %7s %5s %10s %9s\n", "walk", "steps", "deepest", "code", "VmHWM kB", "seconds");
    printRow("idle walker (baseline)", runChild({"--idle"}));
    for (const auto& scenario : scenarios) printRow(scenario.first, runChild({"--walk", scenario.second}));

    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
