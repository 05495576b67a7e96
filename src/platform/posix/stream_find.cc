// FindFirstStreamW and FindNextStreamW: the streams of an entry listed by name, from one
// llistxattr. A verify asks which named streams a file has without reading what they hold.
#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/posix/entry_facts.h"
#include "platform/posix/recent_entry.h"
#include "platform/posix/stream_listed_facts.h"
#include "platform/posix/text.h"
#include "platform/posix/thread_spare.h"
#include "platform/posix/xattr_values.h"
#include "platform/win32.h"

namespace posix {

struct StreamSearchHandle : Handle {
    static constexpr HandleKind KIND = HandleKind::StreamSearch;
    StreamSearchHandle() : Handle(KIND) {}
    const char* path() const override { return file.c_str(); }

    std::string file;
    bool mainDataNext = false;  // a regular file's main data, listed first
    int64_t mainDataSize = 0;
    std::string attributeList;  // as the file system lists them, user.* or not, NUL after each
    size_t next = 0;            // where the next name of the list begins
};

namespace {

// The search this thread closed last, kept with its strings' storage: a verify lists the
// streams of one file after another.
thread_local ThreadSpare<StreamSearchHandle> spareSearch;

StreamSearchHandle* takeStreamSearch() { return spareSearch.take(); }

void releaseStreamSearch(StreamSearchHandle* search) {
    spareSearch.release(search, [](StreamSearchHandle* emptied) {
        emptied->attributeList.clear();
        dropLargeStorage(&emptied->attributeList);
        emptied->mainDataNext = false;
        emptied->mainDataSize = 0;
        emptied->next = 0;
    });
}

}  // namespace

bool closeStreamSearch(HANDLE handle) {
    StreamSearchHandle* search = handleAs<StreamSearchHandle>(handle);
    if (search == nullptr) return false;
    releaseStreamSearch(search);
    return true;
}

namespace {

// Copies ":" NAME ":$DATA" into the find data (NAME's bytes as UTF-16), cut to its room as
// Windows cuts a long name.
void deliverName(std::string_view name, WIN32_FIND_STREAM_DATA* out) {
    const size_t capacity = sizeof(out->cStreamName) / sizeof(out->cStreamName[0]);
    size_t units = 0;
    auto put = [&](char16_t unit) {
        if (units + 1 < capacity) out->cStreamName[units++] = unit;
    };
    put(u':');
    forEachWideUnit(name.data(), name.size(), put);
    for (char c : std::string_view(":$DATA")) put(static_cast<char16_t>(c));
    out->cStreamName[units] = 0;
}

// Copies the next stream into `data`; false with ERROR_HANDLE_EOF after the last. The streams
// are the main data, then the attributes user.NAME as ":NAME:$DATA", each converted only as it
// is handed out.
bool deliverNext(StreamSearchHandle* search, void* data) {
    WIN32_FIND_STREAM_DATA* out = static_cast<WIN32_FIND_STREAM_DATA*>(data);
    if (search->mainDataNext) {
        search->mainDataNext = false;
        deliverName(std::string_view(), out);
        out->StreamSize = search->mainDataSize;
        return true;
    }
    std::string_view attribute;
    while (nextAttributeName(search->attributeList, &search->next, &attribute)) {
        if (attribute.compare(0, USER_PREFIX_LENGTH, USER_PREFIX) != 0) continue;
        deliverName(attribute.substr(USER_PREFIX_LENGTH), out);
        // The size would cost a call per stream, which nobody here asks for.
        out->StreamSize = 0;
        return true;
    }
    return failWith(ERROR_HANDLE_EOF);
}

}  // namespace

}  // namespace posix

HANDLE FindFirstStreamW(LPCWSTR path, STREAM_INFO_LEVELS, LPVOID data, DWORD) {
    if (path == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    posix::StreamSearchHandle* search = posix::takeStreamSearch();
    posix::bytesFromWide(path, &search->file);
    const char* file = search->file.c_str();
    posix::EntryFacts facts;
    int error = 0;
    if (!posix::examineEntry(file, false, &facts, &error)) {
        errno = error;
        posix::failWithErrnoForPath(file);
        posix::releaseStreamSearch(search);
        return INVALID_HANDLE_VALUE;
    }
    const struct stat& st = facts.st;
    // The stream opens that most often follow need not look for the file again, nor the
    // listing of its directory.
    posix::rememberExaminedEntry(file, facts);
    posix::keepStreamListedFacts(search->file, facts);
    // The main data of a regular file comes first, as Windows lists it.
    search->mainDataNext = S_ISREG(st.st_mode);
    search->mainDataSize = st.st_size;
    if (!S_ISLNK(st.st_mode)) {
        posix::readAttributeNameList(posix::ownerAt(search->file), &search->attributeList, &error);
    }
    if (!posix::deliverNext(search, data)) {
        posix::releaseStreamSearch(search);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextStreamW(HANDLE handle, LPVOID data) {
    posix::StreamSearchHandle* search = posix::handleAs<posix::StreamSearchHandle>(handle);
    if (search == nullptr || data == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    return posix::deliverNext(search, data) ? TRUE : FALSE;
}
