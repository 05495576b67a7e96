// FindFirstStreamW and FindNextStreamW: the streams of an entry listed by name, from one
// llistxattr. A verify asks which named streams a file has without reading what they hold.
#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/text.h"
#include "platform/posix/xattr_values.h"
#include "platform/win32.h"

namespace posix {

struct StreamSearchHandle : Handle {
    static constexpr HandleKind KIND = HandleKind::StreamSearch;
    StreamSearchHandle() : Handle(KIND) {}
    const char* path() const override { return file.c_str(); }

    struct Listed {
        std::u16string name;
        int64_t size;
    };
    std::string file;
    std::vector<Listed> streams;
    size_t next = 0;
};

bool closeStreamSearch(HANDLE handle) {
    StreamSearchHandle* search = handleAs<StreamSearchHandle>(handle);
    if (search == nullptr) return false;
    delete search;
    return true;
}

namespace {

// Copies the next stream into `data`; false with ERROR_HANDLE_EOF after the last.
bool deliverNext(StreamSearchHandle* search, void* data) {
    if (search->next >= search->streams.size()) return failWith(ERROR_HANDLE_EOF);
    const StreamSearchHandle::Listed& listed = search->streams[search->next++];
    WIN32_FIND_STREAM_DATA* out = static_cast<WIN32_FIND_STREAM_DATA*>(data);
    size_t units = listed.name.size();
    const size_t capacity = sizeof(out->cStreamName) / sizeof(out->cStreamName[0]);
    if (units >= capacity) units = capacity - 1;
    for (size_t i = 0; i < units; ++i) out->cStreamName[i] = listed.name[i];
    out->cStreamName[units] = 0;
    out->StreamSize = listed.size;
    return true;
}

// ":" NAME ":$DATA" for the attribute user.NAME.
std::u16string streamNameOf(const std::string& attribute) {
    std::string name = attribute.substr(USER_PREFIX_LENGTH);
    return u":" + wideFromBytes(name.data(), name.size()) + u":$DATA";
}

}  // namespace

}  // namespace posix

HANDLE FindFirstStreamW(LPCWSTR path, STREAM_INFO_LEVELS, LPVOID data, DWORD) {
    if (path == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string file = posix::bytesFromWide(path);
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) {
        posix::failWithErrnoForPath(file.c_str());
        return INVALID_HANDLE_VALUE;
    }
    // The stream opens that most often follow need not look for the file again.
    posix::rememberExaminedEntry(file.c_str(), S_ISLNK(st.st_mode));
    posix::StreamSearchHandle* search = new posix::StreamSearchHandle;
    search->file = file;
    // The main data of a regular file comes first, as Windows lists it.
    if (S_ISREG(st.st_mode)) search->streams.push_back({u"::$DATA", st.st_size});
    std::vector<std::string> names;
    int error = 0;
    if (!S_ISLNK(st.st_mode) && posix::listAttributeNames(file, &names, &error)) {
        for (const std::string& name : names) {
            if (name.compare(0, posix::USER_PREFIX_LENGTH, posix::USER_PREFIX) != 0) continue;
            // The size would cost a call per stream, which nobody here asks for.
            search->streams.push_back({posix::streamNameOf(name), 0});
        }
    }
    if (!posix::deliverNext(search, data)) {
        delete search;
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextStreamW(HANDLE handle, LPVOID data) {
    posix::StreamSearchHandle* search = posix::handleAs<posix::StreamSearchHandle>(handle);
    if (search == nullptr || data == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    return posix::deliverNext(search, data) ? TRUE : FALSE;
}
