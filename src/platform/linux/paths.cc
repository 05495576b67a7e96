#include "platform/linux/paths.h"

#include <string.h>

namespace platform {
namespace linuxfs {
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
    const char* from = path;
    size_t length;
    if (slash == 0) {
        from = ".";
        length = 1;
    } else {
        length = slash == 1 ? 1 : slash - 1;  // without the separator, but "/" stays
    }
    if (length + 1 > capacity) return false;
    memcpy(out, from, length);
    out[length] = '\0';
    return true;
}

std::string directoryPartOf(const char* path) {
    char directory[PATH_BYTES];
    if (!directoryPartInto(path, directory, sizeof directory)) return ".";
    return directory;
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

std::string joinPath(std::string_view directory, std::string_view name) {
    std::string joined;
    joinPathInto(directory, name, &joined);
    return joined;
}

void joinPathInto(std::string_view directory, std::string_view name, std::string* out) {
    out->assign(directory);
    if (out->empty() || out->back() != '/') out->push_back('/');
    out->append(name);
}

std::string_view baseNameOf(const char* path) {
    if (path == nullptr) return std::string_view();
    size_t end = trimmedLength(path, strlen(path));
    if (end == 1 && path[0] == '/') return std::string_view();
    size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    return std::string_view(path + start, end - start);
}

}  // namespace linuxfs
}  // namespace platform
