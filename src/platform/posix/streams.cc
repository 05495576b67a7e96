// CreateFileW and DeleteFileW on "F:NAME:$DATA", and the stream handles they give.
//
// A stream is the attribute user.NAME of its file F. An open never creates F, and a stream
// opened for writing is set only when its handle closes, whole, with one lsetxattr: it holds its
// old value or the new one, never a mix, and a value the file system refuses is the close's
// failure. Paths whose last component has no stream form are plain files.
#include "platform/posix/streams.h"

#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/faults.h"
#include "platform/posix/access_check.h"
#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/text.h"
#include "platform/posix/thread_spare.h"
#include "platform/posix/xattr_values.h"

namespace posix {
namespace {

constexpr const char DATA_SUFFIX[] = ":$DATA";
constexpr size_t DATA_SUFFIX_LENGTH = sizeof DATA_SUFFIX - 1;
constexpr size_t ATTRIBUTE_NAME_MAX = 255;     // XATTR_NAME_MAX
constexpr size_t ATTRIBUTE_VALUE_MAX = 65536;  // XATTR_SIZE_MAX: the kernel takes no more

HANDLE invalidWith(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// The ways the last component "F:NAME:$DATA" of a path can be split: at every colon that leaves
// a non-empty F before it and a non-empty NAME after it, the longest F first. Positions into the
// path itself, so that looking at a split copies nothing but the F being tried.
struct StreamSplits {
    const std::string* path = nullptr;
    size_t componentStart = 0;  // where the last component begins
    size_t nameEnd = 0;         // where ":$DATA" begins
    size_t longestColon = 0;    // the colon of the longest F

    // The colon of the next split before `before` (start with nameEnd - 1), or 0 for none.
    size_t colonBefore(size_t before) const {
        for (size_t i = before; i > componentStart; --i) {
            if (i + 1 < nameEnd && (*path)[i] == ':') return i;
        }
        return 0;
    }
};

// The split a path's stream was found at: F is the path up to `colon`, NAME what lies between it
// and ":$DATA".
struct ResolvedSplit {
    size_t colon = 0;
    bool fileIsLink = false;
    struct stat st {};  // of the file F itself
};

std::string_view streamNameOf(const StreamSplits& splits, const ResolvedSplit& resolved) {
    return std::string_view(*splits.path)
        .substr(resolved.colon + 1, splits.nameEnd - resolved.colon - 1);
}

bool endsWithDataSuffix(const std::string& path) {
    return path.size() > DATA_SUFFIX_LENGTH &&
           strcasecmp(path.c_str() + path.size() - DATA_SUFFIX_LENGTH, DATA_SUFFIX) == 0;
}

// False when the last component of `path` has no "F:NAME:$DATA" form. The suffix is looked at
// first: it rules out every open of a plain file before any scan.
bool findSplits(const std::string& path, StreamSplits* splits) {
    if (!endsWithDataSuffix(path)) return false;  // ":$DATA" holds no '/': it ends the component
    const char* p = path.data();
    size_t nameEnd = path.size() - DATA_SUFFIX_LENGTH;
    const char* slash = static_cast<const char*>(memrchr(p, '/', nameEnd));
    size_t start = slash == nullptr ? 0 : static_cast<size_t>(slash - p) + 1;
    if (nameEnd < start + 2) return false;  // no room for a non-empty F and NAME
    // The longest F ends at the last colon between F's first byte and NAME's last.
    const char* colon = static_cast<const char*>(memrchr(p + start + 1, ':', nameEnd - start - 2));
    if (colon == nullptr) return false;
    splits->path = &path;
    splits->componentStart = start;
    splits->nameEnd = nameEnd;
    splits->longestColon = static_cast<size_t>(colon - p);
    return true;
}

// The split whose F is the longest that names an existing entry (file names may hold ':' here,
// "10:30.txt"), F itself left in `*file`. False with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND
// when the directory itself is missing) when no F exists: a stream open never creates its file.
bool resolveSplit(const StreamSplits& splits, std::string* file, ResolvedSplit* resolved) {
    const std::string& path = *splits.path;
    for (size_t colon = splits.longestColon; colon != 0; colon = splits.colonBefore(colon - 1)) {
        file->assign(path, 0, colon);
        if (!recallExistingEntry(file->c_str(), &resolved->st) &&
            lstat(file->c_str(), &resolved->st) != 0) {
            continue;
        }
        resolved->fileIsLink = S_ISLNK(resolved->st.st_mode);
        resolved->colon = colon;
        return true;
    }
    return failWith(win32ErrorForPath(ENOENT, path.substr(0, splits.longestColon).c_str()));
}

std::string attributeNameOf(std::string_view streamName) {
    return std::string(USER_PREFIX).append(streamName);
}

bool nameFits(std::string_view streamName) {
    return streamName.size() + USER_PREFIX_LENGTH <= ATTRIBUTE_NAME_MAX;
}

// The stream handle this thread closed last, kept with its strings' storage for its next open.
thread_local ThreadSpare<StreamHandle> spareStream;

void releaseStreamHandle(StreamHandle* h) {
    spareStream.release(h, [](StreamHandle* emptied) {
        emptied->canRead = emptied->canWrite = false;
        emptied->value.clear();
        dropLargeStorage(&emptied->value);
        emptied->written = emptied->readOffset = 0;
        emptied->setFlags = 0;
        emptied->failure = ERROR_SUCCESS;
    });
}

// A handle for the stream of the file already in `h->file`.
void nameStreamHandle(StreamHandle* h, std::string_view streamName, bool forWriting) {
    h->attributeName.assign(USER_PREFIX, USER_PREFIX_LENGTH).append(streamName);
    h->canRead = !forWriting;
    h->canWrite = forWriting;
}

// The current value of the stream into `h->value`. Absent when the attribute does not exist
// (the last error is then left alone); Failed with the last error set.
AttributeRead loadValue(StreamHandle* h) {
    int error = 0;
    AttributeRead read = readAttributeValue(h->file, h->attributeName.c_str(), &h->value, &error);
    if (read == AttributeRead::Failed) failWithErrno(error);
    return read;
}

// Prepares a stream handle for writing as `disposition` asks. Only the dispositions that depend
// on the old value (OPEN_EXISTING, OPEN_ALWAYS: writes replace what they cover and the rest
// stays, as on Windows; CREATE_NEW: it must not exist) read it. CREATE_ALWAYS costs nothing:
// nothing is created before the close, so whether the stream existed is not told either (the
// last error is ERROR_SUCCESS); a caller never has anything of a failed value to remove.
bool prepareWrite(StreamHandle* h, DWORD disposition) {
    SetLastError(ERROR_SUCCESS);
    if (disposition == CREATE_ALWAYS) return true;
    if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS && disposition != CREATE_NEW) {
        return failWith(ERROR_INVALID_PARAMETER);
    }
    AttributeRead read = loadValue(h);
    if (read == AttributeRead::Failed) return false;
    bool exists = read == AttributeRead::Present;
    if (disposition == CREATE_NEW) {
        if (exists) return failWith(ERROR_FILE_EXISTS);
        h->setFlags = XATTR_CREATE;
    } else if (disposition == OPEN_EXISTING && !exists) {
        return failWith(ERROR_FILE_NOT_FOUND);
    } else if (disposition == OPEN_ALWAYS && exists) {
        SetLastError(ERROR_ALREADY_EXISTS);  // OPEN_ALWAYS on an existing stream, as Windows says
    }
    return true;
}

bool prepareRead(StreamHandle* h, DWORD disposition) {
    if (disposition != OPEN_EXISTING) return failWith(ERROR_INVALID_PARAMETER);
    switch (loadValue(h)) {
    case AttributeRead::Present:
        return true;
    case AttributeRead::Absent:
        return failWith(ERROR_FILE_NOT_FOUND);
    case AttributeRead::Failed:
        break;
    }
    return false;
}

// F is resolved straight into the handle's own storage, kept from open to open.
HANDLE openStream(const StreamSplits& splits, bool forWriting, DWORD disposition) {
    StreamHandle* h = spareStream.take();
    ResolvedSplit resolved;
    DWORD refusal = ERROR_SUCCESS;
    if (!resolveSplit(splits, &h->file, &resolved)) {
        refusal = GetLastError();
    } else if (!nameFits(streamNameOf(splits, resolved))) {
        refusal = ERROR_FILENAME_EXCED_RANGE;
    } else if (resolved.fileIsLink && forWriting) {
        // Linux keeps no user.* attributes on a link: its streams could only be its target's.
        refusal = ERROR_ACCESS_DENIED;
    } else if (forWriting && !mayAccess(h->file.c_str(), resolved.st, W_OK)) {
        // A stream of a file the process may not write is refused at its open, as on Windows,
        // not only when its value is set.
        refusal = ERROR_ACCESS_DENIED;
    }
    if (refusal != ERROR_SUCCESS) {
        releaseStreamHandle(h);
        return invalidWith(refusal);
    }
    nameStreamHandle(h, streamNameOf(splits, resolved), forWriting);
    bool ready = forWriting ? prepareWrite(h, disposition) : prepareRead(h, disposition);
    if (!ready) {
        releaseStreamHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool entryExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A write open of "F:NAME:$DATA" is always a stream. A read open is the stream when F has it,
// else the entry of that very name when one exists (a POSIX name may end so): the stream is
// tried first, as the far more common of the two, so that reading it costs no look for an
// entry that is almost never there.
HANDLE openPath(const std::string& bytes, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
    bool forWriting = (access & GENERIC_WRITE) != 0;
    bool forReading = (access & GENERIC_READ) != 0;
    StreamSplits splits;
    if (!(forWriting || forReading) || !findSplits(bytes, &splits)) {
        return openFile(bytes.c_str(), access, share, disposition, flags);
    }
    if (forWriting) return openStream(splits, true, disposition);
    HANDLE stream = openStream(splits, false, disposition);
    if (stream != INVALID_HANDLE_VALUE) return stream;
    DWORD streamFailure = GetLastError();
    if (entryExists(bytes)) return openFile(bytes.c_str(), access, share, disposition, flags);
    SetLastError(streamFailure);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

BOOL writeToStream(StreamHandle* h, const void* buffer, DWORD count, LPDWORD bytesWritten) {
    if (!h->canWrite) return failWith(ERROR_ACCESS_DENIED);
    if (h->failure != ERROR_SUCCESS) return failWith(h->failure);
    DWORD injected = ERROR_SUCCESS;
    DWORD accepted = faults::writeLimit(h->path(), count, &injected);
    if (accepted > count) accepted = count;
    if (injected == ERROR_SUCCESS && h->written + count > ATTRIBUTE_VALUE_MAX) {
        injected = ERROR_FILE_TOO_LARGE;  // the kernel would refuse it: nothing is kept
        accepted = 0;
    }
    // The bytes replace what they cover of the value and extend it past its end (no zero fill
    // first: a restore's write is all of a new value).
    size_t covered = std::min<size_t>(accepted, h->value.size() - h->written);
    h->value.replace(h->written, covered, static_cast<const char*>(buffer), accepted);
    h->written += accepted;
    if (bytesWritten) *bytesWritten = accepted;
    if (injected != ERROR_SUCCESS) {
        h->failure = injected;
        return failWith(injected);
    }
    // A value of which a part did not reach the handle is never set at the close.
    if (accepted < count) h->failure = ERROR_WRITE_FAULT;
    return TRUE;
}

BOOL readFromStream(StreamHandle* h, void* buffer, DWORD count, LPDWORD bytesRead) {
    size_t left = h->value.size() - h->readOffset;
    size_t n = count < left ? count : left;
    memcpy(buffer, h->value.data() + h->readOffset, n);
    h->readOffset += n;
    if (bytesRead) *bytesRead = static_cast<DWORD>(n);
    return TRUE;
}

BOOL closeStream(StreamHandle* h) {
    BOOL result = TRUE;
    if (h->failure != ERROR_SUCCESS) {
        result = failWith(h->failure);
    } else if (h->canWrite &&
               lsetxattr(h->path(), h->attributeName.c_str(), h->value.data(),
                         h->value.size(), h->setFlags) != 0) {
        result = failWith(win32WriteErrorFromErrno(errno));
        forgetEntry(h->path());  // the file is not as this thread found it
    } else if (h->canWrite) {
        noteStreamSet(h->path());
    }
    releaseStreamHandle(h);
    return result;
}

}  // namespace posix

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
    if (path == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The path's bytes, in storage this thread keeps from open to open.
    thread_local std::string bytes;
    posix::bytesFromWide(path, &bytes);
    if (posix::injectedFailure("CreateFileW", bytes.c_str())) return INVALID_HANDLE_VALUE;
    return posix::openPath(bytes, access, share, disposition, flagsAndAttributes);
}

BOOL DeleteFileW(LPCWSTR path) {
    if (path == nullptr) return posix::failWith(ERROR_PATH_NOT_FOUND);
    std::string bytes = posix::bytesFromWide(path);
    posix::StreamSplits splits;
    if (!posix::findSplits(bytes, &splits)) return DeleteFileA(bytes.c_str());
    if (posix::injectedFailure("DeleteFileW", bytes.c_str())) return FALSE;
    std::string file;
    posix::ResolvedSplit resolved;
    if (!posix::resolveSplit(splits, &file, &resolved)) return FALSE;
    posix::forgetEntry(file.c_str());
    std::string attribute = posix::attributeNameOf(posix::streamNameOf(splits, resolved));
    if (lremovexattr(file.c_str(), attribute.c_str()) != 0) {
        return posix::failWith(posix::win32ErrorForAttribute(errno));
    }
    return TRUE;
}
