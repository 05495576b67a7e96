// The fake's whole-file operations: replacing, moving, copying, scratch names and decryption.
#include <stdio.h>

#include "win32_fake/fake_world.h"

using namespace win32fake;

namespace {

constexpr DWORD ERROR_DIRECTORY_CODE = 267;
constexpr DWORD ERROR_FILE_READ_ONLY_CODE = 6009;

// The node leaves its directory and takes the name `leafName` in `parent`.
void relink(const std::shared_ptr<Node>& node, const Lookup& to) {
    node->parent->children.erase(folded(wideOf(node->name)));
    node->name = utf8Of(to.leafName);
    node->parent = to.parent.get();
    to.parent->children[folded(to.leafName)] = node;
}

// Why a rename or a replace may not take the file away: a directory, a read-only file, or an
// open of it that does not share deletion (`heldError`); 0 when it may.
DWORD removableError(const Node& node, DWORD heldError) {
    if (node.directory || (node.attributes & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
    return deleteAllowed(node, nullptr) ? 0 : heldError;
}

std::shared_ptr<Node> copyOf(const Node& source, const Lookup& to) {
    auto copy = std::make_shared<Node>();
    copy->name = utf8Of(to.leafName);
    copy->attributes = source.attributes;
    copy->lastWriteTime = source.lastWriteTime;
    copy->volume = to.volume;
    copy->parent = to.parent.get();
    for (const auto& stream : source.streams) {
        if (!stream.first.empty() && !to.volume->keepsStreams()) continue;
        copy->streams[stream.first] = std::make_shared<Stream>(*stream.second);
    }
    return copy;
}

}  // namespace

// The replacement takes the replaced file's name, and keeps the named streams of the replaced
// file that it has none of.
BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID,
                  LPVOID) {
    if (DWORD error = enterCall("ReplaceFileW")) return failWith(error, FALSE);
    if (backup != nullptr || flags != 0) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    Lookup old = lookUp(replaced);
    Lookup fresh = lookUp(replacement);
    if (old.error != 0) return failWith(old.error, FALSE);
    if (fresh.error != 0) return failWith(fresh.error, FALSE);
    if (!old.node || !fresh.node) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    if (old.volume != fresh.volume) return failWith(ERROR_NOT_SAME_DEVICE_CODE, FALSE);
    if (DWORD error = removableError(*old.node, ERROR_SHARING_VIOLATION)) {
        return failWith(error, FALSE);
    }
    if (DWORD error = removableError(*fresh.node, ERROR_SHARING_VIOLATION)) {
        return failWith(error, FALSE);
    }
    for (const auto& stream : old.node->streams) fresh.node->streams.insert(stream);
    old.parent->children.erase(folded(old.leafName));
    relink(fresh.node, old);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (DWORD error = enterCall("MoveFileExW")) return failWith(error, FALSE);
    Lookup source = lookUp(from);
    Lookup target = lookUp(to);
    if (source.error != 0) return failWith(source.error, FALSE);
    if (!source.node) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    if (target.error != 0 || !target.parent) return failWith(ERROR_PATH_NOT_FOUND, FALSE);
    if (source.volume != target.volume) return failWith(ERROR_NOT_SAME_DEVICE_CODE, FALSE);
    if (!deleteAllowed(*source.node, nullptr)) return failWith(ERROR_SHARING_VIOLATION, FALSE);
    if (target.node && target.node != source.node) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return failWith(ERROR_ALREADY_EXISTS, FALSE);
        if (DWORD error = removableError(*target.node, ERROR_ACCESS_DENIED)) {
            return failWith(error, FALSE);
        }
        target.parent->children.erase(folded(target.leafName));
    }
    relink(source.node, target);
    return TRUE;
}

// The data, every named stream the target volume keeps, the attributes and the last-write time.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    if (DWORD error = enterCall("CopyFileW")) return failWith(error, FALSE);
    Lookup source = lookUp(from);
    Lookup target = lookUp(to);
    if (source.error != 0) return failWith(source.error, FALSE);
    if (!source.node) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    if (source.node->directory) return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (!sharingAllows(*source.node, u"", GENERIC_READ, FILE_SHARE_READ)) {
        return failWith(ERROR_SHARING_VIOLATION, FALSE);
    }
    if (target.error != 0 || !target.parent) return failWith(ERROR_PATH_NOT_FOUND, FALSE);
    if (target.node) {
        if (failIfExists) return failWith(ERROR_FILE_EXISTS, FALSE);
        DWORD refusing = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY;
        if (target.node->attributes & refusing) return failWith(ERROR_ACCESS_DENIED, FALSE);
        if (!sharingAllows(*target.node, u"", GENERIC_WRITE, 0)) {
            return failWith(ERROR_SHARING_VIOLATION, FALSE);
        }
    }
    target.parent->children[folded(target.leafName)] = copyOf(*source.node, target);
    return TRUE;
}

// Decryption needs the file to itself, and a writable one.
BOOL DecryptFileW(LPCWSTR path, DWORD reserved) {
    if (DWORD error = enterCall("DecryptFileW")) return failWith(error, FALSE);
    if (reserved != 0) return failWith(ERROR_INVALID_PARAMETER, FALSE);
    Lookup found = lookUp(path);
    if (found.error != 0) return failWith(found.error, FALSE);
    if (!found.node) return failWith(ERROR_FILE_NOT_FOUND, FALSE);
    if (isOpen(*found.node)) return failWith(ERROR_SHARING_VIOLATION, FALSE);
    if (found.node->attributes & FILE_ATTRIBUTE_READONLY) {
        return failWith(ERROR_FILE_READ_ONLY_CODE, FALSE);
    }
    found.node->attributes &= ~FILE_ATTRIBUTE_ENCRYPTED;
    return TRUE;
}
