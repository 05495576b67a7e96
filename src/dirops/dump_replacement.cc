#include "dirops/dump_replacement.h"

#include <string.h>

#include "common/error_codes.h"
#include "dirops/settable_attributes.h"
#include "dump/dump_format.h"

platform::Status openDumpForReading(platform::FileSystem& files, const char* dumpPath,
                                    DumpFile* file) {
    return files.openDump(dumpPath, file);
}

bool beginsWithSignature(platform::ReadableFile& file) {
    uint8_t head[DUMP_SIGNATURE_LENGTH];
    uint32_t bytesRead = 0;
    if (!file.read(head, DUMP_SIGNATURE_LENGTH, &bytesRead).ok()) return false;
    return bytesRead == DUMP_SIGNATURE_LENGTH &&
           memcmp(head, DUMP_SIGNATURE, DUMP_SIGNATURE_LENGTH) == 0;
}

bool existingDumpMayBeReplaced(platform::FileSystem& files, const char* dumpPath) {
    DumpFile file;
    platform::Status opened = files.openDump(dumpPath, &file);
    if (!opened.ok()) return opened.failure == platform::Failure::FileNotFound;
    return beginsWithSignature(*file);
}

namespace {

// A leftover new dump: empty (the backup died before its first write) or a dump's beginning.
bool holdsLeftoverNewDump(platform::ReadableFile& file) {
    uint8_t head[DUMP_SIGNATURE_LENGTH];
    uint32_t bytesRead = 0;
    if (!file.read(head, DUMP_SIGNATURE_LENGTH, &bytesRead).ok()) return false;
    return bytesRead == 0 || (bytesRead == DUMP_SIGNATURE_LENGTH &&
                              memcmp(head, DUMP_SIGNATURE, DUMP_SIGNATURE_LENGTH) == 0);
}

// A read-only dump is the program's own file all the same: its read-only state is lifted for
// the replacement or the removal (which Windows refuses on a read-only file) and put back on
// whatever then stands under its name.
class ReadOnlyLift {
public:
    ReadOnlyLift(platform::FileSystem& files, const char* path) : files_(files), path_(path) {
        lifted_ = files.attributesOf(path, &attributes_).ok() &&
                  (attributes_ & FILE_ATTRIBUTE_READONLY) != 0 &&
                  files.setAttributes(path, settable(attributes_ & ~FILE_ATTRIBUTE_READONLY)).ok();
    }
    void putBack() {
        if (lifted_) files_.setAttributes(path_, settable(attributes_));
        lifted_ = false;
    }

private:
    platform::FileSystem& files_;
    const char* path_;
    uint32_t attributes_ = 0;
    bool lifted_;
};

bool exists(platform::FileSystem& files, const char* path) {
    uint32_t attributes = 0;
    return files.attributesOf(path, &attributes).ok();
}

}  // namespace

// The new dump's name is opened shutting every other open out, as a backup holds the new dump
// it is writing, yet letting this program remove the file while it holds it.
int32_t removeLeftoverNewDump(platform::FileSystem& files, const char* newDumpPath) {
    DumpFile file;
    platform::Status opened = files.openNewDumpUnshared(newDumpPath, &file);
    if (!opened.ok()) {
        if (opened.failure == platform::Failure::FileNotFound) return 0;
        return opened.failure == platform::Failure::SharingViolation ? DIR_NEW_DUMP_IN_USE
                                                                     : DIR_DUMP_NOT_OPENED;
    }
    if (!holdsLeftoverNewDump(*file)) return DIR_DUMP_NOT_OPENED;
    // Removed while it is held, so that no backup can have begun writing it in between.
    bool removed = files.removeFile(newDumpPath).ok();
    file.reset();
    return removed ? 0 : DIR_DUMP_NOT_WRITTEN;
}

// Unshared for as long as the backup writes it: another run that finds it so knows that it is
// not a leftover.
int32_t createNewDump(platform::FileSystem& files, const char* newDumpPath, NewDumpFile* file) {
    platform::Status created = files.createExclusively(newDumpPath, file);
    if (created.ok()) return 0;
    if (created.failure == platform::Failure::SharingViolation) return DIR_NEW_DUMP_IN_USE;
    // Nothing under the name: the directory refuses a new file.
    if (!exists(files, newDumpPath)) return DIR_DUMP_NOT_WRITTEN;
    // Removing the leftover and creating the name anew, rather than truncating it in place,
    // never writes through a link that stands under that name.
    int32_t removed = removeLeftoverNewDump(files, newDumpPath);
    if (removed != 0) return removed;
    created = files.createExclusively(newDumpPath, file);
    if (created.ok()) return 0;
    return created.failure == platform::Failure::SharingViolation ? DIR_NEW_DUMP_IN_USE
                                                                  : DIR_DUMP_NOT_WRITTEN;
}

// Replacing keeps the old dump's permissions, which its owner chose (a dump holds the values of
// the streams); a first dump, or one that cannot be replaced so, is moved.
bool commitNewDump(platform::FileSystem& files, const char* newDumpPath, const char* dumpPath) {
    ReadOnlyLift lift(files, dumpPath);
    bool placed = files.replaceFile(dumpPath, newDumpPath).ok();
    lift.putBack();
    if (!placed) discardNewDump(files, newDumpPath);
    return placed;
}

bool previousDumpMayBeReplaced(platform::FileSystem& files, const char* path) {
    DumpFile file;
    platform::Status opened = files.openDump(path, &file);
    if (!opened.ok()) return opened.failure == platform::Failure::FileNotFound;
    uint8_t head[DUMP_SIGNATURE_LENGTH];
    uint32_t bytesRead = 0;
    bool read = file->read(head, DUMP_SIGNATURE_LENGTH, &bytesRead).ok();
    return read && memcmp(head, DUMP_SIGNATURE, bytesRead) == 0;
}

namespace {

// Copies every byte of `from` to `to`.
bool copyBytes(platform::ReadableFile& from, platform::WritableFile& to) {
    uint8_t buffer[16384];
    for (;;) {
        uint32_t got = 0;
        if (!from.read(buffer, sizeof buffer, &got).ok()) return false;
        if (got == 0) return true;
        uint32_t written = 0;
        if (!to.write(buffer, got, &written).ok() || written != got) return false;
    }
}

}  // namespace

bool copyDump(platform::FileSystem& files, const char* dumpPath, const char* copyPath,
              const platform::ReaderBound& readers, PendingFile& unfinished) {
    DumpFile from;
    if (!files.openDump(dumpPath, &from).ok()) return false;
    if (exists(files, copyPath) && !files.removeFile(copyPath).ok()) return false;
    NewDumpFile to;
    if (!files.createExclusively(copyPath, &to).ok()) return false;
    unfinished.arm(copyPath);
    unfinished.holdOpen(to.get());
    bool copied = copyBytes(*from, *to);
    if (copied) files.giveCopyItsAccess(*to, *from, readers);
    unfinished.holdOpen(nullptr);
    copied = to->close().ok() && copied;
    from.reset();
    if (!copied) files.removeFile(copyPath);
    unfinished.disarm();
    return copied;
}

bool deleteDump(platform::FileSystem& files, const char* dumpPath) {
    ReadOnlyLift lift(files, dumpPath);
    if (files.removeFile(dumpPath).ok()) return true;
    lift.putBack();
    return false;
}

void discardNewDump(platform::FileSystem& files, const char* newDumpPath) {
    files.removeFile(newDumpPath);
}
