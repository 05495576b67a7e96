// Whole values and name lists of extended attributes. Most are small, so each is first asked for
// in one call with a buffer of FIRST_TRY_BYTES; only one that does not fit takes the
// size-then-read dance, with a retry when it grows between the two calls.
#include "platform/posix/xattr_values.h"

#include <errno.h>
#include <sys/xattr.h>

#include "platform/posix/errors.h"

namespace posix {
namespace {

// Room of the first try. The kernel allocates (and clears) as much as is offered at every call,
// so it stays modest: a page holds every name list and value that is not unusually large.
constexpr size_t FIRST_TRY_BYTES = 4096;

// A value that keeps changing size between the query and the read is given up after this many
// tries rather than looping forever.
constexpr int MAX_TRIES = 8;

ssize_t getValue(const std::string& path, const char* name, void* buffer, size_t size,
                 bool followLink) {
    return followLink ? getxattr(path.c_str(), name, buffer, size)
                      : lgetxattr(path.c_str(), name, buffer, size);
}

ssize_t getList(const std::string& path, char* buffer, size_t size, bool followLink) {
    return followLink ? listxattr(path.c_str(), buffer, size)
                      : llistxattr(path.c_str(), buffer, size);
}

// The size-then-read dance for a value larger than the first try; -1 with errno on failure.
ssize_t readLargeValue(const std::string& path, const char* name, std::string* value,
                       bool followLink) {
    for (int attempt = 0; attempt < MAX_TRIES; ++attempt) {
        ssize_t size = getValue(path, name, nullptr, 0, followLink);
        if (size < 0) return -1;
        value->assign(static_cast<size_t>(size), '\0');
        if (size == 0) return 0;
        ssize_t got = getValue(path, name, &(*value)[0], static_cast<size_t>(size), followLink);
        if (got >= 0) return got;
        if (errno != ERANGE) return -1;  // ERANGE: it grew since the query; ask again
    }
    return -1;
}

// The same for a name list; the list lands in `*list`.
ssize_t readLargeList(const std::string& path, std::string* list, bool followLink) {
    for (int attempt = 0; attempt < MAX_TRIES; ++attempt) {
        ssize_t size = getList(path, nullptr, 0, followLink);
        if (size < 0) return -1;
        list->assign(static_cast<size_t>(size), '\0');
        if (size == 0) return 0;
        ssize_t got = getList(path, &(*list)[0], list->size(), followLink);
        if (got >= 0) return got;
        if (errno != ERANGE) return -1;
    }
    return -1;
}

// Appends the non-empty names of a NUL-separated list.
void splitNames(const char* list, size_t size, std::vector<std::string>* names) {
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && list[end] != '\0') ++end;
        if (end > start) names->emplace_back(list + start, end - start);
        start = end + 1;
    }
}

}  // namespace

AttributeRead readAttributeValue(const std::string& path, const char* name, std::string* value,
                                 int* error, bool followLink) {
    char first[FIRST_TRY_BYTES];
    ssize_t got = getValue(path, name, first, sizeof first, followLink);
    if (got >= 0) {
        value->assign(first, static_cast<size_t>(got));
        return AttributeRead::Present;
    }
    if (errno == ERANGE) got = readLargeValue(path, name, value, followLink);
    if (got >= 0) {
        value->resize(static_cast<size_t>(got));
        return AttributeRead::Present;
    }
    *error = errno;
    value->clear();
    return meansNoSuchAttribute(*error) ? AttributeRead::Absent : AttributeRead::Failed;
}

bool listAttributeNames(const std::string& path, std::vector<std::string>* names, int* error,
                        bool followLink) {
    names->clear();
    char first[FIRST_TRY_BYTES];
    ssize_t got = getList(path, first, sizeof first, followLink);
    if (got >= 0) {
        splitNames(first, static_cast<size_t>(got), names);
        return true;
    }
    std::string list;
    if (errno == ERANGE) got = readLargeList(path, &list, followLink);
    if (got >= 0) {
        splitNames(list.data(), static_cast<size_t>(got), names);
        return true;
    }
    *error = errno;
    return meansNoSuchAttribute(*error);  // no attributes on this file system: none to list
}

}  // namespace posix
