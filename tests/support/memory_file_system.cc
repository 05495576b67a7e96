#include "support/memory_file_system.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/system_names.h"
#include "support/memory_entry_streams.h"
#include "support/memory_file_system_state.h"
#include "support/memory_open_files.h"

namespace test {

namespace {

using platform::EntryFacts;
using platform::Failure;
using platform::Status;
using Node = MemoryFileSystem::Node;

constexpr uint64_t kLinuxValueLimit = 65536;      // what the kernel takes for one attribute value
constexpr uint32_t kScratchNumberLimit = 0xFFFF;  // scratch files are numbered in 16 bits
constexpr size_t kScratchPrefixLimit = 3;         // and take three characters of the prefix

// The bits a program may set; the others (directory, reparse point, encryption...) stay.
constexpr uint32_t kSettableAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x80 | 0x100 | 0x1000 | 0x2000;

EntryFacts defaultFacts(NameRules rules, const std::string& name, bool directory,
                        platform::FileTime now) {
    EntryFacts facts;
    facts.attributes = directory ? kDirectoryAttribute : kArchiveAttribute;
    if (rules == NameRules::Linux && !name.empty() && name[0] == '.') {
        facts.attributes |= kHiddenAttribute;
    }
    facts.lastWriteTime = now;
    return facts;
}

// NORMAL stands alone: it goes when any other bit is set, and comes when none is.
uint32_t attributesAfterSetting(uint32_t old, uint32_t wanted) {
    uint32_t result = (old & ~kSettableAttributes) | (wanted & kSettableAttributes);
    if ((result & ~kNormalAttribute) != 0) return result & ~kNormalAttribute;
    return kNormalAttribute;
}

std::shared_ptr<Node> newNode(const std::string& name, const EntryFacts& facts) {
    auto node = std::make_shared<Node>();
    node->name = name;
    node->facts = facts;
    return node;
}

std::string joined(NameRules rules, const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    char last = directory.back();
    if (last == '/' || (rules == NameRules::Windows && last == '\\')) return directory + name;
    return directory + separatorOf(rules) + name;
}

std::string scratchFileName(const char* prefix, uint32_t number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(number));
    size_t length = 0;
    while (length < kScratchPrefixLimit && prefix[length] != '\0') ++length;
    return std::string(prefix, length) + digits + ".TMP";
}

}  // namespace

// --- the tree ---

std::shared_ptr<Node> Node::child(NameRules rules, const std::string& childName) const {
    for (const std::shared_ptr<Node>& node : children) {
        if (sameName(rules, node->name, childName)) return node;
    }
    return nullptr;
}

NamedStream* Node::stream(NameRules rules, const char16_t* streamName, int32_t units) {
    for (NamedStream& named : streams) {
        if (sameStreamName(rules, named.name, streamName, units)) return &named;
    }
    return nullptr;
}

void Node::removeChild(const Node* node) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == node) {
            children.erase(it);
            return;
        }
    }
}

bool Node::removeStream(NameRules rules, const char16_t* streamName, int32_t units) {
    for (auto it = streams.begin(); it != streams.end(); ++it) {
        if (sameStreamName(rules, it->name, streamName, units)) {
            streams.erase(it);
            return true;
        }
    }
    return false;
}

MemoryFileSystem::State::State(const MemoryFileSystemOptions& chosen) : options(chosen) {
    root = newNode("", defaultFacts(chosen.names, "", true, 0));
}

FoundEntry MemoryFileSystem::State::find(const char* path) const {
    FoundEntry found;
    std::vector<std::string> names = pathNames(rules(), path);
    if (names.empty()) {
        found.node = root;
        return found;
    }
    std::shared_ptr<Node> directory = root;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        directory = directory->child(rules(), names[i]);
        if (directory == nullptr || !directory->isDirectory()) {
            found.status = failure(Failure::PathNotFound, SystemCode::PathNotFound);
            return found;
        }
    }
    found.directory = directory;
    found.name = names.back();
    found.node = directory->child(rules(), found.name);
    if (found.node == nullptr) found.status = failure(Failure::FileNotFound, SystemCode::NotFound);
    return found;
}

