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

// Opens the stream `stream.name` of the existing entry `stream.file`.
HANDLE openStream(const StreamName& stream, DWORD disposition) {
    if (stream.name.size() + sizeof USER_PREFIX - 1 > ATTRIBUTE_NAME_MAX) {
        return invalidWith(ERROR_FILENAME_EXCED_RANGE);
    }
    Handle* h = new Handle;
    h->kind = HandleKind::Stream;
    h->path = stream.file;
    h->attributeName = USER_PREFIX + stream.name;
    h->canWrite = true;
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

HANDLE openStreamPath(const std::string& bytes, DWORD access, DWORD disposition, DWORD flags) {
    StreamName stream;
    switch ((access & GENERIC_WRITE) ? splitStreamPath(bytes, &stream) : StreamSplit::NotAStream) {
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
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string component = path.substr(start);
    if (!hasDataSuffix(component)) return StreamSplit::NotAStream;
    std::string fileAndName = component.substr(0, component.size() - DATA_SUFFIX_LENGTH);
    // Every colon that leaves a non-empty F before it and a non-empty NAME after it.
    std::vector<size_t> splits;
    for (size_t i = 1; i + 1 < fileAndName.size(); ++i) {
        if (fileAndName[i] == ':') splits.push_back(i);
    }
    if (splits.empty()) return StreamSplit::NotAStream;
    std::string directory = path.substr(0, start);
    for (auto it = splits.rbegin(); it != splits.rend(); ++it) {
        std::string file = directory + fileAndName.substr(0, *it);
        if (entryExists(file)) {
            stream->file = file;
            stream->name = fileAndName.substr(*it + 1);
            return StreamSplit::Existing;
        }
    }
    if (splits.size() > 1) return StreamSplit::Ambiguous;
    stream->file = directory + fileAndName.substr(0, splits[0]);
    stream->name = fileAndName.substr(splits[0] + 1);
    return StreamSplit::New;
}

BOOL appendToStream(Handle* h, const void* buffer, DWORD count, LPDWORD bytesWritten) {
    DWORD injected = ERROR_SUCCESS;
    DWORD accepted = faults::writeLimit(h->path.c_str(), count, &injected);
    if (accepted > count) accepted = count;
    std::string value = h->value;
    value.append(static_cast<const char*>(buffer), accepted);
    // An existing stream opened with OPEN_EXISTING keeps its bytes past what was written.
    std::string stored = value;
    if (h->kept.size() > stored.size()) stored.append(h->kept, stored.size(), std::string::npos);
    if (storeValue(*h, stored, 0) != 0) return failWith(win32WriteErrorFromErrno(errno));
    h->value.swap(value);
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
    DWORD error = ERROR_SUCCESS;
    if (faults::shouldFail("CreateFileW", bytes.c_str(), &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return posix::openStreamPath(bytes, access, disposition, flagsAndAttributes);
}
