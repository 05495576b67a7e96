#include "fuzz/dump_reader_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "app/run_context.h"
#include "dump/dump_format.h"
#include "support/scratch_files.h"

namespace fuzzing {
namespace {

// The RunContext is too large for the stack; each run gets a fresh one, so that no state of
// one input can carry over to the next and every failure replays from its input alone.
alignas(RunContext) unsigned char contextStorage[sizeof(RunContext)];

}  // namespace

DumpReaderHarness::DumpReaderHarness() : world_("qelvor-dump-fuzz") {}

// The files a dump may name: ordinary files with and without streams, a name with a colon, a
// directory, links that lead out of the directory, and a FIFO that must never block a restore.
void DumpReaderHarness::fillScratch(const std::string& dir) const {
    const std::string outside = world_.base() + "/outside";
    test::writeBytesOrAbort(dir + "/notes.txt", "hello\n");
    test::setAttributeOrAbort(dir + "/notes.txt", "user.tag", "old");
    test::writeBytesOrAbort(dir + "/empty", "");
    test::writeBytesOrAbort(dir + "/10:30.txt", "time\n");
    mkdir((dir + "/sub").c_str(), 0755);
    test::writeBytesOrAbort(dir + "/sub/inner.txt", "inner\n");
    symlink((outside + "/target.txt").c_str(), (dir + "/link-out").c_str());
    symlink(outside.c_str(), (dir + "/link-dir").c_str());
    symlink("/", (dir + "/link-root").c_str());
    symlink((outside + "/made-by-restore").c_str(), (dir + "/link-dangling").c_str());
    mkfifo((dir + "/pipe").c_str(), 0644);
}

std::string DumpReaderHarness::run(const uint8_t* data, size_t size) {
    std::string dump(DUMP_SIGNATURE);
    dump.append(reinterpret_cast<const char*>(data), size);
    return restoreIn(world_.scratch(), dump, &lastOutput_) +
           restoreIn(world_.deepScratch(), dump, &lastDeepOutput_);
}

std::string DumpReaderHarness::restoreIn(const std::string& dir, const std::string& dump,
                                         std::string* output) {
    world_.clearScratch(dir);
    fillScratch(dir);
    std::string dumpPath = dir + "/" + DUMP_FILE_NAME;
    test::writeBytesOrAbort(dumpPath, dump);

    int descriptorsBefore = openDescriptorCount();
    // The console goes to a file beside base, through the layer as the program's own would.
    std::string consolePath = world_.base() + ".console";
    HANDLE console = CreateFileA(consolePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 0, nullptr);
    RunContext* context = new (contextStorage) RunContext;
    if (console != INVALID_HANDLE_VALUE) context->console().attachPrimary(console);
    context->directories().processDirectory(dir.c_str(), MODE_RESTORE);
    if (console != INVALID_HANDLE_VALUE) context->console().detachPrimary();
    context->~RunContext();
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    *output = test::readBytesOrMissing(consolePath);
    unlink(consolePath.c_str());
    int descriptorsAfter = openDescriptorCount();

    std::string fault = world_.changesOutside();
    if (test::readBytesOrMissing(dumpPath) != dump) fault += "the restore changed the dump file in " + dir + "\n";
    if (descriptorsAfter != descriptorsBefore) {
        fault += "open descriptors: " + std::to_string(descriptorsBefore) + " before, " +
                 std::to_string(descriptorsAfter) + " after, in " + dir + "\n";
    }
    return fault;
}

}  // namespace fuzzing