FoundEntry MemoryFileSystem::State::findFile(const char* path) const {
    FoundEntry found = find(path);
    if (found.status.ok() && found.node->isDirectory()) {
        found.status = failure(Failure::Other, SystemCode::Denied);
    }
    return found;
}

uint64_t MemoryFileSystem::State::streamValueLimit() const {
    if (options.streamValueLimit != 0) return options.streamValueLimit;
    return rules() == NameRules::Linux ? kLinuxValueLimit : UINT64_MAX;
}

// --- setting up and looking ---

MemoryFileSystem::MemoryFileSystem(MemoryFileSystemOptions options)
    : state_(std::make_shared<State>(options)), pathLimit_(MAX_PATH - 1) {
    if (options.hasStandardOutput) {
        state_->standardOutput =
            std::make_unique<MemoryConsole>(state_.get(), &state_->standardOutputText);
    }
    if (options.hasStandardError) {
        state_->standardError =
            std::make_unique<MemoryConsole>(state_.get(), &state_->standardErrorText);
    }
}

MemoryFileSystem::~MemoryFileSystem() = default;

namespace {

// Finds or makes the directories of `names` before `end`; throws where a file stands in the way.
std::shared_ptr<Node> directoriesOnTheWay(MemoryFileSystem::State& state,
                                          const std::vector<std::string>& names, size_t end) {
    std::shared_ptr<Node> directory = state.root;
    for (size_t i = 0; i < end; ++i) {
        std::shared_ptr<Node> next = directory->child(state.rules(), names[i]);
        if (next == nullptr) {
            next = newNode(names[i], defaultFacts(state.rules(), names[i], true, state.clock));
            directory->children.push_back(next);
        } else if (!next->isDirectory()) {
            throw std::invalid_argument("a file stands in the way: " + names[i]);
        }
        directory = next;
    }
    return directory;
}

std::shared_ptr<Node> addEntry(MemoryFileSystem::State& state, const std::string& path,
                               const EntryFacts* facts, bool directory) {
    std::vector<std::string> names = pathNames(state.rules(), path.c_str());
    if (names.empty()) throw std::invalid_argument("the root is there already");
    std::shared_ptr<Node> parent = directoriesOnTheWay(state, names, names.size() - 1);
    if (parent->child(state.rules(), names.back()) != nullptr) {
        throw std::invalid_argument("taken already: " + path);
    }
    EntryFacts chosen = facts != nullptr
                            ? *facts
                            : defaultFacts(state.rules(), names.back(), directory, state.clock);
    if (directory) chosen.attributes |= kDirectoryAttribute;
    std::shared_ptr<Node> node = newNode(names.back(), chosen);
    parent->children.push_back(node);
    return node;
}

std::shared_ptr<Node> existing(const MemoryFileSystem::State& state, const std::string& path) {
    FoundEntry found = state.find(path.c_str());
    return found.node;
}

}  // namespace

void MemoryFileSystem::addDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> names = pathNames(state_->rules(), path.c_str());
    directoriesOnTheWay(*state_, names, names.size());
}

void MemoryFileSystem::addDirectory(const std::string& path, const EntryFacts& facts) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    addEntry(*state_, path, &facts, true);
}

void MemoryFileSystem::addFile(const std::string& path, const std::string& contents) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    addEntry(*state_, path, nullptr, false)->contents = contents;
}

void MemoryFileSystem::addFile(const std::string& path, const std::string& contents,
                               const EntryFacts& facts) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    addEntry(*state_, path, &facts, false)->contents = contents;
}

void MemoryFileSystem::addStream(const std::string& path, const std::u16string& name,
                                 const std::string& value) {
    int32_t units = static_cast<int32_t>(name.size());
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::shared_ptr<Node> node = existing(*state_, path);
    if (node == nullptr) throw std::invalid_argument("no entry for a stream: " + path);
    if (!isValidStreamName(state_->rules(), name.data(), units)) {
        throw std::invalid_argument("not a stream name for these rules");
    }
    NamedStream* stream = node->stream(state_->rules(), name.data(), units);
    if (stream != nullptr) {
        stream->value = value;
    } else {
        node->streams.push_back(NamedStream{name, value});
    }
}

