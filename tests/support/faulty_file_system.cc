#include "support/faulty_file_system.h"

#include <algorithm>
#include <string>
#include <utility>

namespace test {

namespace {

using platform::Status;

bool holds(const std::string& path, const std::string& text) {
    return path.find(text) != std::string::npos;
}

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string lastNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (isSeparator(*p)) name = p + 1;
    }
    return name;
}

// Without a rule the write goes on whole; a rule passes on what it allows, then gives its
// failure.
template <typename Inner>
Status passedWrite(const FaultVerdict& verdict, Inner& inner, const uint8_t* bytes, uint32_t count,
                   uint32_t* written) {
    if (!verdict.fired) return inner.write(bytes, count, written);
    if (verdict.bytesPassedOn > 0) {
        Status status = inner.write(bytes, verdict.bytesPassedOn, written);
        if (!status.ok()) return status;
    }
    return verdict.status;
}

// The objects below ask their file system before each call, naming the path they were opened
// with. They must not outlive it.

class FaultyListing : public platform::DirectoryListing {
public:
    FaultyListing(FaultyFileSystem& faults, std::string path,
                  std::unique_ptr<platform::DirectoryListing> inner)
        : faults_(faults),
          path_(std::move(path)),
          inner_(std::move(inner)),
          object_(faults.newObject()) {}
    Status next(platform::ListedEntry* entry) override {
        Status injected = faults_.check(Operation::ListingNext, path_, "", object_);
        if (!injected.ok()) return injected;
        Status status = inner_->next(entry);
        if (status.ok()) entry->facts.attributes |= faults_.addedAttributes(entry->name);
        return status;
    }

private:
    FaultyFileSystem& faults_;
    std::string path_;
    std::unique_ptr<platform::DirectoryListing> inner_;
    uint64_t object_;
};

class FaultyEntryStreams : public platform::EntryStreams {
public:
    FaultyEntryStreams(FaultyFileSystem& faults, std::string path,
                       std::unique_ptr<platform::EntryStreams> inner)
        : faults_(faults),
          path_(std::move(path)),
          inner_(std::move(inner)),
          object_(faults.newObject()) {}
    Status facts(platform::EntryFacts* facts) override {
        Status injected = faults_.check(Operation::EntryStreamsFacts, path_, "", object_);
        if (!injected.ok()) return injected;
        Status status = inner_->facts(facts);
        if (status.ok()) facts->attributes |= faults_.addedAttributes(path_.c_str());
        return status;
    }
    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override {
        *got = 0;
        Status injected = faults_.check(Operation::EntryStreamsRead, path_, "", object_);
        return injected.ok() ? inner_->read(buffer, wanted, got) : injected;
    }
    void skipData(uint64_t bytes) override {
        faults_.check(Operation::EntryStreamsSkip, path_, "", object_);
        inner_->skipData(bytes);
    }

private:
    FaultyFileSystem& faults_;
    std::string path_;
    std::unique_ptr<platform::EntryStreams> inner_;
    uint64_t object_;
};

class FaultyStreamReading : public platform::StreamReading {
public:
    FaultyStreamReading(FaultyFileSystem& faults, std::string path,
                        std::unique_ptr<platform::StreamReading> inner)
        : faults_(faults),
          path_(std::move(path)),
          inner_(std::move(inner)),
          object_(faults.newObject()) {}
    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override {
        *got = 0;
        Status injected = faults_.check(Operation::StreamRead, path_, "", object_);
        return injected.ok() ? inner_->read(buffer, wanted, got) : injected;
    }

private:
    FaultyFileSystem& faults_;
    std::string path_;
    std::unique_ptr<platform::StreamReading> inner_;
    uint64_t object_;
};

