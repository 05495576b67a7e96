#include "dirops/replaced_dump.h"

#include "dirops/dump_replacement.h"
#include "dump/dump_reader.h"

namespace {

// Gathers each record's file name and its named alternate data streams' names.
class StreamNameCollector {
public:
    explicit StreamNameCollector(StreamNameTable& table) : table(table) {}

    void endRecord() { fileLength = NO_FILE; }
    void takeFileLine(const uint8_t* name, int32_t length) {
        fileLength = NO_FILE;
        if (name == nullptr || length < 0 || static_cast<uint32_t>(length) > sizeof file) return;
        memcpy(file, name, static_cast<size_t>(length));
        fileLength = static_cast<uint32_t>(length);
    }
    void beginStream() {
        named = false;
        nameLength = 0;
        nameFits = true;
    }
    void takeHeader(const StreamHeader& header) {
        named = header.dwStreamId == BACKUP_ALTERNATE_DATA && header.dwStreamNameSize != 0;
    }
    void takeNameBytes(const uint8_t* bytes, uint32_t count) {
        if (!named || !nameFits) return;
        if (sizeof name - nameLength < count) {
            nameFits = false;
            return;
        }
        memcpy(name + nameLength, bytes, count);
        nameLength += count;
    }
    // A name too long for the room is learned cut: it is then never marked, and the old dump
    // is kept, which errs on the safe side.
    void endName() {
        if (!named || fileLength == NO_FILE || nameLength == 0) return;
        table.add(file, fileLength, name, nameLength);
        named = false;
    }
    void markDataSkipped() {}
    bool wantsData() { return false; }
    uint8_t* valueSpace(uint32_t* room) {
        *room = 0;
        return nullptr;
    }
    bool takeValueBytes(uint32_t) { return false; }
    void endStream() { named = false; }
    // A record whose check fails and stream blocks outside any record hold streams whose names
    // cannot be trusted or placed: the old dump may hold more than was learned.
    void rejectRecord(const uint8_t*, int32_t) { missed = true; }
    void reportStreamsOutsideRecords() { missed = true; }
    void noteUncheckedDump() {}
    bool missedStreams() const { return missed; }

private:
    static constexpr uint32_t NO_FILE = 0xFFFFFFFFu;
    StreamNameTable& table;
    uint8_t file[MAX_PATH];
    uint32_t fileLength = NO_FILE;
    bool named = false;
    uint8_t name[1024];
    uint32_t nameLength = 0;
    bool nameFits = true;
    bool missed = false;
};

}  // namespace

void ReplacedDump::learn(const char* dumpPath) {
    table.clear();
    unread = false;
    DWORD attributes = GetFileAttributesA(dumpPath);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    HANDLE old = openDumpForReading(dumpPath);
    if (old == INVALID_HANDLE_VALUE) return;
    if (beginsWithSignature(old)) {
        StreamNameCollector collector(table);
        DumpReader<StreamNameCollector> reader(collector);
        DumpFileSource source{old, DUMP_SIGNATURE_LENGTH};
        // A failed read, an over-long line, a dump cut short, a damaged record: what the dump
        // records is not all known.
        unread = reader.read(source) != 0 || collector.missedStreams();
    }
    CloseHandle(old);
}