void MemoryFileSystem::setVolumeStreams(const std::string& directory,
                                        platform::VolumeStreams kind) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->volumes.emplace_back(pathNames(state_->rules(), directory.c_str()), kind);
}

void MemoryFileSystem::setClock(platform::FileTime now) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->clock = now;
}

bool MemoryFileSystem::exists(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return existing(*state_, path) != nullptr;
}

std::optional<EntryFacts> MemoryFileSystem::factsOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::shared_ptr<Node> node = existing(*state_, path);
    if (node == nullptr) return std::nullopt;
    return node->facts;
}

std::optional<std::string> MemoryFileSystem::contentsOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::shared_ptr<Node> node = existing(*state_, path);
    if (node == nullptr || node->isDirectory()) return std::nullopt;
    return node->contents;
}

std::optional<std::string> MemoryFileSystem::readStream(const std::string& path,
                                                        const std::u16string& name) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::shared_ptr<Node> node = existing(*state_, path);
    if (node == nullptr) return std::nullopt;
    NamedStream* stream =
        node->stream(state_->rules(), name.data(), static_cast<int32_t>(name.size()));
    if (stream == nullptr) return std::nullopt;
    return stream->value;
}

std::vector<std::u16string> MemoryFileSystem::streamNamesOf(const std::string& path) const {
    std::vector<std::u16string> names;
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::shared_ptr<Node> node = existing(*state_, path);
    if (node == nullptr) return names;
    for (const NamedStream& stream : node->streams) names.push_back(stream.name);
    return names;
}

std::vector<std::string> MemoryFileSystem::entryNamesOf(const std::string& directory) const {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::shared_ptr<Node> node = existing(*state_, directory);
    if (node == nullptr) return names;
    for (const std::shared_ptr<Node>& child : node->children) names.push_back(child->name);
    return names;
}

int MemoryFileSystem::lastWriteTimeChanges() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastWriteTimeChanges;
}

std::string MemoryFileSystem::standardOutputText() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->standardOutputText;
}

std::string MemoryFileSystem::standardErrorText() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->standardErrorText;
}

bool MemoryFileSystem::interrupt() {
    void (*handler)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        handler = state_->interruptHandler;
    }
    if (handler == nullptr) return false;
    handler();  // outside the lock: the handler may call back in
    return true;
}

// --- listing and examining ---

namespace {

using Listed = MemoryListing::Entry;

// "*" first, then "." and "..", then the others in the order they were made.
std::vector<Listed> entriesOf(const MemoryFileSystem::State& state, const Node& directory,
                              const EntryFacts& parentFacts, bool directoriesOnly) {
    std::vector<Listed> listed;
    std::shared_ptr<Node> star = directory.child(NameRules::Linux, "*");
    if (star != nullptr && (!directoriesOnly || star->isDirectory())) {
        listed.emplace_back(star->name, star->facts);
    }
    if (state.options.listsDotEntries) {
        listed.emplace_back(".", directory.facts);
        listed.emplace_back("..", parentFacts);
    }
    for (const std::shared_ptr<Node>& child : directory.children) {
        if (child == star || (directoriesOnly && !child->isDirectory())) continue;
        listed.emplace_back(child->name, child->facts);
    }
    return listed;
}

}  // namespace