// A commit that fails leaves the inner writing uncommitted, so the stream keeps what it had.
class FaultyStreamWriting : public platform::StreamWriting {
public:
    FaultyStreamWriting(FaultyFileSystem& faults, std::string path,
                        std::unique_ptr<platform::StreamWriting> inner)
        : faults_(faults),
          path_(std::move(path)),
          inner_(std::move(inner)),
          object_(faults.newObject()) {}
    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        *written = 0;
        FaultVerdict verdict = faults_.checkWrite(Operation::StreamWrite, path_, count, object_);
        return passedWrite(verdict, *inner_, bytes, count, written);
    }
    Status commit() override {
        Status injected = faults_.check(Operation::StreamCommit, path_, "", object_);
        return injected.ok() ? inner_->commit() : injected;
    }

private:
    FaultyFileSystem& faults_;
    std::string path_;
    std::unique_ptr<platform::StreamWriting> inner_;
    uint64_t object_;
};

class FaultyReadableFile : public platform::ReadableFile {
public:
    FaultyReadableFile(FaultyFileSystem& faults, std::string path,
                       std::unique_ptr<platform::ReadableFile> inner)
        : faults_(faults),
          path_(std::move(path)),
          inner_(std::move(inner)),
          object_(faults.newObject()) {}
    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override {
        *got = 0;
        Status injected = faults_.check(Operation::DumpRead, path_, "", object_);
        return injected.ok() ? inner_->read(buffer, wanted, got) : injected;
    }
    Status seekTo(uint64_t offset) override {
        Status injected = faults_.check(Operation::DumpSeek, path_, "", object_);
        return injected.ok() ? inner_->seekTo(offset) : injected;
    }
    platform::ReadableFile& inner() { return *inner_; }

private:
    FaultyFileSystem& faults_;
    std::string path_;
    std::unique_ptr<platform::ReadableFile> inner_;
    uint64_t object_;
};

// A file, or the console. A close that fails still closes the inner file, as a system that
// reports a lost write at the close has let go of the file all the same.
class FaultyWritableFile : public platform::WritableFile {
public:
    FaultyWritableFile(FaultyFileSystem& faults, std::string path, Operation writes,
                       std::unique_ptr<platform::WritableFile> owned, platform::WritableFile* inner)
        : faults_(faults),
          path_(std::move(path)),
          writes_(writes),
          owned_(std::move(owned)),
          inner_(inner),
          object_(faults.newObject()) {}
    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        *written = 0;
        FaultVerdict verdict = faults_.checkWrite(writes_, path_, count, object_);
        return passedWrite(verdict, *inner_, bytes, count, written);
    }
    Status close() override {
        Status injected = faults_.check(Operation::FileClose, path_, "", object_);
        Status closed = inner_->close();
        return injected.ok() ? closed : injected;
    }
    platform::WritableFile& inner() { return *inner_; }

private:
    FaultyFileSystem& faults_;
    std::string path_;
    Operation writes_;
    std::unique_ptr<platform::WritableFile> owned_;
    platform::WritableFile* inner_;
    uint64_t object_;
};

std::unique_ptr<platform::WritableFile> wrappedFile(FaultyFileSystem& faults, const char* path,
                                                    std::unique_ptr<platform::WritableFile> file) {
    platform::WritableFile* inner = file.get();
    return std::make_unique<FaultyWritableFile>(faults, path, Operation::FileWrite, std::move(file),
                                                inner);
}

// The object the core was given back is ours; the target wants its own.
platform::WritableFile& innerOf(platform::WritableFile& file) {
    auto* wrapped = dynamic_cast<FaultyWritableFile*>(&file);
    return wrapped != nullptr ? wrapped->inner() : file;
}

platform::ReadableFile& innerOf(platform::ReadableFile& file) {
    auto* wrapped = dynamic_cast<FaultyReadableFile*>(&file);
    return wrapped != nullptr ? wrapped->inner() : file;
}

}  // namespace

// --- rules and counts ---

void FaultyFileSystem::addRule(const FaultRule& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(Rule{rule, 0, {}});
}

void FaultyFileSystem::clearRules() {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

int FaultyFileSystem::calls(Operation operation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Call& call : calls_) count += call.operation == operation;
    return count;
}

