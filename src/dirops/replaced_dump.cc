#include "dirops/replaced_dump.h"

#include <vector>

#include "dirops/dump_replacement.h"
#include "dump/dump_reader.h"

namespace {

// Reads each record's file name and its named alternate data streams' names, and looks each
// stream up among the new dump's.
class LostStreamFinder {
public:
    LostStreamFinder(const StreamNameTable& newStreams, const StreamFilter& filter,
                     IsLostFile isLost, void* context)
        : newStreams_(newStreams), filter_(filter), isLost_(isLost), context_(context) {}

    void endRecord() { fileLength_ = NO_FILE; }
    void takeFileLine(const uint8_t* name, int32_t length) {
        fileLength_ = NO_FILE;
        if (name == nullptr || length < 0) return;
        file_.assign(name, name + length);
        fileLength_ = static_cast<uint32_t>(length);
    }
    void beginStream() {
        named_ = false;
        nameLength_ = 0;
        nameFits_ = true;
    }
    void takeHeader(const StreamHeader& header) {
        named_ = header.dwStreamId == BACKUP_ALTERNATE_DATA && header.dwStreamNameSize != 0;
    }
    void takeNameBytes(const uint8_t* bytes, uint32_t count) {
        if (!named_ || !nameFits_) return;
        if (sizeof name_ - nameLength_ < count) {
            nameFits_ = false;
            return;
        }
        memcpy(name_ + nameLength_, bytes, count);
        nameLength_ += count;
    }
    // A name too long for the room is never among the new dump's (which gathers no longer
    // ones): it counts as lacking, which errs on the safe side.
    void endName() {
        if (!named_ || found_ || fileLength_ == NO_FILE || nameLength_ == 0) return;
        named_ = false;
        if (nameFits_ && newStreams_.contains(file_.data(), fileLength_, name_, nameLength_)) {
            return;
        }
        if (nameFits_ && isLeftOutOnPurpose()) return;
        found_ = isLost_(context_, file_.data(), fileLength_);
    }
    void markDataSkipped() {}
    bool wantsData() { return false; }
    uint8_t* valueSpace(uint32_t* room) {
        *room = 0;
        return nullptr;
    }
    bool takeValueBytes(uint32_t) { return false; }
    void endStream() { named_ = false; }
    // A record whose check fails, and stream blocks outside any record, hold streams whose
    // names cannot be trusted or placed: the old dump may hold more than can be told.
    void rejectRecord(const uint8_t*, int32_t) { found_ = true; }
    void reportStreamsOutsideRecords() { found_ = true; }
    void noteUncheckedDump() {}
    void takeLeadingComment(const uint8_t*, uint32_t) {}
    int32_t readingStopped() const { return 0; }

    bool foundLost() const { return found_; }

private:
    static constexpr uint32_t NO_FILE = 0xFFFFFFFFu;
    // A stream the new backup's patterns leave out was left out on purpose.
    bool isLeftOutOnPurpose() const {
        if (!filter_.active()) return false;
        char16_t units[sizeof name_ / 2];
        int32_t count = static_cast<int32_t>(nameLength_ / 2);
        for (int32_t i = 0; i < count; ++i) {
            units[i] = static_cast<char16_t>(name_[2 * i] | name_[2 * i + 1] << 8);
        }
        return !filter_.takesStream(units, count);
    }

    const StreamNameTable& newStreams_;
    const StreamFilter& filter_;
    IsLostFile isLost_;
    void* context_;
    std::vector<uint8_t> file_;  // the record's file line name, as long as a line takes
    uint32_t fileLength_ = NO_FILE;
    bool named_ = false;
    uint8_t name_[1024];
    uint32_t nameLength_ = 0;
    bool nameFits_ = true;
    bool found_ = false;
};

// The old dump's bytes, until a stream it alone holds is found: the rest need not be read.
struct SourceUntilFound {
    DumpFileSource file;
    const LostStreamFinder& finder;
    bool read(uint8_t* buffer, uint32_t size, uint32_t* got) {
        if (finder.foundLost()) {
            *got = 0;
            return true;
        }
        return file.read(buffer, size, got);
    }
    bool seek(uint64_t offset) { return file.seek(offset); }
};

}  // namespace

bool ReplacedDump::holdsMore(platform::FileSystem& files, const char* dumpPath,
                             const StreamFilter& filter, IsLostFile isLost, void* context) {
    uint32_t attributes = 0;
    if (!files.attributesOf(dumpPath, &attributes).ok() ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    if (gathered_.full()) return true;
    DumpFile old;
    if (!openDumpForReading(files, dumpPath, &old).ok()) return true;
    bool holds = true;
    if (beginsWithSignature(*old)) {
        LostStreamFinder finder(gathered_, filter, isLost, context);
        // Unchecked: the names are only looked up, and a dump damaged where a name stands
        // reads as one that holds a stream the new one lacks, which keeps it.
        DumpReader<LostStreamFinder, SourceUntilFound> reader(finder, false);
        SourceUntilFound source{DumpFileSource{*old, DUMP_SIGNATURE_LENGTH}, finder};
        // A failed read, an over-long line, a dump cut short: what it records is not all known.
        int32_t damage = reader.read(source);
        holds = finder.foundLost() || damage != 0;
    }
    return holds;
}