Status MemoryFileSystem::search(const char* pattern, bool directoriesOnly,
                                std::unique_ptr<platform::DirectoryListing>* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!endsInEveryEntry(state_->rules(), pattern)) {
        FoundEntry found = state_->find(pattern);
        if (found.status.ok() && found.directory == nullptr) {
            found.status = state_->failure(Failure::FileNotFound, SystemCode::NotFound);  // root
        }
        if (!found.status.ok()) return found.status;
        *out = std::make_unique<MemoryListing>(
            std::vector<Listed>{Listed(found.node->name, found.node->facts)});
        return Status::success();
    }
    std::string directoryPath(pattern, std::strlen(pattern) - 1);
    FoundEntry found = state_->find(directoryPath.c_str());
    if (!found.status.ok() || !found.node->isDirectory()) {
        return state_->failure(Failure::PathNotFound, SystemCode::PathNotFound);
    }
    const EntryFacts& parentFacts =
        found.directory != nullptr ? found.directory->facts : found.node->facts;
    std::vector<Listed> entries = entriesOf(*state_, *found.node, parentFacts, directoriesOnly);
    if (entries.empty()) return state_->failure(Failure::FileNotFound, SystemCode::NotFound);
    *out = std::make_unique<MemoryListing>(std::move(entries));
    return Status::success();
}

namespace {

// What an open entry tells of itself: Windows's handle gives attributes and time alone (a
// reparse tag comes only from a listing); Linux's gives the owner, group and mode too.
EntryFacts factsOfTheOpenEntry(NameRules rules, const EntryFacts& kept) {
    EntryFacts facts;
    facts.attributes = kept.attributes;
    facts.lastWriteTime = kept.lastWriteTime;
    if (rules == NameRules::Linux) {
        facts.owner = kept.owner;
        facts.group = kept.group;
        facts.mode = kept.mode;
    }
    return facts;
}

}  // namespace

Status MemoryFileSystem::attributesOf(const char* path, uint32_t* attributes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (found.status.ok()) *attributes = found.node->facts.attributes;
    return found.status;
}

Status MemoryFileSystem::examine(const char* path, EntryFacts* facts) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (found.status.ok()) *facts = factsOfTheOpenEntry(state_->rules(), found.node->facts);
    return found.status;
}

// Under Linux rules the open entry's facts are those the listing gave just before, when it gave
// them, as the Linux backend keeps them rather than ask again.
Status MemoryFileSystem::openEntryStreams(const char* path, const EntryFacts* listed,
                                          std::unique_ptr<platform::EntryStreams>* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (!found.status.ok()) return found.status;
    const Node& node = *found.node;
    bool onLinux = state_->rules() == NameRules::Linux;
    EntryFacts facts =
        onLinux && listed != nullptr ? *listed : factsOfTheOpenEntry(state_->rules(), node.facts);
    auto streams = std::make_unique<MemoryEntryStreams>(facts, state_->options.largestPiece);
    // A file's main data comes first, also when it is empty; directories and reparse points
    // have none.
    if ((node.facts.attributes & (kDirectoryAttribute | kReparsePointAttribute)) == 0) {
        streams->add(kDataStreamId, nullptr, 0, node.contents);
    }
    for (const NamedStream& stream : node.streams) {
        streams->add(kAlternateDataStreamId, stream.name.data(), stream.name.size(), stream.value);
    }
    *out = std::move(streams);
    return Status::success();
}

// --- named streams ---

// Windows lists a file's main data "::$DATA" first, and fails a listing that finds nothing at
// all (a directory without streams) with ERROR_HANDLE_EOF; Linux lists the named streams alone.
Status MemoryFileSystem::listStreams(const char* path, const platform::EntryFacts*,
                                     StreamNameSink take, void* context) {
    std::vector<std::u16string> names;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        FoundEntry found = state_->find(path);
        if (!found.status.ok()) return found.status;
        bool windows = state_->rules() == NameRules::Windows;
        if (windows && !found.node->isDirectory()) names.push_back(u"::$DATA");
        for (const NamedStream& stream : found.node->streams) names.push_back(stream.name);
        if (windows && names.empty()) {
            return state_->failure(Failure::Other, SystemCode::EndOfListing);
        }
    }
    for (const std::u16string& name : names) {
        take(context, name.c_str(), static_cast<int32_t>(name.size()));
    }
    return Status::success();
}

