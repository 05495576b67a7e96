// The fake's state and what every call needs of it: names, paths, handles and share modes.
#include "win32_fake/fake_world.h"

#include <stdio.h>
#include <stdlib.h>

#include <mutex>

#include "platform/utf8.h"

namespace win32fake {

World& world() {
    static World state;
    return state;
}

namespace {

// The action runBeforeCall armed, apart from the world: a thread reads it while another may be
// inside a call.
struct CallHook {
    std::mutex lock;
    std::string function;
    std::function<void()> action;
};

CallHook& callHook() {
    static CallHook hook;
    return hook;
}

void runHookFor(const char* function) {
    CallHook& hook = callHook();
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> held(hook.lock);
        if (!hook.action || hook.function != function) return;
        action.swap(hook.action);
    }
    action();
}

}  // namespace

void runBeforeCall(const std::string& function, std::function<void()> action) {
    CallHook& hook = callHook();
    std::lock_guard<std::mutex> held(hook.lock);
    hook.function = function;
    hook.action = std::move(action);
}

DWORD enterCall(const char* function) {
    runHookFor(function);
    World& w = world();
    ++w.calls[function];
    for (World::Fault& fault : w.faults) {
        if (fault.function != function) continue;
        ++fault.seen;
        if (fault.nth == 0 || fault.seen == fault.nth) return fault.error;
    }
    return 0;
}

uint64_t tick() { return world().clock += 10000000; }

std::shared_ptr<Node> addChild(Node* parent, const std::u16string& name, bool directory,
                               DWORD attributes) {
    auto node = std::make_shared<Node>();
    node->name = utf8Of(name);
    node->directory = directory;
    node->attributes = attributes | (directory ? FILE_ATTRIBUTE_DIRECTORY : 0);
    node->lastWriteTime = tick();
    node->volume = parent->volume;
    node->parent = parent;
    if (!directory) node->streams[u""] = std::make_shared<Stream>();
    parent->children[folded(name)] = node;
    return node;
}

// ---- Names -------------------------------------------------------------------------------------

namespace {

// A surrogate in UTF-8's three-byte form, ED A0..BF 80..BF, which UTF-8 itself never holds.
bool isEncodedSurrogate(const uint8_t* bytes, int32_t left) {
    return left >= 3 && bytes[0] == 0xED && (bytes[1] & 0xE0) == 0xA0 && (bytes[2] & 0xC0) == 0x80;
}

}  // namespace

std::u16string wideOf(const std::string& utf8) {
    std::u16string wide;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t left = static_cast<int32_t>(utf8.size());
    while (left > 0) {
        char32_t codePoint = 0;
        int32_t size = platform::utf8CharacterAt(bytes, left, &codePoint);
        if (size == 0 && isEncodedSurrogate(bytes, left)) {
            codePoint = 0xD000 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
            size = 3;
        } else if (size == 0) {
            codePoint = 0xFFFD;
            size = 1;
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            wide += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            wide += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            wide += static_cast<char16_t>(codePoint);
        }
        bytes += size;
        left -= size;
    }
    return wide;
}

