// The tests' side of the fake: building the tree, looking at it, arming faults.
#include <stdio.h>
#include <stdlib.h>

#include "win32_fake/fake_world.h"

namespace win32fake {

namespace {

// A setup call that names a place the tree cannot have is a broken test, not a case to report.
[[noreturn]] void brokenSetup(const char* what, const std::string& path) {
    fprintf(stderr, "win32fake: %s: %s\n", what, path.c_str());
    abort();
}

std::shared_ptr<Node> addEntry(const std::string& path, bool directory, DWORD attributes) {
    Lookup found = lookUp(wideOf(path));
    if (found.error != 0 || !found.parent || found.node || found.parsed.namesStream) {
        brokenSetup("cannot add", path);
    }
    return addChild(found.parent.get(), found.leafName, directory, attributes);
}

std::shared_ptr<Stream> streamAt(const std::string& path, const std::u16string& name) {
    Lookup found = lookUp(wideOf(path));
    if (!found.node) return nullptr;
    auto stream = found.node->streams.find(folded(name));
    return stream == found.node->streams.end() ? nullptr : stream->second;
}

}  // namespace

void reset() {
    World& w = world();
    w.handles.clear();
    w.volumes.clear();
    w.backupContexts.clear();
    w.faults.clear();
    w.calls.clear();
    runBeforeCall("", nullptr);
    w.standardHandles = true;
    w.standardOutput.clear();
    w.standardError.clear();
    w.outputHandle.text = &w.standardOutput;
    w.errorHandle.text = &w.standardError;
    w.controlRoutines.clear();
    w.language = 0x0409;
    w.version = 0x23F00206u;
    w.heldPrivileges.clear();
    w.enabledPrivileges.clear();
}

void setHeldPrivileges(const std::vector<std::u16string>& held) {
    world().heldPrivileges = held;
    world().enabledPrivileges.clear();
}

std::vector<std::u16string> enabledPrivileges() { return world().enabledPrivileges; }

void addVolume(const std::string& name, DWORD flags) {
    auto volume = std::make_unique<Volume>();
    volume->name = name;
    volume->flags = flags;
    volume->root = std::make_shared<Node>();
    volume->root->directory = true;
    volume->root->attributes = FILE_ATTRIBUTE_DIRECTORY;
    volume->root->volume = volume.get();
    world().volumes[folded(wideOf(name))] = std::move(volume);
}

void makeDirectory(const std::string& path, DWORD attributes) { addEntry(path, true, attributes); }

void makeFile(const std::string& path, const Bytes& data, DWORD attributes) {
    addEntry(path, false, attributes)->streams[u""]->data = data;
}

void putStream(const std::string& path, const std::u16string& name, const Bytes& data) {
    auto node = nodeAt(path);
    if (!node->volume->keepsStreams()) brokenSetup("no named streams on the volume of", path);
    node->streams[folded(name)] = std::make_shared<Stream>(Stream{name, data});
}

void setAttributes(const std::string& path, DWORD attributes) {
    auto node = nodeAt(path);
    node->attributes = attributes | (node->directory ? FILE_ATTRIBUTE_DIRECTORY : 0);
}

void setLastWriteTime(const std::string& path, uint64_t time) {
    nodeAt(path)->lastWriteTime = time;
}

void setReparseTag(const std::string& path, DWORD tag) {
    auto node = nodeAt(path);
    node->reparseTag = tag;
    node->attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

bool exists(const std::string& path) { return lookUp(wideOf(path)).node != nullptr; }

std::optional<Bytes> fileData(const std::string& path) {
    auto stream = streamAt(path, u"");
    if (!stream) return std::nullopt;
    return stream->data;
}

std::optional<Bytes> streamData(const std::string& path, const std::u16string& name) {
    auto stream = streamAt(path, name);
    if (!stream || name.empty()) return std::nullopt;
    return stream->data;
}

std::vector<std::u16string> streamNames(const std::string& path) {
    std::vector<std::u16string> names;
    for (const auto& stream : nodeAt(path)->streams) {
        if (!stream.first.empty()) names.push_back(stream.second->name);
    }
    return names;
}

DWORD attributesOf(const std::string& path) { return nodeAt(path)->attributes; }

uint64_t lastWriteTimeOf(const std::string& path) { return nodeAt(path)->lastWriteTime; }

std::vector<std::string> entriesOf(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& child : nodeAt(path)->children) names.push_back(child.second->name);
    return names;
}

int openHandles() { return static_cast<int>(world().handles.size()); }

int liveBackupContexts() { return static_cast<int>(world().backupContexts.size()); }

void failCall(const std::string& function, DWORD error, int nth) {
    world().faults.push_back(World::Fault{function, error, nth, 0});
}

int callCount(const std::string& function) {
    auto found = world().calls.find(function);
    return found == world().calls.end() ? 0 : found->second;
}

void setStandardHandles(bool present) { world().standardHandles = present; }
std::string standardOutputText() { return world().standardOutput; }
std::string standardErrorText() { return world().standardError; }

bool raiseControlEvent(DWORD event) {
    const auto& routines = world().controlRoutines;
    for (auto routine = routines.rbegin(); routine != routines.rend(); ++routine) {
        if ((*routine)(event)) return true;
    }
    return false;
}

int controlRoutines() { return static_cast<int>(world().controlRoutines.size()); }
void setSystemLanguage(LANGID language) { world().language = language; }
void setCurrentDirectory(const std::string& path) { world().currentDirectory = wideOf(path); }
void setVersion(DWORD version) { world().version = version; }

}  // namespace win32fake
