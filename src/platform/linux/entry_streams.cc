#include "platform/linux/entry_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/linux/access_check.h"
#include "platform/linux/attribute_values.h"
#include "platform/linux/entry_facts.h"
#include "platform/linux/reparse_buffer.h"
#include "platform/linux/status.h"
#include "platform/linux/wide_names.h"

namespace platform {
namespace linuxfs {
namespace {

// The stream ids and attributes of the backup interface.
constexpr uint32_t STREAM_DATA = 1;
constexpr uint32_t STREAM_EA_DATA = 2;
constexpr uint32_t STREAM_SECURITY_DATA = 3;
constexpr uint32_t STREAM_ALTERNATE_DATA = 4;
constexpr uint32_t STREAM_OBJECT_ID = 7;
constexpr uint32_t STREAM_REPARSE_DATA = 8;
constexpr uint32_t STREAM_CONTAINS_SECURITY = 2;

enum class Stage { Security, MainData, ExtendedAttributes, NamedStreams, Reparse, ObjectId, Done };

enum class NextStream { Ready, Finished, Failed };

// Writes `bytes` bytes of `value`, least significant first, at `out`; returns the end.
uint8_t* putLittleEndian(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    return out;
}

// Room for the UTF-16 name of any attribute Linux keeps (255 bytes) as ":NAME:$DATA".
constexpr size_t NAME_UNITS_ROOM = 1 + 255 + 6;
constexpr size_t HEADER_BYTES = 20;

class BackupStreams final : public EntryStreams {
public:
    BackupStreams(const char* path, const Examined& examined) : path_(path), entry_(examined) {}
    ~BackupStreams() override {
        if (fd_ >= 0) close(fd_);
    }
    BackupStreams(const BackupStreams&) = delete;
    BackupStreams& operator=(const BackupStreams&) = delete;

    // The facts of the entry as it was opened.
    Status facts(EntryFacts* facts) override {
        *facts = entryFactsOf(entry_);
        return Status::success();
    }
    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
    void skipData(uint64_t bytes) override;

private:
    bool currentDone() const {
        return !active_ || (headDone_ == headLength_ && dataDone_ == dataSize_);
    }
    // Makes the entry's next stream current. Failed (with `*error`, e.g. E2BIG for a value larger
    // than can be read) leaves that stream behind, so the one after it comes next.
    NextStream beginNextStream(int* error);
    void makeCurrent(uint32_t id, uint32_t attributes, uint64_t size, std::string_view name);
    AttributeRead beginAttributeStream(const char* name, uint32_t id, uint32_t attributes,
                                       std::string_view streamPart, int* error);
    AttributeRead beginNextNamedStream(int* error);
    bool beginReparse(int* error);
    Status readMainData(uint8_t* buffer, uint32_t count, uint32_t* delivered);
    bool openMainData(Status* status);

    std::string path_;
    Examined entry_;
    Stage stage_ = Stage::Security;
    bool namesListed_ = false;
    std::string attributeNames_;
    size_t nextName_ = 0;

