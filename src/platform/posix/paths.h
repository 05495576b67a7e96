// The path pieces the layer takes apart and puts together: one way each, for every call.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

namespace posix {

// The directory part of `path` into `out` (trailing '/' of `path` ignored): "." when it has
// none, "/" for an entry right under the root. False when it does not fit `capacity`.
// Async-signal-safe: no allocation.
bool directoryPartInto(const char* path, char* out, size_t capacity);
std::string directoryPartOf(const std::string& path);

// `path` cut at its last '/': the directory part ("." when there is none, "/" for a name right
// under the root) and what follows it, as a listing's pattern is read (a trailing '/' leaves an
// empty name). Views into `path`.
void splitAtLastSlash(std::string_view path, std::string_view* directory, std::string_view* name);

// `directory` + "/" + `name`, without doubling a '/' the directory already ends in.
std::string joinPath(const std::string& directory, const std::string& name);

// The last component of `path` (trailing '/' ignored; "" for "/" or an empty path), as a
// NUL-terminated string: a pointer into `path` itself, or into `*copy` when trailing slashes had
// to be cut off.
const char* baseNameIn(const char* path, std::string* copy);

}  // namespace posix