int FaultyFileSystem::calls(Operation operation, const std::string& pathText) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Call& call : calls_) {
        count += call.operation == operation &&
                 (holds(call.path, pathText) || holds(call.otherPath, pathText));
    }
    return count;
}

int FaultyFileSystem::injected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return injected_;
}

void FaultyFileSystem::addAttributes(const std::string& baseName, uint32_t bits) {
    std::lock_guard<std::mutex> lock(mutex_);
    addedAttributes_.emplace_back(baseName, bits);
}

uint32_t FaultyFileSystem::addedAttributes(const char* path) const {
    std::string name = lastNameOf(path);
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t bits = 0;
    for (const auto& added : addedAttributes_) {
        if (added.first == name) bits |= added.second;
    }
    return bits;
}

Status FaultyFileSystem::check(Operation operation, const std::string& path,
                               const std::string& otherPath, uint64_t object) {
    return decide(operation, path, otherPath, 0, object).status;
}

FaultVerdict FaultyFileSystem::checkWrite(Operation operation, const std::string& path,
                                          uint32_t count, uint64_t object) {
    return decide(operation, path, "", count, object);
}

uint64_t FaultyFileSystem::newObject() { return ++objects_; }

// Every rule that matches counts the call, so that two rules on one operation keep their own
// counts; the first that fires decides.
FaultVerdict FaultyFileSystem::decide(Operation operation, const std::string& path,
                                      const std::string& otherPath, uint32_t count,
                                      uint64_t object) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{operation, path, otherPath});
    FaultVerdict verdict;
    for (Rule& rule : rules_) {
        const FaultRule& wanted = rule.rule;
        if (wanted.operation_ != operation) continue;
        const std::string& text = wanted.pathContains_;
        if (!text.empty() && !holds(path, text) && !holds(otherPath, text)) continue;
        uint32_t number = wanted.countsEachObject_ ? ++rule.matchedOf[object] : ++rule.matched;
        bool fires = wanted.onCall_ == 0 || number == wanted.onCall_ ||
                     (wanted.andLater_ && number > wanted.onCall_);
        if (!fires || verdict.fired) continue;
        verdict.fired = true;
        verdict.status = Status{wanted.failure_, wanted.systemError_};
        if (wanted.limitsWrite_) verdict.bytesPassedOn = std::min(count, wanted.writeLimit_);
    }
    if (verdict.fired) ++injected_;
    return verdict;
}

// --- the operations ---

Status FaultyFileSystem::search(const char* pattern, bool directoriesOnly,
                                std::unique_ptr<platform::DirectoryListing>* out) {
    Status injected = check(Operation::Search, pattern);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::DirectoryListing> inner;
    Status status = target_.search(pattern, directoriesOnly, &inner);
    if (status.ok()) *out = std::make_unique<FaultyListing>(*this, pattern, std::move(inner));
    return status;
}

Status FaultyFileSystem::attributesOf(const char* path, uint32_t* attributes) {
    Status injected = check(Operation::AttributesOf, path);
    if (!injected.ok()) return injected;
    Status status = target_.attributesOf(path, attributes);
    if (status.ok()) *attributes |= addedAttributes(path);
    return status;
}

Status FaultyFileSystem::examine(const char* path, platform::EntryFacts* facts) {
    Status injected = check(Operation::Examine, path);
    if (!injected.ok()) return injected;
    Status status = target_.examine(path, facts);
    if (status.ok()) facts->attributes |= addedAttributes(path);
    return status;
}

Status FaultyFileSystem::openEntryStreams(const char* path, const platform::EntryFacts* listed,
                                          std::unique_ptr<platform::EntryStreams>* out) {
    Status injected = check(Operation::OpenEntryStreams, path);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::EntryStreams> inner;
    Status status = target_.openEntryStreams(path, listed, &inner);
    if (status.ok()) *out = std::make_unique<FaultyEntryStreams>(*this, path, std::move(inner));
    return status;
}

