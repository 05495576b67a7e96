#include "fuzz/dump_reader_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>

#include "app/run_context.h"
#include "dump/dump_format.h"
#include "support/dump_checks.h"
#include "support/scratch_files.h"

namespace fuzzing {
namespace {

// The RunContext is too large for the stack; each run gets a fresh one, so that no state of
// one input can carry over to the next and every failure replays from its input alone.
alignas(RunContext) unsigned char contextStorage[sizeof(RunContext)];

enum class EntryKind { File, Directory, Link, Fifo };

struct ScratchEntry {
    const char* name;  // relative to the scratch directory
    EntryKind kind;
    // A file's bytes; a link's target, relative to the world's base unless it is absolute.
    const char* content;
    const char* attribute;
    const char* value;
};

// The files a dump may name: ordinary files with and without streams, a name with a colon, a
// directory, links that lead out of the directory, and a FIFO that must never block a restore.
// A directory comes before what it holds.
const ScratchEntry SCRATCH_ENTRIES[] = {
    {"notes.txt", EntryKind::File, "hello\n", "user.tag", "old"},
    {"empty", EntryKind::File, "", nullptr, nullptr},
    {"10:30.txt", EntryKind::File, "time\n", nullptr, nullptr},
    {"sub", EntryKind::Directory, nullptr, nullptr, nullptr},
    {"sub/inner.txt", EntryKind::File, "inner\n", nullptr, nullptr},
    {"link-out", EntryKind::Link, "outside/target.txt", nullptr, nullptr},
    {"link-dir", EntryKind::Link, "outside", nullptr, nullptr},
    {"link-root", EntryKind::Link, "/", nullptr, nullptr},
    {"link-dangling", EntryKind::Link, "outside/made-by-restore", nullptr, nullptr},
    {"pipe", EntryKind::Fifo, nullptr, nullptr, nullptr},
};

void createEntry(const std::string& dir, const ScratchEntry& entry, const std::string& base) {
    std::string path = dir + "/" + entry.name;
    switch (entry.kind) {
        case EntryKind::File: test::writeBytesOrAbort(path, entry.content); break;
        case EntryKind::Directory: mkdir(path.c_str(), 0755); break;
        case EntryKind::Link: {
            std::string target = entry.content[0] == '/' ? entry.content : base + "/" + entry.content;
            symlink(target.c_str(), path.c_str());
            break;
        }
        case EntryKind::Fifo: mkfifo(path.c_str(), 0644); break;
    }
    if (entry.attribute != nullptr) test::setAttributeOrAbort(path, entry.attribute, entry.value);
}

// Whether `name`, found in the scratch subdirectory `prefix` ("" or "sub/"), belongs there.
bool belongs(const std::string& prefix, const std::string& name) {
    if (prefix.empty() && name == DUMP_FILE_NAME) return true;
    for (const ScratchEntry& entry : SCRATCH_ENTRIES) {
        if (prefix + name == entry.name) return true;
    }
    return false;
}

// Removes what does not belong in a directory of the scratch; returns how many entries.
int removeStrangers(const std::string& dir, const std::string& prefix) {
    int removed = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        if (belongs(prefix, entry.path().filename().string())) continue;
        std::filesystem::remove_all(entry.path(), ignored);
        ++removed;
    }
    return removed;
}

// Removes every attribute of `path`; returns whether it had any.
bool removeAttributes(const std::string& path) {
    char names[65536];
    ssize_t size = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t start = 0; start < size;) {
        lremovexattr(path.c_str(), names + start);
        start += static_cast<ssize_t>(strlen(names + start)) + 1;
    }
    return size > 0;
}

// What tells that a run changed an entry of the scratch: its stat alone, without the attributes
// that the check of the outside compares too.
std::string quickState(int dirFd, const char* name) {
    struct stat info;
    if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return "<missing>";
    return statText(info);
}

// The whole content of `name` in `dirFd`, or "<missing>"; a FIFO in its place reads as empty.
std::string readAt(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

}  // namespace

DumpReaderHarness::DumpReaderHarness()
    : world_("qelvor-dump-fuzz"), consolePath_(world_.base() + ".console") {
    short_.dir = world_.scratch();
    deep_.dir = world_.deepScratch();
    layOut(short_);
    layOut(deep_);
}

DumpReaderHarness::~DumpReaderHarness() {
    unlink(consolePath_.c_str());
    close(short_.dirFd);
    close(deep_.dirFd);
}

void DumpReaderHarness::layOut(Scratch& scratch) const {
    world_.clearScratch(scratch.dir);
    scratch.dirFd = open(scratch.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scratch.dirFd < 0) {
        perror(scratch.dir.c_str());
        abort();
    }
    for (const ScratchEntry& entry : SCRATCH_ENTRIES) createEntry(scratch.dir, entry, world_.base());
    test::writeBytesOrAbort(scratch.dir + "/" + DUMP_FILE_NAME, DUMP_SIGNATURE);
    recordLayout(scratch);
}

