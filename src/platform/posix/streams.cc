// CreateFileW, and the named streams it opens for writing.
//
// A stream is kept as the attribute user.NAME of its file. The handle keeps the value written
// so far, and every WriteFile stores the whole value again: a value that the system refuses
// (past Linux's 64 KiB or the file system's own limit) fails at that WriteFile with its code,
// and CloseHandle has nothing left to lose.
#include "platform/posix/streams.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "platform/faults.h"
#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/text.h"

namespace posix {
namespace {

constexpr const char DATA_SUFFIX[] = ":$DATA";
constexpr size_t DATA_SUFFIX_LENGTH = sizeof DATA_SUFFIX - 1;
constexpr const char USER_PREFIX[] = "user.";
constexpr size_t ATTRIBUTE_NAME_MAX = 255;  // XATTR_NAME_MAX

bool entryExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

HANDLE invalidWith(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// Creates F empty for a stream of a file that does not exist yet, as Windows does.
bool createEmptyFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return true;  // it appeared meanwhile: use it
        failWithErrnoForPath(path.c_str());
        return false;
    }
    close(fd);
    return true;
}

// Sets the attribute without following a final link (Linux refuses user.* on links, so a
// stream is never written through one).
int storeValue(const Handle& h, const std::string& value, int flags) {
    return lsetxattr(h.path.c_str(), h.attributeName.c_str(), value.data(), value.size(), flags);
}

// Reads the current value of an existing stream into `*value`.
bool loadValue(const Handle& h, std::string* value) {
    for (;;) {
        ssize_t size = lgetxattr(h.path.c_str(), h.attributeName.c_str(), nullptr, 0);
        if (size < 0) return failWithErrno();
        value->resize(static_cast<size_t>(size));
        ssize_t got =
            lgetxattr(h.path.c_str(), h.attributeName.c_str(), &(*value)[0], value->size());
        if (got >= 0) {
            value->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return failWithErrno();  // ERANGE: it grew between the two calls
    }
}

bool nameFits(const StreamName& stream) {
    return stream.name.size() + sizeof USER_PREFIX - 1 <= ATTRIBUTE_NAME_MAX;
}

Handle* newStreamHandle(const StreamName& stream) {
    Handle* h = new Handle;
    h->kind = HandleKind::Stream;
    h->path = stream.file;
    h->attributeName = USER_PREFIX + stream.name;
    h->canWrite = true;
    return h;
}

// Opens the stream `stream.name` of the existing entry `stream.file`.
HANDLE openStream(const StreamName& stream, DWORD disposition) {
    if (!nameFits(stream)) return invalidWith(ERROR_FILENAME_EXCED_RANGE);
    Handle* h = newStreamHandle(stream);
    bool ready = false;
    switch (disposition) {
    case CREATE_ALWAYS:
        ready = storeValue(*h, h->value, 0) == 0 || failWithErrno();
        break;
    case CREATE_NEW:
        ready = storeValue(*h, h->value, XATTR_CREATE) == 0 || failWithErrno();
        break;
    case OPEN_EXISTING:
        // Writes start at offset 0 and replace what they cover; the rest is kept.
        ready = loadValue(*h, &h->kept);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    }
    if (!ready) {
        delete h;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// True when the last component ends in ":$DATA", in any letter case.
bool hasDataSuffix(const std::string& component) {
    return component.size() > DATA_SUFFIX_LENGTH &&
           strcasecmp(component.c_str() + component.size() - DATA_SUFFIX_LENGTH, DATA_SUFFIX) == 0;
}

// The ways the last component "F:NAME:$DATA" of a path can be split: at every colon that leaves
// a non-empty F before it and a non-empty NAME after it.
struct StreamSplits {
    std::string directory;       // the path up to and including its last '/'
    std::string fileAndName;     // the last component without ":$DATA"
    std::vector<size_t> colons;  // the colons of fileAndName, the longest F first

    StreamName at(size_t i) const {
        return {directory + fileAndName.substr(0, colons[i]), fileAndName.substr(colons[i] + 1)};
    }
};

// False when the last component of `path` has no "F:NAME:$DATA" form.
bool findSplits(const std::string& path, StreamSplits* splits) {
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (!hasDataSuffix(path.substr(start))) return false;
    splits->directory = path.substr(0, start);
    splits->fileAndName = path.substr(start, path.size() - start - DATA_SUFFIX_LENGTH);
    const std::string& fileAndName = splits->fileAndName;
    for (size_t i = fileAndName.size() >= 2 ? fileAndName.size() - 2 : 0; i >= 1; --i) {
        if (fileAndName[i] == ':') splits->colons.push_back(i);
    }
    return !splits->colons.empty();
}

enum class Created { Opened, Missing, Failed };

// CREATE_ALWAYS or CREATE_NEW on one split: stores the empty value at once. A store that fails
// on a name that does not exist is Missing (the next split is tried); on one that exists it is
// that stream's failure, as though the file had been looked up first.
Created createOnSplit(const StreamName& stream, DWORD disposition, HANDLE* opened) {
    if (!nameFits(stream)) {
        if (!entryExists(stream.file)) return Created::Missing;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return Created::Failed;
    }
    Handle* h = newStreamHandle(stream);
    if (storeValue(*h, h->value, disposition == CREATE_NEW ? XATTR_CREATE : 0) == 0) {
        *opened = h;
        return Created::Opened;
    }
    int saved = errno;
    delete h;
    if (!entryExists(stream.file)) return Created::Missing;
    failWithErrno(saved);
    return Created::Failed;
}

// CREATE_ALWAYS and CREATE_NEW of a stream. The first split whose file exists takes the stream,
// as splitStreamPath decides; its store of the empty value is also the test that the file
// exists, so the usual case (the longest F exists) costs that one call.
HANDLE createStream(const StreamSplits& splits, DWORD disposition) {
    for (size_t i = 0; i < splits.colons.size(); ++i) {
        HANDLE opened = INVALID_HANDLE_VALUE;
        switch (createOnSplit(splits.at(i), disposition, &opened)) {
        case Created::Opened:
            return opened;
        case Created::Failed:
            return INVALID_HANDLE_VALUE;
        case Created::Missing:
            break;
        }
    }
    if (splits.colons.size() > 1) return invalidWith(ERROR_INVALID_NAME);
    StreamName stream = splits.at(0);
    if (!createEmptyFile(stream.file)) return INVALID_HANDLE_VALUE;
    return openStream(stream, disposition);
}

HANDLE openStreamPath(const std::string& bytes, DWORD access, DWORD disposition, DWORD flags) {
    StreamSplits splits;
    if (!(access & GENERIC_WRITE) || !findSplits(bytes, &splits)) {
        return openFile(bytes.c_str(), access, disposition, flags);
    }
    if (disposition == CREATE_ALWAYS || disposition == CREATE_NEW) {
        return createStream(splits, disposition);
    }
    StreamName stream;
    switch (splitStreamPath(bytes, &stream)) {
    case StreamSplit::NotAStream:
        return openFile(bytes.c_str(), access, disposition, flags);
    case StreamSplit::Ambiguous:
        return invalidWith(ERROR_INVALID_NAME);
    case StreamSplit::New:
        if (disposition == OPEN_EXISTING) {
            return invalidWith(win32ErrorForPath(ENOENT, stream.file.c_str()));
        }
        if (!createEmptyFile(stream.file)) return INVALID_HANDLE_VALUE;
        return openStream(stream, disposition);
    case StreamSplit::Existing:
        return openStream(stream, disposition);
    }
    return invalidWith(ERROR_INVALID_PARAMETER);
}

}  // namespace

StreamSplit splitStreamPath(const std::string& path, StreamName* stream) {
    StreamSplits splits;
    if (!findSplits(path, &splits)) return StreamSplit::NotAStream;
    for (size_t i = 0; i < splits.colons.size(); ++i) {
        StreamName candidate = splits.at(i);
        if (entryExists(candidate.file)) {
            *stream = candidate;
            return StreamSplit::Existing;
        }
    }
    if (splits.colons.size() > 1) return StreamSplit::Ambiguous;
    *stream = splits.at(0);
    return StreamSplit::New;
}

BOOL appendToStream(Handle* h, const void* buffer, DWORD count, LPDWORD bytesWritten) {
    DWORD injected = ERROR_SUCCESS;
    DWORD accepted = faults::writeLimit(h->path.c_str(), count, &injected);
    if (accepted > count) accepted = count;
    size_t before = h->value.size();
    h->value.append(static_cast<const char*>(buffer), accepted);
    int stored;
    if (h->kept.size() > h->value.size()) {
        // An existing stream opened with OPEN_EXISTING keeps its bytes past what was written.
        std::string whole = h->value;
        whole.append(h->kept, whole.size(), std::string::npos);
        stored = storeValue(*h, whole, 0);
    } else {
        stored = storeValue(*h, h->value, 0);
    }
    if (stored != 0) {
        int saved = errno;
        h->value.resize(before);  // the failed write leaves the value as it was
        return failWith(win32WriteErrorFromErrno(saved));
    }
    if (bytesWritten) *bytesWritten = accepted;
    if (injected != ERROR_SUCCESS) return failWith(injected);
    return TRUE;
}

}  // namespace posix

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    if (path == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string bytes = posix::bytesFromWide(path);
    if (posix::injectedFailure("CreateFileW", bytes.c_str())) return INVALID_HANDLE_VALUE;
    return posix::openStreamPath(bytes, access, disposition, flagsAndAttributes);
}