Status MemoryFileSystem::openStreamForReading(const char* path, const char16_t* name, int32_t units,
                                              std::unique_ptr<platform::StreamReading>* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (!found.status.ok()) return found.status;
    NamedStream* stream = found.node->stream(state_->rules(), name, units);
    if (stream == nullptr) return state_->failure(Failure::FileNotFound, SystemCode::NotFound);
    *out = std::make_unique<MemoryStreamReading>(stream->value, state_->options.largestPiece);
    return Status::success();
}

namespace {

// Windows refuses to write a read-only file, and a hidden or system file whose open does not
// name those bits; a directory's streams are written whatever its read-only bit says.
bool windowsRefusesTheOpen(const Node& node, uint32_t attributes) {
    if (node.isDirectory()) return false;
    if ((node.facts.attributes & kReadOnlyAttribute) != 0) return true;
    uint32_t kept = node.facts.attributes & (kHiddenAttribute | kSystemAttribute);
    return (attributes & kept) != kept;
}

}  // namespace

Status MemoryFileSystem::openStreamForWriting(const char* path, const char16_t* name, int32_t units,
                                              const platform::EntryFacts& file, bool* created,
                                              std::unique_ptr<platform::StreamWriting>* out) {
    uint32_t attributes = file.attributes;
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (!found.status.ok()) return found.status;
    if (!isValidStreamName(state_->rules(), name, units)) {
        return state_->failure(Failure::Other, SystemCode::InvalidName);
    }
    bool windows = state_->rules() == NameRules::Windows;
    if (windows && windowsRefusesTheOpen(*found.node, attributes)) {
        return state_->failure(Failure::Other, SystemCode::Denied);
    }
    std::u16string stream(name, static_cast<size_t>(units));
    *created = found.node->stream(state_->rules(), name, units) == nullptr;
    bool madeByTheOpen = *created && windows;
    if (madeByTheOpen) found.node->streams.push_back(NamedStream{stream, {}});
    *out =
        std::make_unique<MemoryStreamWriting>(state_, found.node, std::move(stream), madeByTheOpen);
    return Status::success();
}

Status MemoryFileSystem::removeStream(const char* path, const char16_t* name, int32_t units) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (!found.status.ok()) return found.status;
    if (!found.node->removeStream(state_->rules(), name, units)) {
        return state_->failure(Failure::FileNotFound, SystemCode::NotFound);
    }
    return Status::success();
}

platform::NameCase MemoryFileSystem::nameCase(const char*) {
    bool withoutCase = state_->rules() == NameRules::Windows;
    return platform::NameCase{withoutCase, withoutCase};
}

// The longest configured directory that holds `directory` decides; Kept elsewhere.
platform::VolumeStreams MemoryFileSystem::volumeStreams(const char* directory) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> names = pathNames(state_->rules(), directory);
    platform::VolumeStreams kind = platform::VolumeStreams::Kept;
    size_t longest = 0;
    for (const auto& volume : state_->volumes) {
        const std::vector<std::string>& prefix = volume.first;
        if (prefix.size() > names.size() || (prefix.size() < longest)) continue;
        bool holds = true;
        for (size_t i = 0; i < prefix.size() && holds; ++i) {
            holds = sameName(state_->rules(), prefix[i], names[i]);
        }
        if (holds) {
            kind = volume.second;
            longest = prefix.size();
        }
    }
    return kind;
}

// --- attributes and times ---

Status MemoryFileSystem::setAttributes(const char* path, uint32_t attributes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (!found.status.ok()) return found.status;
    found.node->facts.attributes = attributesAfterSetting(found.node->facts.attributes, attributes);
    return Status::success();
}

Status MemoryFileSystem::putBackLastWriteTime(const char* path, const platform::EntryFacts& saved) {
    platform::FileTime time = saved.lastWriteTime;
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (!found.status.ok()) return found.status;
    if (found.node->facts.lastWriteTime != time) {
        found.node->facts.lastWriteTime = time;
        ++state_->lastWriteTimeChanges;
    }
    return Status::success();
}

bool MemoryFileSystem::reparseTag(const char* path, uint32_t* tag) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (!found.status.ok() || found.node->facts.reparseTag == 0) return false;
    *tag = found.node->facts.reparseTag;
    return true;
}

