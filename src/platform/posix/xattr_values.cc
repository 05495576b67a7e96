// The size-then-read dance of the l*xattr calls, with a retry when the value or the list grows
// between the two calls.
#include "platform/posix/xattr_values.h"

#include <errno.h>
#include <sys/xattr.h>

namespace posix {
namespace {

// A value that keeps changing size between the query and the read is given up after this many
// tries rather than looping forever.
constexpr int MAX_TRIES = 8;

bool meansAbsent(int error) {
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

AttributeRead readAttributeValue(const std::string& path, const char* name, std::string* value,
                                 int* error) {
    for (int attempt = 0; attempt < MAX_TRIES; ++attempt) {
        ssize_t size = lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) break;
        value->assign(static_cast<size_t>(size), '\0');
        if (size == 0) return AttributeRead::Present;
        ssize_t got = lgetxattr(path.c_str(), name, &(*value)[0], static_cast<size_t>(size));
        if (got >= 0) {
            value->resize(static_cast<size_t>(got));
            return AttributeRead::Present;
        }
        if (errno != ERANGE) break;  // ERANGE: it grew since the query; ask again
    }
    *error = errno;
    value->clear();
    return meansAbsent(*error) ? AttributeRead::Absent : AttributeRead::Failed;
}

bool listAttributeNames(const std::string& path, std::vector<std::string>* names, int* error) {
    names->clear();
    std::string list;
    for (int attempt = 0; attempt < MAX_TRIES; ++attempt) {
        ssize_t size = llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) break;
        list.assign(static_cast<size_t>(size), '\0');
        ssize_t got = size == 0 ? 0 : llistxattr(path.c_str(), &list[0], list.size());
        if (got < 0) {
            if (errno == ERANGE) continue;
            break;
        }
        list.resize(static_cast<size_t>(got));
        for (size_t start = 0; start < list.size();) {
            size_t end = list.find('\0', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) names->push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return true;
    }
    *error = errno;
    if (meansAbsent(*error)) return true;  // no attributes on this file system
    return false;
}

}  // namespace posix