Status FaultyFileSystem::listStreams(const char* path, const platform::EntryFacts* known,
                                     StreamNameSink take, void* context) {
    Status injected = check(Operation::ListStreams, path);
    return injected.ok() ? target_.listStreams(path, known, take, context) : injected;
}

Status FaultyFileSystem::openStreamForReading(const char* path, const char16_t* name, int32_t units,
                                              std::unique_ptr<platform::StreamReading>* out) {
    Status injected = check(Operation::OpenStreamForReading, path);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::StreamReading> inner;
    Status status = target_.openStreamForReading(path, name, units, &inner);
    if (status.ok()) *out = std::make_unique<FaultyStreamReading>(*this, path, std::move(inner));
    return status;
}

Status FaultyFileSystem::openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                              const platform::EntryFacts& file, bool* created,
                                              std::unique_ptr<platform::StreamWriting>* out) {
    Status injected = check(Operation::OpenStreamForWriting, path);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::StreamWriting> inner;
    Status status = target_.openStreamForWriting(path, name, units, file, created, &inner);
    if (status.ok()) *out = std::make_unique<FaultyStreamWriting>(*this, path, std::move(inner));
    return status;
}

Status FaultyFileSystem::removeStream(const char* path, const char16_t* name, int32_t units) {
    Status injected = check(Operation::RemoveStream, path);
    return injected.ok() ? target_.removeStream(path, name, units) : injected;
}

platform::VolumeStreams FaultyFileSystem::volumeStreams(const char* directory) {
    Status injected = check(Operation::VolumeStreams, directory);
    return injected.ok() ? target_.volumeStreams(directory) : platform::VolumeStreams::None;
}

Status FaultyFileSystem::setAttributes(const char* path, uint32_t attributes) {
    Status injected = check(Operation::SetAttributes, path);
    return injected.ok() ? target_.setAttributes(path, attributes) : injected;
}

Status FaultyFileSystem::putBackLastWriteTime(const char* path, const platform::EntryFacts& saved) {
    Status injected = check(Operation::PutBackLastWriteTime, path);
    return injected.ok() ? target_.putBackLastWriteTime(path, saved) : injected;
}

bool FaultyFileSystem::reparseTag(const char* path, uint32_t* tag) {
    return check(Operation::ReparseTag, path).ok() && target_.reparseTag(path, tag);
}

Status FaultyFileSystem::openDump(const char* path, std::unique_ptr<platform::ReadableFile>* out) {
    Status injected = check(Operation::OpenDump, path);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::ReadableFile> inner;
    Status status = target_.openDump(path, &inner);
    if (status.ok()) *out = std::make_unique<FaultyReadableFile>(*this, path, std::move(inner));
    return status;
}

Status FaultyFileSystem::openNewDumpUnshared(const char* path,
                                             std::unique_ptr<platform::ReadableFile>* out) {
    Status injected = check(Operation::OpenNewDumpUnshared, path);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::ReadableFile> inner;
    Status status = target_.openNewDumpUnshared(path, &inner);
    if (status.ok()) *out = std::make_unique<FaultyReadableFile>(*this, path, std::move(inner));
    return status;
}

Status FaultyFileSystem::createExclusively(const char* path,
                                           std::unique_ptr<platform::WritableFile>* out) {
    Status injected = check(Operation::CreateExclusively, path);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::WritableFile> inner;
    Status status = target_.createExclusively(path, &inner);
    if (status.ok()) *out = wrappedFile(*this, path, std::move(inner));
    return status;
}

Status FaultyFileSystem::createLog(const char* path, std::unique_ptr<platform::WritableFile>* out) {
    Status injected = check(Operation::CreateLog, path);
    if (!injected.ok()) return injected;
    std::unique_ptr<platform::WritableFile> inner;
    Status status = target_.createLog(path, &inner);
    if (status.ok()) *out = wrappedFile(*this, path, std::move(inner));
    return status;
}

