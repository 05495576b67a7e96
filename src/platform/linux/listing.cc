#include "platform/linux/listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/linux/access_check.h"
#include "platform/linux/entry_facts.h"
#include "platform/linux/paths.h"
#include "platform/linux/reparse_buffer.h"
#include "platform/linux/status.h"
#include "platform/name_match.h"

namespace platform {
namespace linuxfs {
namespace {

enum class EntryResult { Filled, Vanished, Failed };

bool vanished(int error) { return error == ENOENT || error == ENOTDIR; }

// Examines entry `name` (relative to `directoryFd`, or AT_FDCWD with `path` naming it) and
// fills `*facts`, a link's reparse tag included. Vanished when the entry went away since the
// directory listed it; Failed with `*status` set otherwise.
EntryResult examineEntry(int directoryFd, const char* name, std::string_view baseName,
                         const char* path, EntryFacts* facts, Status* status) {
    Examined examined;
    int error = 0;
    if (!examineAt(directoryFd, name, baseName, path, &examined, &error)) {
        if (vanished(error)) return EntryResult::Vanished;
        *status = statusOfErrno(error);
        return EntryResult::Failed;
    }
    *facts = entryFactsOf(examined);
    if (examined.isLink()) {
        std::string buffer;
        if (!readReparseBuffer(directoryFd, name, path, examined.onNtfs3g, &buffer, &error)) {
            if (error == ENOENT) return EntryResult::Vanished;
            *status = statusOfErrno(error);
            return EntryResult::Failed;
        }
        facts->reparseTag = reparseTagOf(buffer);
    }
    return EntryResult::Filled;
}

// Whether readdir's type tells that the entry is no directory. DT_UNKNOWN tells nothing.
bool surelyNoDirectory(unsigned char type) { return type != DT_DIR && type != DT_UNKNOWN; }

bool isDirectoryFacts(const EntryFacts& facts) {
    return (facts.attributes & ATTRIBUTE_DIRECTORY) != 0;
}

class Listing final : public DirectoryListing {
public:
    Listing(std::string_view directory, std::string_view name, bool directoriesOnly)
        : directory_(directory), pattern_(name), directoriesOnly_(directoriesOnly) {
        everyName_ = pattern_ == "*";
    }
    ~Listing() override {
        if (dir_ != nullptr) closedir(dir_);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    Status start();
    Status next(ListedEntry* entry) override;

private:
    Status openDirectory();
    // The listing of the directories of a leaf: "." and ".." alone, without reading it.
    bool startLeafListing();
    // Reads on to the next entry that matches (skipping the one already reported by its own
    // name), into `name_` and `facts_`; EndOfListing at the end of the directory.
    Status readNextMatch();
    // The path of entry `name` for the calls that take a path (the ntfs-3g attribute word and
    // reparse data): the directory and the name, or, when that would be longer than the kernel
    // takes, the same entry through the listing's own descriptor.
    const char* pathOfEntry(std::string_view name);
    void deliver(ListedEntry* entry) const {
        entry->name = name_.c_str();
        entry->nameLength = static_cast<uint32_t>(name_.size());
        entry->facts = facts_;
    }

    std::string directory_;
    std::string pattern_;
    bool directoriesOnly_;
    bool everyName_ = false;
    bool singleEntry_ = false;    // the pattern names an existing entry, reported first
    bool firstPending_ = false;   // `name_` and `facts_` hold the first entry, not yet given
    bool parentPending_ = false;  // a leaf's ".." follows, with `parentFacts_`
    EntryFacts parentFacts_;
    DIR* dir_ = nullptr;
    std::string name_;
    EntryFacts facts_;
    std::string entryPath_;
};

Status Listing::openDirectory() {
    dir_ = opendir(directory_.c_str());
    if (dir_ == nullptr) return statusForListing(errno, directory_.c_str());
    return Status::success();
}

const char* Listing::pathOfEntry(std::string_view name) {
    joinPathInto(directory_, name, &entryPath_);
    if (entryPath_.size() < PATH_BYTES || dir_ == nullptr) return entryPath_.c_str();
    entryPath_ = "/proc/self/fd/" + std::to_string(dirfd(dir_)) + "/";
    entryPath_.append(name);
    return entryPath_.c_str();
}

// A directory whose link count is 2, on a file system where that count is 2 plus its number of
// subdirectories, has none: a listing of its directories only holds "." and ".." alone. They are
// examined as a reading would examine them, and the directory is neither opened nor read. False,
// leaving the directory to be read, when that count tells nothing, and when this process may not
// read the directory (its reading then fails as it always does).
bool Listing::startLeafListing() {
    std::string self = joinPath(directory_, ".");
    Examined examined;
    int error = 0;
    if (!examinePath(self.c_str(), &examined, &error) || !examined.isDirectory()) return false;
    if (examined.linkCount != 2) return false;
    if (!kindOfDevice(examined.device, self.c_str()).linksCountSubdirectories) return false;
    if (!mayAccess(self.c_str(), examined, R_OK)) return false;
    std::string parent = joinPath(directory_, "..");
    Status failed;
    if (examineEntry(AT_FDCWD, parent.c_str(), "..", parent.c_str(), &parentFacts_, &failed) !=
        EntryResult::Filled) {
        return false;
    }
    name_ = ".";
    facts_ = entryFactsOf(examined);
    firstPending_ = parentPending_ = true;
    return true;
}

Status Listing::readNextMatch() {
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir_);
        if (entry == nullptr) {
            if (errno != 0) return statusOfErrno(errno);
            return Status{Failure::EndOfListing, 0};
        }
        std::string_view name(entry->d_name);
        if (singleEntry_ && name == pattern_) continue;
        if (!everyName_ &&
            !nameMatchesPattern(name.data(), static_cast<int32_t>(name.size()), pattern_.data(),
                                static_cast<int32_t>(pattern_.size()))) {
            continue;
        }
        if (directoriesOnly_ && surelyNoDirectory(entry->d_type)) continue;
        Status failed;
        const char* path = pathOfEntry(name);
        switch (examineEntry(dirfd(dir_), entry->d_name, name, path, &facts_, &failed)) {
        case EntryResult::Vanished:
            continue;
        case EntryResult::Failed:
            return failed;
        case EntryResult::Filled:
            break;
        }
        if (directoriesOnly_ && !isDirectoryFacts(facts_)) continue;
        name_.assign(name);
        return Status::success();
    }
}

Status Listing::start() {
    if (pattern_.empty()) return statusForListing(ENOENT, directory_.c_str());  // "dir/"
    bool wildcard = hasWildcard(pattern_.data(), static_cast<int32_t>(pattern_.size()));
    std::string literalPath = joinPath(directory_, pattern_);
    struct stat st;
    if (lstat(literalPath.c_str(), &st) != 0) {
        int error = errno;
        if (!wildcard) return statusForListing(error, directory_.c_str());
        if (directoriesOnly_ && everyName_ && startLeafListing()) return Status::success();
        Status opened = openDirectory();
        if (!opened.ok()) return opened;
        Status first = readNextMatch();
        if (first.failure == Failure::EndOfListing) return failure(Failure::FileNotFound, ENOENT);
        firstPending_ = first.ok();
        return first;
    }
    // The entry of that very name comes first, whatever it is.
    singleEntry_ = true;
    Status failed;
    EntryResult literal = examineEntry(AT_FDCWD, literalPath.c_str(), pattern_, literalPath.c_str(),
                                       &facts_, &failed);
    if (literal == EntryResult::Failed) return failed;
    if (literal == EntryResult::Filled) {
        name_ = pattern_;
        firstPending_ = true;
    }
    if (!wildcard)
        return firstPending_ ? Status::success() : failure(Failure::FileNotFound, ENOENT);
    Status opened = openDirectory();
    if (!opened.ok() || firstPending_) return opened;
    Status first = readNextMatch();
    if (first.failure == Failure::EndOfListing) return failure(Failure::FileNotFound, ENOENT);
    firstPending_ = first.ok();
    return first;
}

Status Listing::next(ListedEntry* entry) {
    if (firstPending_) {
        firstPending_ = false;
        deliver(entry);
        return Status::success();
    }
    if (parentPending_) {
        parentPending_ = false;
        name_ = "..";
        facts_ = parentFacts_;
        deliver(entry);
        return Status::success();
    }
    if (dir_ == nullptr) return Status{Failure::EndOfListing, 0};
    Status read = readNextMatch();
    if (read.ok()) deliver(entry);
    return read;
}

}  // namespace

Status searchEntries(const char* pattern, bool directoriesOnly,
                     std::unique_ptr<DirectoryListing>* out) {
    out->reset();
    if (pattern == nullptr) return failure(Failure::Other, EINVAL);
    std::string_view directory, name;
    splitAtLastSlash(pattern, &directory, &name);
    std::unique_ptr<Listing> listing(new Listing(directory, name, directoriesOnly));
    Status started = listing->start();
    if (!started.ok()) return started;
    *out = std::move(listing);
    return Status::success();
}

Status examineAsListed(const char* path, EntryFacts* facts) {
    std::unique_ptr<DirectoryListing> listing;
    Status found = searchEntries(path, false, &listing);
    if (!found.ok()) return found;
    ListedEntry entry;
    Status first = listing->next(&entry);
    if (first.ok()) *facts = entry.facts;
    return first;
}

}  // namespace linuxfs
}  // namespace platform
