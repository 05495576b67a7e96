// The dump of a file never reads its main data: a 1 GiB file with one small named stream dumps
// as fast as an empty file with the same stream.
//
//   dump_large_file_bench [directory [dumps]]
//
// Creates its files in `directory` (default: the current directory), times `dumps` (default
// 2000) records of each file in each of several rounds that take the files in turn, and prints
// the median and the fastest mean time per record, and the bytes that the process read from
// files (/proc/self/io rchar, less what reading that counter costs) over all rounds. A
// non-sparse 1 GiB file is added when the file system has room for it (a few GiB free).
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/run_counters.h"
#include "dump/file_stream_dumper.h"
#include "output/output_sink.h"
#include "platform/file_system.h"

namespace {

constexpr off_t GIB = 1024L * 1024 * 1024;
constexpr const char STREAM_NAME[] = "user.tag";
constexpr const char STREAM_VALUE[] = "a small named stream";

// The dumper with the sinks and counters it writes to, as the directory processor holds them.
struct DumperParts {
    OutputSink console;
    OutputSink records{LineEnds::CrLf};
    RunCounters counters;
    FileStreamDumper dumper{console, counters};
};

alignas(DumperParts) unsigned char runStorage[sizeof(DumperParts)];

bool tagFile(const std::string& path) {
    return setxattr(path.c_str(), STREAM_NAME, STREAM_VALUE, sizeof(STREAM_VALUE) - 1, 0) == 0;
}

bool makeEmpty(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    close(fd);
    return tagFile(path);
}

bool makeSparse(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, GIB) == 0;
    close(fd);
    return ok && tagFile(path);
}

// Every block written with real bytes, so nothing of it is a hole.
bool makeWritten(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    std::vector<char> chunk(1 << 20, 'q');
    bool ok = true;
    for (off_t done = 0; ok && done < GIB; done += static_cast<off_t>(chunk.size())) {
        ok = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    }
    ok = ok && fsync(fd) == 0;
    close(fd);
    return ok && tagFile(path);
}

bool roomForWrittenFile(const std::string& directory) {
    struct statvfs fs;
    if (statvfs(directory.c_str(), &fs) != 0) return false;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize > 3ull * GIB;
}

// Bytes this process has read through read-like calls so far.
unsigned long long bytesRead() {
    FILE* io = fopen("/proc/self/io", "r");
    if (io == nullptr) return 0;
    char key[64];
    unsigned long long value = 0;
    unsigned long long rchar = 0;
    while (fscanf(io, "%63s %llu", key, &value) == 2) {
        if (strcmp(key, "rchar:") == 0) rchar = value;
    }
    fclose(io);
    return rchar;
}

constexpr int ROUNDS = 7;

// The bytes that reading the counter itself adds to it.
unsigned long long counterCost() {
    unsigned long long first = bytesRead();
    return bytesRead() - first;
}

struct Subject {
    const char* label;
    std::string path;
    bool (*make)(const std::string&);
    std::vector<double> microsPerDump;  // one mean per round
    unsigned long long bytesRead = 0;
    bool allSucceeded = true;
};

void timeDumps(DumperParts& run, Subject& s, int dumps, unsigned long long cost) {
    unsigned long long readBefore = bytesRead();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < dumps; ++i) {
        DumpResult dumped = run.dumper.dumpFileStreams(run.records, s.path.c_str());
        if (dumped.error != 0) s.allSucceeded = false;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    s.bytesRead += bytesRead() - readBefore - cost;
    s.microsPerDump.push_back(std::chrono::duration<double, std::micro>(elapsed).count() /
                              static_cast<double>(dumps));
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory = argc > 1 ? argv[1] : ".";
    int dumps = argc > 2 ? atoi(argv[2]) : 2000;
    if (dumps <= 0) dumps = 2000;

    std::vector<Subject> subjects;
    subjects.push_back({"empty file", directory + "/bench-empty", makeEmpty, {}});
    subjects.push_back({"1 GiB sparse file", directory + "/bench-sparse", makeSparse, {}});
    if (roomForWrittenFile(directory)) {
        subjects.push_back({"1 GiB written file", directory + "/bench-written", makeWritten, {}});
    } else {
        printf("(not enough free space for a written 1 GiB file; skipped)\n");
    }

    DumperParts& run = *new (runStorage) DumperParts();
    std::string sinkPath = directory + "/bench-records.out";
    std::unique_ptr<platform::WritableFile> records;
    if (!platform::systemFileSystem().createLog(sinkPath.c_str(), &records).ok()) {
        fprintf(stderr, "cannot create %s\n", sinkPath.c_str());
        return 1;
    }
    run.records.attachPrimary(records.get());

    int status = 0;
    for (Subject& s : subjects) {
        if (!s.make(s.path)) {
            fprintf(stderr, "cannot create %s\n", s.path.c_str());
            return 1;
        }
    }
    unsigned long long cost = counterCost();
    for (Subject& s : subjects) {
        timeDumps(run, s, dumps / 10 + 1, cost);  // warms the metadata caches; not reported
        s.microsPerDump.clear();
        s.bytesRead = 0;
    }
    for (int round = 0; round < ROUNDS; ++round) {
        for (Subject& s : subjects) timeDumps(run, s, dumps, cost);
    }

    printf("%d rounds of %d dumps of each file; records written to a file\n", ROUNDS, dumps);
    for (Subject& s : subjects) {
        std::sort(s.microsPerDump.begin(), s.microsPerDump.end());
        printf("%-20s median %7.2f us, fastest %7.2f us per dump; %llu bytes read from files%s\n",
               s.label, s.microsPerDump[ROUNDS / 2], s.microsPerDump[0], s.bytesRead,
               s.allSucceeded ? "" : " (SOME DUMPS FAILED)");
        if (!s.allSucceeded) status = 1;
    }

    run.records.detachPrimary();
    records->close();
    for (const Subject& s : subjects) unlink(s.path.c_str());
    unlink(sinkPath.c_str());
    run.~DumperParts();
    return status;
}