    // The current stream: header and name bytes, then `dataSize_` bytes of data, held in
    // `value_` or (main data) read from the file.
    bool active_ = false;
    uint8_t head_[HEADER_BYTES + 2 * NAME_UNITS_ROOM];
    size_t headLength_ = 0;
    std::u16string longHead_;  // the header of a name longer than head_ holds (never on Linux)
    size_t headDone_ = 0;
    std::string value_;
    bool dataInFile_ = false;
    uint64_t dataSize_ = 0;
    uint64_t dataDone_ = 0;
    int fd_ = -1;  // the file's data, opened when first read
};

// The header and the name ":NAME:$DATA" are written in one piece, without allocating but for a
// name longer than any Linux keeps.
void BackupStreams::makeCurrent(uint32_t id, uint32_t attributes, uint64_t size,
                                std::string_view name) {
    char16_t units[NAME_UNITS_ROOM];
    const char16_t* wide = units;
    size_t count = 0;
    std::u16string longName;
    if (!name.empty()) {
        size_t inner = writeWideUnits(name, units + 1, NAME_UNITS_ROOM - 7);
        if (inner <= NAME_UNITS_ROOM - 7) {
            units[0] = u':';
            const char16_t suffix[] = u":$DATA";
            for (size_t i = 0; i < 6; ++i) units[1 + inner + i] = suffix[i];
            count = inner + 7;
        } else {
            longName = streamNameOfAttribute(name);
            wide = longName.data();
            count = longName.size();
        }
    }
    headLength_ = HEADER_BYTES + 2 * count;
    uint8_t* out = head_;
    if (headLength_ > sizeof head_) {
        longHead_.resize((headLength_ + 1) / 2);
        out = reinterpret_cast<uint8_t*>(&longHead_[0]);
    }
    out = putLittleEndian(out, id, 4);
    out = putLittleEndian(out, attributes, 4);
    out = putLittleEndian(out, size, 8);
    out = putLittleEndian(out, 2 * count, 4);
    for (size_t i = 0; i < count; ++i) out = putLittleEndian(out, wide[i], 2);
    active_ = true;
    headDone_ = 0;
    dataInFile_ = false;
    dataSize_ = size;
    dataDone_ = 0;
}

AttributeRead BackupStreams::beginAttributeStream(const char* name, uint32_t id,
                                                  uint32_t attributes, std::string_view streamPart,
                                                  int* error) {
    AttributeRead read =
        readAttributeValue(AttributeOwner{path_.c_str(), -1}, name, &value_, error);
    if (read == AttributeRead::Present) makeCurrent(id, attributes, value_.size(), streamPart);
    return read;
}

AttributeRead BackupStreams::beginNextNamedStream(int* error) {
    std::string_view attribute;
    while (nextAttributeName(attributeNames_, &nextName_, &attribute)) {
        if (!isNamedStreamAttribute(attribute)) continue;
        // The name ends in a NUL inside the list, so it goes to the *xattr calls as it is.
        AttributeRead read = beginAttributeStream(attribute.data(), STREAM_ALTERNATE_DATA, 0,
                                                  attribute.substr(USER_PREFIX_LENGTH), error);
        if (read != AttributeRead::Absent) return read;  // Absent: removed since the listing
    }
    return AttributeRead::Absent;
}

bool BackupStreams::beginReparse(int* error) {
    if (!readReparseBuffer(AT_FDCWD, path_.c_str(), path_.c_str(), entry_.onNtfs3g, &value_,
                           error)) {
        return false;
    }
    makeCurrent(STREAM_REPARSE_DATA, 0, value_.size(), std::string_view());
    return true;
}

NextStream BackupStreams::beginNextStream(int* error) {
    active_ = false;
    const bool ntfs = entry_.onNtfs3g;
    while (stage_ != Stage::Done) {
        Stage stage = stage_;
        // Every stage but the named streams yields at most one stream: move past it now, so a
        // stream that fails to begin is left behind.
        if (stage != Stage::NamedStreams) stage_ = static_cast<Stage>(static_cast<int>(stage) + 1);
        AttributeRead read = AttributeRead::Absent;
        switch (stage) {
        case Stage::Security:
            if (!ntfs) continue;
            read = beginAttributeStream("system.ntfs_acl", STREAM_SECURITY_DATA,
                                        STREAM_CONTAINS_SECURITY, std::string_view(), error);
            break;
        case Stage::MainData:
            if (!entry_.isRegular()) continue;
            value_.clear();
            makeCurrent(STREAM_DATA, 0, entry_.size, std::string_view());
            dataInFile_ = true;
            return NextStream::Ready;
        case Stage::ExtendedAttributes:
            if (!ntfs) continue;
            read = beginAttributeStream("system.ntfs_ea", STREAM_EA_DATA, 0, std::string_view(),
                                        error);
            break;
        case Stage::NamedStreams:
            if (!namesListed_) {
                if (!readAttributeNameList(AttributeOwner{path_.c_str(), -1}, &attributeNames_,
                                           error)) {
                    stage_ = Stage::Reparse;
                    return NextStream::Failed;
                }
                nextName_ = 0;
                namesListed_ = true;
            }
            read = beginNextNamedStream(error);
            if (read == AttributeRead::Absent) stage_ = Stage::Reparse;
            break;
        case Stage::Reparse:
            if (!entry_.isLink()) continue;
            return beginReparse(error) ? NextStream::Ready : NextStream::Failed;
        case Stage::ObjectId:
            if (!ntfs) continue;
            read = beginAttributeStream("system.ntfs_object_id", STREAM_OBJECT_ID, 0,
                                        std::string_view(), error);
            break;
        case Stage::Done:
            break;
        }
        if (read == AttributeRead::Present) return NextStream::Ready;
        if (read == AttributeRead::Failed) return NextStream::Failed;
    }
    return NextStream::Finished;
}

// The data is read from the very entry examined at the open: another that has taken its name
// since is refused.
bool BackupStreams::openMainData(Status* status) {
    int fd;
    do {
        fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *status = statusForPath(errno, path_.c_str());
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *status = statusOfErrno(errno);
        close(fd);
        return false;
    }
    if (st.st_dev != entry_.device || st.st_ino != entry_.inode) {
        close(fd);
        *status = failure(Failure::SharingViolation, EBUSY);
        return false;
    }
    fd_ = fd;
    return true;
}

// A file that ends before the size its header gave fails rather than deliver less than
// announced.
Status BackupStreams::readMainData(uint8_t* buffer, uint32_t count, uint32_t* delivered) {
    Status opened;
    if (fd_ < 0 && !openMainData(&opened)) return opened;
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count, dataSize_ - dataDone_));
    uint32_t got = 0;
    while (got < want) {
        ssize_t n = pread(fd_, buffer + got, want - got, static_cast<off_t>(dataDone_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return statusOfErrno(errno);
        if (n == 0) return failure(Failure::Other, EIO);
        got += static_cast<uint32_t>(n);
    }
    dataDone_ += got;
    *delivered = got;
    return Status::success();
}

Status BackupStreams::read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    *got = 0;
    if (wanted == 0) return Status::success();
    if (currentDone()) {
        int error = 0;
        switch (beginNextStream(&error)) {
        case NextStream::Finished:
            return Status::success();
        case NextStream::Failed:
            return statusOfErrno(error);
        case NextStream::Ready:
            break;
        }
    }
    const uint8_t* header =
        headLength_ > sizeof head_ ? reinterpret_cast<const uint8_t*>(longHead_.data()) : head_;
    size_t head = std::min<size_t>(wanted, headLength_ - headDone_);
    memcpy(buffer, header + headDone_, head);
    headDone_ += head;
    uint32_t done = static_cast<uint32_t>(head);
    if (done < wanted && dataDone_ < dataSize_) {
        if (!dataInFile_) {
            size_t n =
                static_cast<size_t>(std::min<uint64_t>(wanted - done, dataSize_ - dataDone_));
            memcpy(buffer + done, value_.data() + dataDone_, n);
            dataDone_ += n;
            done += static_cast<uint32_t>(n);
        } else {
            uint32_t read = 0;
            Status status = readMainData(buffer + done, wanted - done, &read);
            // The header bytes already copied go out now; the failure shows at the next read.
            if (!status.ok() && done == 0) return status;
            done += read;
        }
    }
    *got = done;
    return Status::success();
}

void BackupStreams::skipData(uint64_t bytes) {
    if (!active_) return;
    // A skip is about data: whatever of the header and name is unread is passed over first.
    headDone_ = headLength_;
    dataDone_ += std::min(bytes, dataSize_ - dataDone_);
}

}  // namespace

// The listing's facts, when given, stand for the entry's: as old as the listing, like the find
// data of a Windows listing.
Status openEntryStreamsOf(const char* path, const EntryFacts* listed,
                          std::unique_ptr<EntryStreams>* out) {
    out->reset();
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    Examined examined;
    int error = 0;
    bool given = listed != nullptr && examinedOf(*listed, &examined);
    if (!given && !examinePath(path, &examined, &error)) return statusForPath(error, path);
    // Its streams are read by name later on; an entry they may not be read from is refused
    // here, as Windows refuses its open.
    bool readable = examined.isRegular() || examined.isDirectory();
    if (readable && !mayAccess(path, examined, R_OK)) return failure(Failure::Other, EACCES);
    out->reset(new BackupStreams(path, examined));
    return Status::success();
}

}  // namespace linuxfs
}  // namespace platform
