// Most values and name lists are small, so each is first asked for with a buffer of
// FIRST_TRY_BYTES; only one that does not fit takes the size-then-read dance, asked again when it
// grows between the two calls.
#include "platform/linux/attribute_values.h"

#include <errno.h>
#include <sys/xattr.h>

#include "platform/linux/status.h"

namespace platform {
namespace linuxfs {
namespace {

// The kernel allocates (and clears) as much as is offered at every call: a page holds every
// name list and value that is not unusually large.
constexpr size_t FIRST_TRY_BYTES = 4096;
// A value that keeps changing size between the query and the read is given up after this many
// tries rather than looping forever.
constexpr int MAX_TRIES = 8;

ssize_t getValue(const AttributeOwner& o, const char* name, void* buffer, size_t size) {
    if (o.fd >= 0) return fgetxattr(o.fd, name, buffer, size);
    return lgetxattr(o.path, name, buffer, size);
}

ssize_t getList(const AttributeOwner& o, char* buffer, size_t size) {
    if (o.fd >= 0) return flistxattr(o.fd, buffer, size);
    return llistxattr(o.path, buffer, size);
}

// The whole of what `get(buffer, size)` hands over, in `*out`; -1 with errno on failure.
template <typename Get>
ssize_t readWhole(Get get, std::string* out) {
    char first[FIRST_TRY_BYTES];
    ssize_t got = get(first, sizeof first);
    if (got >= 0) {
        out->assign(first, static_cast<size_t>(got));
        return got;
    }
    for (int attempt = 0; errno == ERANGE && attempt < MAX_TRIES; ++attempt) {
        ssize_t size = get(nullptr, 0);
        if (size < 0) return -1;
        out->assign(static_cast<size_t>(size), '\0');
        if (size == 0) return 0;
        got = get(&(*out)[0], static_cast<size_t>(size));
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return got;
        }
    }
    return -1;
}

}  // namespace

bool isNamedStreamAttribute(std::string_view attributeName) {
    return attributeName.size() > USER_PREFIX_LENGTH &&
           attributeName.compare(0, USER_PREFIX_LENGTH, USER_PREFIX) == 0;
}

AttributeRead readAttributeValue(const AttributeOwner& owner, const char* name, std::string* value,
                                 int* error) {
    auto get = [&](void* buffer, size_t size) { return getValue(owner, name, buffer, size); };
    if (readWhole(get, value) >= 0) return AttributeRead::Present;
    *error = errno;
    value->clear();
    return meansNoSuchAttribute(*error) ? AttributeRead::Absent : AttributeRead::Failed;
}

bool readAttributeNameList(const AttributeOwner& owner, std::string* list, int* error) {
    auto get = [&](void* buffer, size_t size) {
        return getList(owner, static_cast<char*>(buffer), size);
    };
    if (readWhole(get, list) >= 0) return true;
    *error = errno;
    list->clear();
    return meansNoSuchAttribute(*error);  // no attributes on this file system: none to list
}

bool nextAttributeName(const std::string& list, size_t* offset, std::string_view* name) {
    while (*offset < list.size()) {
        size_t start = *offset;
        size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        *offset = end + 1;
        if (end > start) {
            *name = std::string_view(list.data() + start, end - start);
            return true;
        }
    }
    return false;
}

}  // namespace linuxfs
}  // namespace platform