// --- dumps and the log ---

Status MemoryFileSystem::openDump(const char* path, std::unique_ptr<platform::ReadableFile>* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->findFile(path);
    if (!found.status.ok()) return found.status;
    if (found.node->exclusiveWriters + found.node->unsharedReaders > 0) {
        return state_->failure(Failure::SharingViolation, SystemCode::Sharing);
    }
    *out = std::make_unique<MemoryReadableFile>(state_, found.node, DumpSharing::WithReaders);
    return Status::success();
}

Status MemoryFileSystem::openNewDumpUnshared(const char* path,
                                             std::unique_ptr<platform::ReadableFile>* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->findFile(path);
    if (!found.status.ok()) return found.status;
    if (found.node->isOpen())
        return state_->failure(Failure::SharingViolation, SystemCode::Sharing);
    *out = std::make_unique<MemoryReadableFile>(state_, found.node, DumpSharing::Unshared);
    return Status::success();
}

Status MemoryFileSystem::createExclusively(const char* path,
                                           std::unique_ptr<platform::WritableFile>* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (found.node != nullptr) return state_->failure(Failure::AlreadyExists, SystemCode::Exists);
    if (found.directory == nullptr) return found.status;
    std::shared_ptr<Node> node =
        newNode(found.name, defaultFacts(state_->rules(), found.name, false, state_->clock));
    found.directory->children.push_back(node);
    *out = std::make_unique<MemoryWritableFile>(state_, node, true);
    return Status::success();
}

Status MemoryFileSystem::createLog(const char* path, std::unique_ptr<platform::WritableFile>* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(path);
    if (found.directory == nullptr && found.node == nullptr) return found.status;
    std::shared_ptr<Node> node = found.node;
    if (node == nullptr) {
        node = newNode(found.name, defaultFacts(state_->rules(), found.name, false, state_->clock));
        found.directory->children.push_back(node);
    } else if (node->isDirectory()) {
        return state_->failure(Failure::Other, SystemCode::Denied);
    } else if (node->exclusiveWriters + node->unsharedReaders > 0) {
        return state_->failure(Failure::SharingViolation, SystemCode::Sharing);
    }
    node->contents.clear();
    *out = std::make_unique<MemoryWritableFile>(state_, node, false);
    return Status::success();
}

namespace {

// What Windows keeps of a replaced file besides its name: its named streams that the
// replacement does not have.
void takeOverStreams(NameRules rules, const Node& replaced, Node* replacement) {
    for (const NamedStream& stream : replaced.streams) {
        int32_t units = static_cast<int32_t>(stream.name.size());
        if (replacement->stream(rules, stream.name.data(), units) == nullptr) {
            replacement->streams.push_back(stream);
        }
    }
}

}  // namespace

// `newPath` takes the place of `path` (there or not), with the old file's owner, group and
// mode. Windows refuses while either is open; Linux renames whatever holds them.
Status MemoryFileSystem::replaceFile(const char* path, const char* newPath) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry replacement = state_->findFile(newPath);
    if (!replacement.status.ok()) return replacement.status;
    FoundEntry replaced = state_->find(path);
    if (replaced.directory == nullptr) return replaced.status;
    bool windows = state_->rules() == NameRules::Windows;
    if (replaced.node != nullptr) {
        if (replaced.node->isDirectory())
            return state_->failure(Failure::Other, SystemCode::Denied);
        if (windows && (replaced.node->isOpen() || replacement.node->isOpen())) {
            return state_->failure(Failure::SharingViolation, SystemCode::Sharing);
        }
        platform::EntryFacts& facts = replacement.node->facts;
        facts.owner = replaced.node->facts.owner;
        facts.group = replaced.node->facts.group;
        facts.mode = replaced.node->facts.mode;
        if (windows) takeOverStreams(state_->rules(), *replaced.node, replacement.node.get());
        replaced.directory->removeChild(replaced.node.get());
    }
    replacement.directory->removeChild(replacement.node.get());
    replacement.node->name = replaced.name;
    replaced.directory->children.push_back(replacement.node);
    return Status::success();
}

