// The path pieces the backend takes apart and puts together, one way each.
#pragma once

#include <limits.h>
#include <stddef.h>

#include <string>
#include <string_view>

namespace platform {
namespace linuxfs {

// The most bytes a path takes here, its NUL included (the program's MAX_PATH on Linux).
constexpr size_t PATH_BYTES = PATH_MAX;

// The directory part of `path` into `out` (trailing '/' of `path` ignored): "." when it has
// none, "/" for an entry right under the root. False when it does not fit `capacity`.
// Async-signal-safe: no allocation.
bool directoryPartInto(const char* path, char* out, size_t capacity);
std::string directoryPartOf(const char* path);

// `path` cut at its last '/': the directory part ("." when there is none, "/" for a name right
// under the root) and what follows it, as a search's pattern is read (a trailing '/' leaves an
// empty name). Views into `path`.
void splitAtLastSlash(std::string_view path, std::string_view* directory, std::string_view* name);

// `directory` + "/" + `name`, without doubling a '/' the directory already ends in.
std::string joinPath(std::string_view directory, std::string_view name);
// The same into `*out`, whose room is reused.
void joinPathInto(std::string_view directory, std::string_view name, std::string* out);

// The last component of `path` (trailing '/' ignored; "" for "/" or an empty path).
std::string_view baseNameOf(const char* path);

}  // namespace linuxfs
}  // namespace platform