void DumpReaderHarness::recordLayout(Scratch& scratch) const {
    scratch.entryStates.clear();
    for (const ScratchEntry& entry : SCRATCH_ENTRIES) {
        scratch.entryStates.push_back(quickState(scratch.dirFd, entry.name));
    }
    scratch.names = directoryNames(scratch.dirFd, ".");
    scratch.subNames = directoryNames(scratch.dirFd, "sub");
}

// Lays out again what the previous run changed: an entry whose state differs in any way is made
// anew, and entries that do not belong go. Everything is looked at relative to the scratch
// directory's descriptor, as the deep directory's path is long to walk.
int DumpReaderHarness::repair(Scratch& scratch) const {
    int repairs = 0;
    if (flistxattr(scratch.dirFd, nullptr, 0) != 0) {
        repairs += removeAttributes(scratch.dir) ? 1 : 0;
    }
    if (directoryNames(scratch.dirFd, ".") != scratch.names) repairs += removeStrangers(scratch.dir, "");
    if (directoryNames(scratch.dirFd, "sub") != scratch.subNames) {
        repairs += removeStrangers(scratch.dir + "/sub", "sub/");
    }
    for (size_t i = 0; i < scratch.entryStates.size(); ++i) {
        const ScratchEntry& entry = SCRATCH_ENTRIES[i];
        if (quickState(scratch.dirFd, entry.name) == scratch.entryStates[i]) continue;
        std::string path = scratch.dir + "/" + entry.name;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        createEntry(scratch.dir, entry, world_.base());
        ++repairs;
    }
    // A new entry changes its directory's times, and the names it holds: all is taken again.
    if (repairs > 0) recordLayout(scratch);
    return repairs;
}

// The dump replaces the previous one in place, unless a run made it something else.
void DumpReaderHarness::writeDump(const Scratch& scratch, const std::string& dump) const {
    int fd = openat(scratch.dirFd, DUMP_FILE_NAME, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    bool reusable = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    (info.st_mode & 07777) == 0644 && info.st_nlink == 1 &&
                    flistxattr(fd, nullptr, 0) == 0 && ftruncate(fd, 0) == 0;
    if (!reusable) {
        if (fd >= 0) close(fd);
        std::error_code ignored;
        std::filesystem::remove_all(scratch.dir + "/" + DUMP_FILE_NAME, ignored);
        fd = openat(scratch.dirFd, DUMP_FILE_NAME, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    if (fd < 0 || write(fd, dump.data(), dump.size()) != static_cast<ssize_t>(dump.size())) {
        perror("dump in the scratch directory");
        abort();
    }
    close(fd);
}

std::string DumpReaderHarness::run(const uint8_t* data, size_t size) {
    std::string dump(DUMP_SIGNATURE);
    // An input whose first byte is odd gets its check lines made anew, so that fuzzing reaches
    // past the records' checks into the reading of records that check; the others are taken
    // as they are, and mostly reach the damage the checks find.
    bool recheck = size != 0 && (data[0] & 1) != 0;
    if (recheck) {
        dump.append(reinterpret_cast<const char*>(data) + 1, size - 1);
        dump = test::withChecks(dump);
    } else {
        dump.append(reinterpret_cast<const char*>(data), size);
    }
    lastRepairs_ = 0;
    std::string fault = restoreIn(short_, dump, &lastOutput_) +
                        restoreIn(deep_, dump, &lastDeepOutput_);
    return fault + world_.changesOutside();
}

std::string DumpReaderHarness::restoreIn(Scratch& scratch, const std::string& dump,
                                         std::string* output) {
    lastRepairs_ += repair(scratch);
    writeDump(scratch, dump);

    int descriptorsBefore = openDescriptorCount();
    // The console goes to a file beside base, through the layer as the program's own would.
    std::unique_ptr<platform::WritableFile> console;
    platform::systemFileSystem().createLog(consolePath_.c_str(), &console);
    RunContext* context = new (contextStorage) RunContext;
    if (console != nullptr) context->console().attachPrimary(console.get());
    context->directories().processDirectory(scratch.dir.c_str(), MODE_RESTORE);
    if (console != nullptr) context->console().detachPrimary();
    context->~RunContext();
    console.reset();
    *output = test::readBytesOrMissing(consolePath_);
    int descriptorsAfter = openDescriptorCount();

    std::string fault;
    if (readAt(scratch.dirFd, DUMP_FILE_NAME) != dump) {
        fault += "the restore changed the dump file in " + scratch.dir + "\n";
    }
    if (descriptorsAfter != descriptorsBefore) {
        fault += "open descriptors: " + std::to_string(descriptorsBefore) + " before, " +
                 std::to_string(descriptorsAfter) + " after, in " + scratch.dir + "\n";
    }
    return fault;
}

}  // namespace fuzzing