// Windows refuses to remove a read-only file, or one open without leave to remove it; Linux
// unlinks whatever holds it.
Status MemoryFileSystem::removeFile(const char* path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->findFile(path);
    if (!found.status.ok()) return found.status;
    if (state_->rules() == NameRules::Windows) {
        if ((found.node->facts.attributes & kReadOnlyAttribute) != 0) {
            return state_->failure(Failure::Other, SystemCode::Denied);
        }
        if (found.node->sharedReaders + found.node->exclusiveWriters > 0) {
            return state_->failure(Failure::SharingViolation, SystemCode::Sharing);
        }
    }
    found.directory->removeChild(found.node.get());
    return Status::success();
}

// Who may read a file is not modelled: every reader may.
void MemoryFileSystem::giveDumpItsAccess(platform::WritableFile&, const char*,
                                         const platform::ReaderBound&) {}
void MemoryFileSystem::giveCopyItsAccess(platform::WritableFile&, platform::ReadableFile&,
                                         const platform::ReaderBound&) {}
void MemoryFileSystem::narrowFileAccess(platform::WritableFile&, const platform::ReaderBound&) {}

// --- scratch copies of encrypted files ---

// Makes the empty file PREFIX<hex>.TMP with the first free number, as the Windows backend does;
// a path longer than the fake's path limit is refused.
Status MemoryFileSystem::makeScratchName(const char* directory, const char* prefix,
                                         std::string* out) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->find(directory);
    if (!found.status.ok() || !found.node->isDirectory()) {
        return state_->failure(Failure::PathNotFound, SystemCode::PathNotFound);
    }
    for (uint32_t number = 1; number <= kScratchNumberLimit; ++number) {
        std::string name = scratchFileName(prefix, number);
        if (found.node->child(state_->rules(), name) != nullptr) continue;
        std::string path = joined(state_->rules(), directory, name);
        if (path.size() > pathLimit_) {
            return state_->failure(Failure::Other, SystemCode::NameTooLong);
        }
        found.node->children.push_back(
            newNode(name, defaultFacts(state_->rules(), name, false, state_->clock)));
        *out = path;
        return Status::success();
    }
    return state_->failure(Failure::AlreadyExists, SystemCode::Exists);
}

// Copies the data, the named streams and the facts, over a file that is there already.
Status MemoryFileSystem::copyFile(const char* from, const char* to) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry source = state_->findFile(from);
    if (!source.status.ok()) return source.status;
    FoundEntry target = state_->find(to);
    if (target.directory == nullptr) return target.status;
    std::shared_ptr<Node> node = target.node;
    if (node == nullptr) {
        node = newNode(target.name, source.node->facts);
        target.directory->children.push_back(node);
    } else if (node->isDirectory() || (state_->rules() == NameRules::Windows &&
                                       (node->facts.attributes & kReadOnlyAttribute) != 0)) {
        return state_->failure(Failure::Other, SystemCode::Denied);
    } else if (node->isOpen()) {
        return state_->failure(Failure::SharingViolation, SystemCode::Sharing);
    }
    node->facts = source.node->facts;
    node->contents = source.node->contents;
    node->streams = source.node->streams;
    return Status::success();
}

Status MemoryFileSystem::decrypt(const char* path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    FoundEntry found = state_->findFile(path);
    if (!found.status.ok()) return found.status;
    found.node->facts.attributes &= ~kEncryptedAttribute;
    return Status::success();
}

// --- the process ---

platform::WritableFile* MemoryFileSystem::standardOutput() { return state_->standardOutput.get(); }

platform::WritableFile* MemoryFileSystem::standardError() { return state_->standardError.get(); }

void MemoryFileSystem::setInterruptHandler(void (*handler)()) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->interruptHandler = handler;
}

uint16_t MemoryFileSystem::systemLanguage() { return state_->options.systemLanguage; }

bool MemoryFileSystem::isNtFamily() { return state_->options.ntFamily; }

}  // namespace test