namespace {

void appendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

std::string utf8Of(const std::u16string& wide) {
    std::string text;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (isHigh(wide[i]) && i + 1 < wide.size() && isLow(wide[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(c, &text);
    }
    return text;
}

// ASCII and the Latin-1 letters (but the division sign), upper-cased.
std::u16string folded(const std::u16string& name) {
    std::u16string result = name;
    for (char16_t& unit : result) {
        bool asciiLower = unit >= u'a' && unit <= u'z';
        bool latinLower = unit >= 0xE0 && unit <= 0xFE && unit != 0xF7;
        if (asciiLower || latinLower) unit = static_cast<char16_t>(unit - 0x20);
    }
    return result;
}

// ---- Paths -------------------------------------------------------------------------------------

namespace {

bool isSeparator(char16_t unit, bool literal) {
    return unit == u'\\' || (!literal && unit == u'/');
}

// The parts between separators, empty ones included.
std::vector<std::u16string> splitParts(const std::u16string& path, bool literal) {
    std::vector<std::u16string> parts(1);
    for (char16_t unit : path) {
        if (isSeparator(unit, literal)) {
            parts.emplace_back();
        } else {
            parts.back() += unit;
        }
    }
    return parts;
}

// "name:stream:$DATA", "name:stream" or "name::$DATA".
void takeStreamPart(std::u16string* last, ParsedPath* parsed) {
    size_t colon = last->find(u':');
    if (colon == std::u16string::npos) return;
    std::u16string rest = last->substr(colon + 1);
    last->resize(colon);
    parsed->namesStream = true;
    size_t typeColon = rest.find(u':');
    parsed->stream = rest.substr(0, typeColon);
    if (typeColon != std::u16string::npos) {
        parsed->validType = folded(rest.substr(typeColon + 1)) == u"$DATA";
    } else if (parsed->stream.empty()) {
        parsed->validType = false;  // "name:" names nothing
    }
}

// Win32 drops the trailing dots and spaces of a path's last name.
void dropTrailingDotsAndSpaces(std::u16string* name) {
    while (!name->empty() && (name->back() == u'.' || name->back() == u' ')) name->pop_back();
}

}  // namespace

bool isLiteralPath(const std::u16string& path) { return path.compare(0, 4, u"\\\\?\\") == 0; }

// The volume is "C:" or "\\server\share" ("\\?\UNC\server\share" in the literal form).
ParsedPath parsePath(const std::u16string& path) {
    ParsedPath parsed;
    parsed.literal = isLiteralPath(path);
    std::u16string rest = parsed.literal ? path.substr(4) : path;
    if (parsed.literal && folded(rest.substr(0, 4)) == u"UNC\\") rest = u"\\\\" + rest.substr(4);
    std::vector<std::u16string> raw = splitParts(rest, parsed.literal);
    size_t first = 1;
    if (raw.size() >= 4 && raw[0].empty() && raw[1].empty()) {
        parsed.volume = u"\\\\" + raw[2] + u"\\" + raw[3];
        first = 4;
    } else {
        parsed.volume = raw[0];
    }
    // A separator at the end names the same entry.
    if (raw.size() > first && raw.back().empty()) raw.pop_back();
    if (raw.size() > first) takeStreamPart(&raw.back(), &parsed);
    if (!parsed.literal && raw.size() > first) dropTrailingDotsAndSpaces(&raw.back());
    for (size_t i = first; i < raw.size(); ++i) {
        bool dots = raw[i] == u"." || raw[i] == u"..";
        if (parsed.literal) {
            if (raw[i].empty() || dots || raw[i].find(u'/') != std::u16string::npos) {
                parsed.invalidPart = true;
            }
            parsed.parts.push_back(raw[i]);
            continue;
        }
        if (raw[i].empty() || raw[i] == u".") continue;
        if (raw[i] == u"..") {
            if (!parsed.parts.empty()) parsed.parts.pop_back();
            continue;
        }
        parsed.parts.push_back(raw[i]);
    }
    return parsed;
}

Lookup lookUp(const std::u16string& path) {
    Lookup found;
    bool literal = isLiteralPath(path);
    if (path.size() >= (literal ? LONGEST_LITERAL_PATH : WINDOWS_MAX_PATH)) {
        found.error = literal ? ERROR_FILENAME_EXCED_RANGE : ERROR_PATH_NOT_FOUND;
        return found;
    }
    found.parsed = parsePath(path);
    const ParsedPath& parsed = found.parsed;
    auto volume = world().volumes.find(folded(parsed.volume));
    if (volume == world().volumes.end()) {
        found.error = ERROR_PATH_NOT_FOUND;
        return found;
    }
    found.volume = volume->second.get();
    bool streamRefused = parsed.namesStream && !found.volume->keepsStreams();
    if (!parsed.validType || streamRefused || parsed.invalidPart) {
        found.error = ERROR_INVALID_NAME;
        return found;
    }
    std::shared_ptr<Node> node = found.volume->root;
    for (size_t i = 0; i + 1 < parsed.parts.size(); ++i) {
        if (parsed.parts[i].find(u':') != std::u16string::npos) {
            found.error = ERROR_INVALID_NAME;
            return found;
        }
        auto child = node->children.find(folded(parsed.parts[i]));
        if (child == node->children.end() || !child->second->directory) {
            found.error = ERROR_PATH_NOT_FOUND;
            return found;
        }
        node = child->second;
    }
    if (parsed.parts.empty()) {
        found.node = node;  // the volume's root
        return found;
    }
    found.parent = node;
    found.leafName = parsed.parts.back();
    auto leaf = node->children.find(folded(found.leafName));
    if (leaf != node->children.end()) found.node = leaf->second;
    return found;
}

std::shared_ptr<Node> nodeAt(const std::string& path) {
    Lookup found = lookUp(wideOf(path));
    if (!found.node) {
        fprintf(stderr, "win32fake: no entry %s in the fake's tree\n", path.c_str());
        abort();
    }
    return found.node;
}

// ---- Handles -----------------------------------------------------------------------------------

HANDLE addHandle(std::unique_ptr<FakeHandle> handle) {
    FakeHandle* key = handle.get();
    world().handles[key] = std::move(handle);
    return key;
}

FileHandle* fileHandleOf(HANDLE handle) {
    auto found = world().handles.find(static_cast<FakeHandle*>(handle));
    if (found == world().handles.end()) return nullptr;
    return dynamic_cast<FileHandle*>(found->second.get());
}

// An open that asks for no data access (attributes, the security descriptor) takes no part in
// sharing, on either side.
bool sharingAllows(const Node& node, const std::u16string& streamKey, DWORD access, DWORD share) {
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    bool deletes = (access & DELETE) != 0;
    if (!reads && !writes && !deletes) return true;
    for (const auto& entry : world().handles) {
        auto* open = dynamic_cast<const FileHandle*>(entry.second.get());
        if (open == nullptr || open->node.get() != &node || open->streamKey != streamKey) continue;
        if (!open->readsData() && !open->writesData() && !(open->access & DELETE)) continue;
        if (reads && !(open->share & FILE_SHARE_READ)) return false;
        if (writes && !(open->share & FILE_SHARE_WRITE)) return false;
        if (deletes && !(open->share & FILE_SHARE_DELETE)) return false;
        if (open->readsData() && !(share & FILE_SHARE_READ)) return false;
        if (open->writesData() && !(share & FILE_SHARE_WRITE)) return false;
        if ((open->access & DELETE) && !(share & FILE_SHARE_DELETE)) return false;
    }
    return true;
}

bool deleteAllowed(const Node& node, const std::u16string* streamKey) {
    for (const auto& entry : world().handles) {
        auto* open = dynamic_cast<const FileHandle*>(entry.second.get());
        if (open == nullptr || open->node.get() != &node) continue;
        if (streamKey != nullptr && open->streamKey != *streamKey) continue;
        if (!(open->share & FILE_SHARE_DELETE)) return false;
    }
    return true;
}

bool isOpen(const Node& node) {
    for (const auto& entry : world().handles) {
        auto* open = dynamic_cast<const FileHandle*>(entry.second.get());
        if (open != nullptr && open->node.get() == &node) return true;
    }
    return false;
}

namespace {

// A stream (or, for the main data, the file) marked for removal goes once no handle holds it.
void removeIfPending(const FileHandle& closed) {
    if (!closed.stream || !closed.stream->removalPending) return;
    for (const auto& entry : world().handles) {
        auto* open = dynamic_cast<const FileHandle*>(entry.second.get());
        if (open != nullptr && open->stream == closed.stream) return;
    }
    Node& node = *closed.node;
    if (!closed.streamKey.empty()) {
        node.streams.erase(closed.streamKey);
        node.lastWriteTime = tick();
    } else if (node.parent != nullptr) {
        node.parent->children.erase(folded(wideOf(node.name)));
    }
}

}  // namespace

bool closeHandle(HANDLE handle) {
    auto found = world().handles.find(static_cast<FakeHandle*>(handle));
    if (found == world().handles.end()) return false;
    FakeHandle* open = found->second.get();
    if (dynamic_cast<TokenHandle*>(open) != nullptr) {
        world().handles.erase(found);
        return true;
    }
    auto* file = dynamic_cast<FileHandle*>(open);
    if (file == nullptr) return false;
    std::unique_ptr<FakeHandle> closed = std::move(found->second);
    world().handles.erase(found);
    removeIfPending(*file);
    return true;
}

}  // namespace win32fake
