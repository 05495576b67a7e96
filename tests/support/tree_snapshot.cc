/*
 * Turns a directory tree into text, one line per entry, and compares two such texts. Walk goes
 * depth first in sorted order and collects the lines: describe() writes an entry and calls
 * describeChildren() for a directory, which calls describe() for each name. Names and values are
 * escaped so that an entry can never break its line. What cannot be read becomes a marker in the
 * text, so a snapshot is completed even when entries vanish or are locked.
 */
#ifndef _WIN32

#include "support/tree_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace test {
namespace {

// Bytes as printable text: hex for anything a line could not hold as it is.
std::string printable(const std::string& bytes) {
    // Spaces are escaped because they separate the fields of a line, and the backslash because it
    // starts an escape: "a b" becomes a\x20b.
    std::string text;
    for (unsigned char c : bytes) {
        if (c > 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}

uint64_t digest(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    // Each byte is mixed in before the multiplication, so the order of the bytes counts. The
    // product wraps at 64 bits, which is well defined for an unsigned type.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string readRegularFile(const std::string& path) {
    std::string bytes;
    // The entry may have changed since lstat: a link in its place is refused, and a FIFO does not
    // block the walk.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "<unreadable>";
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

std::string contentsOf(const std::string& path) {
    std::string bytes = readRegularFile(path);
    // Short contents stay readable in a difference; from 65 bytes on only the hash is shown, while
    // the line's size field gives the length.
    if (bytes.size() <= 64) return "data=" + printable(bytes);
    std::ostringstream text;
    text << "data#" << std::hex << digest(bytes);
    return text.str();
}

std::string attributesOf(const std::string& path) {
    // The first call only asks for the length. No attributes and a failed call, as on a file
    // system without them, both give an empty text.
    ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return "";
    std::string names(static_cast<size_t>(size), '\0');
    size = llistxattr(path.c_str(), &names[0], names.size());
    if (size < 0) return " xattrs=<unlistable>";
    // The list may have shrunk between the two calls; if it has grown past the buffer, the second
    // call fails and is reported above.
    names.resize(static_cast<size_t>(size));
    std::set<std::string> sorted;
    // The names come one after another, each ended by a zero byte: "user.a", 0, "user.b", 0 is cut
    // at 0 to 6 and 7 to 13, and the loop stops at 14. The set puts them in a fixed order.
    for (size_t start = 0; start < names.size();) {
        size_t end = names.find('\0', start);
        if (end == std::string::npos) end = names.size();
        sorted.insert(names.substr(start, end - start));
        start = end + 1;
    }
    std::string text;
    for (const std::string& name : sorted) {
        ssize_t length = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length > 0) length = lgetxattr(path.c_str(), name.c_str(), &value[0], value.size());
        // An attribute that vanished or cannot be read is left with an empty value, but its name
        // is still listed.
        value.resize(length > 0 ? static_cast<size_t>(length) : 0);
        text += " xattr[" + printable(name) + "]=";
        text += value.size() <= 64 ? printable(value) : "#" + std::to_string(digest(value));
    }
    return text;
}

const char* typeName(mode_t mode) {
    if (S_ISDIR(mode)) return "dir";
    if (S_ISREG(mode)) return "file";
    if (S_ISLNK(mode)) return "link";
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISCHR(mode)) return "chardev";
    if (S_ISBLK(mode)) return "blockdev";
    return "other";
}

// The state of one snapshot: `opaque` holds paths relative to `root`, and `lines` grows in the
// order of the walk, a directory before its contents.
struct Walk {
    std::string root;
    std::set<std::string> opaque;
    std::vector<std::string> lines;

    void describe(const std::string& relative) {
        std::string path = relative == "." ? root : root + "/" + relative;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            lines.push_back(printable(relative) + " <vanished>");
            return;
        }
        std::ostringstream line;
        line << printable(relative) << " " << typeName(info.st_mode);
        // The path must match exactly as the walk writes it, "a/b" without "./" or a final slash.
        // Returning here also skips the children, so changes inside an opaque directory do not
        // show.
        if (opaque.count(relative)) {
            lines.push_back(line.str() + " (opaque)");
            return;
        }
        // The change time reveals a write whose modification time was put back. The access time is
        // not recorded, so the reads made for a snapshot do not show up as a difference. Octal is
        // for the mode alone; the stream has to be switched back for the other numbers.
        line << " mode=" << std::oct << (info.st_mode & 07777) << std::dec
             << " size=" << info.st_size << " mtime=" << info.st_mtim.tv_sec << "."
             << info.st_mtim.tv_nsec << " ctime=" << info.st_ctim.tv_sec << "."
             << info.st_ctim.tv_nsec;
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) line << " rdev=" << info.st_rdev;
        if (S_ISLNK(info.st_mode)) {
            char target[8192];
            ssize_t length = readlink(path.c_str(), target, sizeof target);
            // readlink adds no terminating zero, so the length it returns sets the end; a failed
            // call gives an empty target.
            line << " target=" << printable(std::string(target, length > 0 ? length : 0));
        }
        if (S_ISREG(info.st_mode)) line << " " << contentsOf(path);
        line << attributesOf(path);
        lines.push_back(line.str());
        if (S_ISDIR(info.st_mode)) describeChildren(relative, path);
    }

    void describeChildren(const std::string& relative, const std::string& path) {
        DIR* directory = opendir(path.c_str());
        if (directory == nullptr) {
            // This comes as a second line, after the one describe() has already written for the
            // directory itself.
            lines.push_back(printable(relative) + " <unlistable>");
            return;
        }
        std::vector<std::string> names;
        while (struct dirent* entry = readdir(directory)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        // Closed before the recursion, so that a deep tree holds only one directory open at a
        // time.
        closedir(directory);
        // readdir promises no order; without sorting, two snapshots of an unchanged tree could
        // differ.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // Children of the root are named without "./", the form that `opaque` is compared
            // with.
            describe(relative == "." ? name : relative + "/" + name);
        }
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::string snapshotTree(const std::string& root, const std::vector<std::string>& opaque) {
    Walk walk;
    walk.root = root;
    walk.opaque.insert(opaque.begin(), opaque.end());
    walk.describe(".");
    std::string text;
    for (const std::string& line : walk.lines) text += line + "\n";
    return text;
}

std::string snapshotDifference(const std::string& before, const std::string& after) {
    std::vector<std::string> old = linesOf(before), now = linesOf(after);
    std::set<std::string> oldSet(old.begin(), old.end()), nowSet(now.begin(), now.end());
    std::string text;
    // Lines are looked up whole, so a changed entry appears twice: its old line with "- ", and its
    // new one with "+ " after all the old ones. Equal snapshots give an empty text.
    for (const std::string& line : old) {
        if (!nowSet.count(line)) text += "- " + line + "\n";
    }
    for (const std::string& line : now) {
        if (!oldSet.count(line)) text += "+ " + line + "\n";
    }
    return text;
}

std::string attributesText(const std::string& path) { return attributesOf(path); }

std::string existingPaths(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        struct stat info;
        // A dangling link counts as existing, because lstat does not follow it.
        if (lstat(path.c_str(), &info) == 0) text += path + "\n";
    }
    return text;
}

}  // namespace test

#endif
