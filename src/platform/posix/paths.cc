/*
 * Cuts POSIX paths into directory and last component, and joins them again, by looking at '/'
 * bytes alone, without asking the file system. The directory and base name functions first drop
 * trailing slashes through one shared helper, so they agree on where a path ends; splitAtLastSlash
 * does not trim. No state is kept between calls.
 */
#include "platform/posix/paths.h"

#include <string.h>

#include "platform/win32.h"

namespace posix {
namespace {

// The length of `path` without its trailing '/' (a lone "/" stays).
size_t trimmedLength(const char* path, size_t length) {
    while (length > 1 && path[length - 1] == '/') --length;
    return length;
}

}  // namespace

bool directoryPartInto(const char* path, char* out, size_t capacity) {
    size_t end = trimmedLength(path, strlen(path));
    size_t slash = end;
    while (slash > 0 && path[slash - 1] != '/') --slash;
    size_t length;
    const char* from = path;
    if (slash == 0) {
        from = ".";
        length = 1;
    } else {
        // For "a/b/", end is 3 and slash is 2, so one byte, "a", is copied.
        length = slash == 1 ? 1 : slash - 1;  // without the separator, but "/" stays
    }
    // The extra byte is for the NUL; on false, `out` is left untouched.
    if (length + 1 > capacity) return false;
    memcpy(out, from, length);
    out[length] = '\0';
    return true;
}

std::string directoryPartOf(const std::string& path) {
    size_t end = trimmedLength(path.c_str(), path.size());
    // Searching from the last kept character skips trailing slashes; an empty path must not
    // compute end - 1, which would wrap.
    size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    if (slash == std::string::npos || end == 0) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& directory, const std::string& name) {
    // An empty directory gets the '/' too, making the result absolute.
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

const char* baseNameIn(const char* path, std::string* copy) {
    if (path == nullptr) return "";
    size_t end = strlen(path);
    size_t trimmed = trimmedLength(path, end);
    if (trimmed == 1 && path[0] == '/') return "";
    // Every entry open of a path it has not examined asks this: one libc scan, not a loop.
    const char* slash = static_cast<const char*>(memrchr(path, '/', trimmed));
    size_t start = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    // Only an untrimmed path has its NUL right after the name; "a/b//" needs "b" copied, valid
    // while `*copy` is unchanged.
    if (trimmed == end) return path + start;
    copy->assign(path + start, trimmed - start);
    return copy->c_str();
}

void splitAtLastSlash(std::string_view path, std::string_view* directory, std::string_view* name) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        *directory = ".";
        *name = path;
        return;
    }
    *directory = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    *name = path.substr(slash + 1);
}

}  // namespace posix