Status FaultyFileSystem::replaceFile(const char* path, const char* newPath) {
    Status injected = check(Operation::ReplaceFile, path, newPath);
    return injected.ok() ? target_.replaceFile(path, newPath) : injected;
}

Status FaultyFileSystem::removeFile(const char* path) {
    Status injected = check(Operation::RemoveFile, path);
    return injected.ok() ? target_.removeFile(path) : injected;
}

void FaultyFileSystem::giveDumpItsAccess(platform::WritableFile& dump, const char* path,
                                         const platform::ReaderBound& bound) {
    check(Operation::GiveDumpItsAccess, path);
    target_.giveDumpItsAccess(innerOf(dump), path, bound);
}

void FaultyFileSystem::giveCopyItsAccess(platform::WritableFile& copy,
                                         platform::ReadableFile& original,
                                         const platform::ReaderBound& bound) {
    check(Operation::GiveCopyItsAccess, "");
    target_.giveCopyItsAccess(innerOf(copy), innerOf(original), bound);
}

void FaultyFileSystem::narrowFileAccess(platform::WritableFile& file,
                                        const platform::ReaderBound& bound) {
    check(Operation::NarrowFileAccess, "");
    target_.narrowFileAccess(innerOf(file), bound);
}

Status FaultyFileSystem::makeScratchName(const char* directory, const char* prefix,
                                         std::string* out) {
    Status injected = check(Operation::MakeScratchName, directory);
    return injected.ok() ? target_.makeScratchName(directory, prefix, out) : injected;
}

Status FaultyFileSystem::copyFile(const char* from, const char* to) {
    Status injected = check(Operation::CopyFile, from, to);
    return injected.ok() ? target_.copyFile(from, to) : injected;
}

Status FaultyFileSystem::decrypt(const char* path) {
    Status injected = check(Operation::Decrypt, path);
    return injected.ok() ? target_.decrypt(path) : injected;
}

// --- the process ---

platform::WritableFile* FaultyFileSystem::wrappedConsole(
    platform::WritableFile* inner, const char* label,
    std::unique_ptr<platform::WritableFile>* wrapper) {
    if (inner == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (*wrapper == nullptr) {
        *wrapper = std::make_unique<FaultyWritableFile>(*this, label, Operation::ConsoleWrite,
                                                        nullptr, inner);
    }
    return wrapper->get();
}

platform::WritableFile* FaultyFileSystem::standardOutput() {
    return wrappedConsole(target_.standardOutput(), "<stdout>", &standardOutput_);
}

platform::WritableFile* FaultyFileSystem::standardError() {
    return wrappedConsole(target_.standardError(), "<stderr>", &standardError_);
}

void FaultyFileSystem::setInterruptHandler(void (*handler)()) {
    check(Operation::SetInterruptHandler, "");
    target_.setInterruptHandler(handler);
}

uint16_t FaultyFileSystem::systemLanguage() {
    check(Operation::SystemLanguage, "");
    return target_.systemLanguage();
}

bool FaultyFileSystem::isNtFamily() {
    return check(Operation::IsNtFamily, "").ok() && target_.isNtFamily();
}

// The text to convert serves as the path that rules match.
int32_t FaultyFileSystem::widenPath(const char* text, int32_t length, char16_t* out, int32_t room) {
    std::string path(text, static_cast<size_t>(length));
    if (!check(Operation::WidenPath, path.c_str()).ok()) return 0;
    return target_.widenPath(text, length, out, room);
}

int32_t FaultyFileSystem::widenDumpFileName(const uint8_t* name, int32_t length, char16_t* out,
                                            int32_t room) {
    std::string path(reinterpret_cast<const char*>(name), static_cast<size_t>(length));
    if (!check(Operation::WidenDumpFileName, path.c_str()).ok()) return 0;
    return target_.widenDumpFileName(name, length, out, room);
}

}  // namespace test
