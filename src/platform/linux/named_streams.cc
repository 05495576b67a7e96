#include "platform/linux/named_streams.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/linux/access_check.h"
#include "platform/linux/attribute_values.h"
#include "platform/linux/entry_facts.h"
#include "platform/linux/status.h"
#include "platform/linux/wide_names.h"

namespace platform {
namespace linuxfs {
namespace {

// A name no program sets: only whether the look-up is refused matters.
constexpr const char VOLUME_PROBE_ATTRIBUTE[] = "user.qelvor.volume-probe";

// The attribute of the stream `name`, or the failure of a name that is none.
// The attribute of the stream `name` of `path`: a missing path first, then a name that is no
// stream's.
Status attributeOf(const char* path, const char16_t* name, int32_t units, std::string* attribute,
                   StreamNameForm* form) {
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    *form = attributeOfStreamName(name, units, attribute);
    if (*form == StreamNameForm::Invalid) return failure(Failure::Other, EINVAL);
    return Status::success();
}

// A stream name too long for an attribute: the file's absence comes first, as the open of
// "F:NAME:$DATA" looked for F before it looked at NAME.
Status nameTooLong(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return statusForPath(errno, path);
    return failure(Failure::Other, ENAMETOOLONG);
}

class AttributeReading final : public StreamReading {
public:
    explicit AttributeReading(std::string&& value) : value_(std::move(value)) {}
    Status read(uint8_t* buffer, uint32_t wanted, uint32_t* got) override {
        size_t n = std::min<size_t>(wanted, value_.size() - offset_);
        memcpy(buffer, value_.data() + offset_, n);
        offset_ += n;
        *got = static_cast<uint32_t>(n);
        return Status::success();
    }

private:
    std::string value_;
    size_t offset_ = 0;
};

class AttributeWriting final : public StreamWriting {
public:
    AttributeWriting(const char* path, std::string&& attribute)
        : path_(path), attribute_(std::move(attribute)) {}

    // The bytes are kept; past the 64 KiB a value may hold, nothing of them is, and the writing
    // has failed for good.
    Status write(const uint8_t* bytes, uint32_t count, uint32_t* written) override {
        *written = 0;
        if (!failed_.ok()) return failed_;
        if (value_.size() + count > ATTRIBUTE_VALUE_MAX) {
            failed_ = failure(Failure::Other, E2BIG);
            return failed_;
        }
        value_.append(reinterpret_cast<const char*>(bytes), count);
        *written = count;
        return Status::success();
    }

    Status commit() override {
        if (!failed_.ok()) return failed_;
        if (lsetxattr(path_.c_str(), attribute_.c_str(), value_.data(), value_.size(), 0) != 0) {
            failed_ = statusOfErrno(errno);
            return failed_;
        }
        return Status::success();
    }

private:
    std::string path_;
    std::string attribute_;
    std::string value_;
    Status failed_;
};

}  // namespace

// The main data of a file is no named stream: only user.* attributes are listed. A link has
// none (Linux keeps no user.* attributes on a link).
Status listStreamsOf(const char* path, const EntryFacts* known, FileSystem::StreamNameSink take,
                     void* context) {
    if (path == nullptr || path[0] == '\0') return failure(Failure::PathNotFound, ENOENT);
    Examined examined;
    int error = 0;
    bool given = known != nullptr && examinedOf(*known, &examined);
    if (!given && !examinePath(path, &examined, &error)) return statusForPath(error, path);
    if (examined.isLink()) return Status::success();
    std::string list;
    if (!readAttributeNameList(AttributeOwner{path, -1}, &list, &error)) {
        return statusOfErrno(error);
    }
    size_t offset = 0;
    std::string_view attribute;
    while (nextAttributeName(list, &offset, &attribute)) {
        if (attribute.compare(0, USER_PREFIX_LENGTH, USER_PREFIX) != 0) continue;
        std::u16string name = streamNameOfAttribute(attribute.substr(USER_PREFIX_LENGTH));
        take(context, reinterpret_cast<const char16_t*>(name.data()),
             static_cast<int32_t>(name.size()));
    }
    return Status::success();
}

Status openStreamReading(const char* path, const char16_t* name, int32_t units,
                         std::unique_ptr<StreamReading>* out) {
    out->reset();
    std::string attribute;
    StreamNameForm form;
    Status named = attributeOf(path, name, units, &attribute, &form);
    if (!named.ok()) return named;
    if (form == StreamNameForm::TooLong) return nameTooLong(path);
    std::string value;
    int error = 0;
    switch (readAttributeValue(AttributeOwner{path, -1}, attribute.c_str(), &value, &error)) {
    case AttributeRead::Present:
        out->reset(new AttributeReading(std::move(value)));
        return Status::success();
    case AttributeRead::Absent:
        return failure(Failure::FileNotFound, error);
    case AttributeRead::Failed:
        break;
    }
    return statusForPath(error, path);
}

// Nothing is set before the commit, so the open never creates a stream (`*created` stays false)
// and a writing given up leaves nothing behind.
Status openStreamWriting(const char* path, const char16_t* name, int32_t units,
                         const EntryFacts& file, bool* created,
                         std::unique_ptr<StreamWriting>* out) {
    out->reset();
    *created = false;
    std::string attribute;
    StreamNameForm form;
    Status named = attributeOf(path, name, units, &attribute, &form);
    if (!named.ok()) return named;
    // A stream open never creates its file.
    Examined examined;
    int error = 0;
    if (!examinedOf(file, &examined) && !examinePath(path, &examined, &error)) {
        return statusForPath(error, path);
    }
    if (form == StreamNameForm::TooLong) return failure(Failure::Other, ENAMETOOLONG);
    // Linux keeps no user.* attributes on a link: its streams could only be its target's.
    if (examined.isLink()) return failure(Failure::Other, EACCES);
    // A stream of a file the process may not write is refused at its open, as on Windows, not
    // only when its value is set.
    if (!mayAccess(path, examined, W_OK)) return failure(Failure::Other, EACCES);
    out->reset(new AttributeWriting(path, std::move(attribute)));
    return Status::success();
}

Status removeStreamOf(const char* path, const char16_t* name, int32_t units) {
    std::string attribute;
    StreamNameForm form;
    Status named = attributeOf(path, name, units, &attribute, &form);
    if (!named.ok()) return named;
    if (lremovexattr(path, attribute.c_str()) == 0) return Status::success();
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return statusForPath(ENOENT, path);
    return statusForAttribute(error);
}

// A directory that cannot be examined, or that this process may not read, leaves the question
// open: each stream's open then tells.
VolumeStreams volumeStreamsOf(const char* directory) {
    if (directory == nullptr) return VolumeStreams::Kept;
    Examined examined;
    int error = 0;
    if (!examinePath(directory, &examined, &error)) return VolumeStreams::Kept;
    bool readable = examined.isRegular() || examined.isDirectory();
    if (readable && !mayAccess(directory, examined, R_OK)) return VolumeStreams::Kept;
    bool refused = lgetxattr(directory, VOLUME_PROBE_ATTRIBUTE, nullptr, 0) < 0 &&
                   (errno == ENOTSUP || errno == EOPNOTSUPP);
    return refused ? VolumeStreams::None : VolumeStreams::Kept;
}

}  // namespace linuxfs
}  // namespace platform
