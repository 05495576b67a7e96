// BackupRead / BackupSeek: the entry's streams, each as its WIN32_STREAM_ID header, its name and
// its data, delivered in the pieces the caller asks for. A read never runs from one stream into
// the next, and a seek never passes a stream's end, so the caller always meets each header at
// the start of a read.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/faults.h"
#include "platform/posix/backup_context.h"
#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/handle.h"
#include "platform/win32.h"

namespace {

using posix::BackupContext;

// The context starts from the facts of the open entry, as the handle reports them.
BackupContext* newContext(posix::FileHandle* handle) {
    BackupContext* context = posix::takeBackupContext();
    context->followLink = handle->followedLink;
    if (!posix::factsOfHandle(handle, &context->facts)) {
        posix::releaseBackupContext(context);
        return nullptr;
    }
    return context;
}

// Copies up to `count` bytes of the header and name.
DWORD copyHead(BackupContext* context, BYTE* buffer, DWORD count) {
    size_t n = std::min<size_t>(count, context->headSize - context->headDone);
    memcpy(buffer, context->head + context->headDone, n);
    context->headDone += n;
    return static_cast<DWORD>(n);
}

// Reads up to `count` bytes of the main data from the descriptor. A file that ends before the
// size its header gave fails rather than deliver less than announced.
bool readMainData(posix::FileHandle* handle, BackupContext* context, BYTE* buffer, DWORD count,
                  DWORD* delivered) {
    if (handle->pathOnly) return posix::failWith(ERROR_ACCESS_DENIED);
    if (!posix::descriptorForReading(handle)) return false;
    DWORD want = static_cast<DWORD>(std::min<uint64_t>(count, context->dataSize - context->dataDone));
    DWORD got = 0;
    while (got < want) {
        ssize_t n = pread(handle->fd, buffer + got, want - got,
                          static_cast<off_t>(context->dataDone + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return posix::failWithErrno();
        if (n == 0) return posix::failWith(ERROR_HANDLE_EOF);
        got += static_cast<DWORD>(n);
    }
    context->dataDone += got;
    *delivered = got;
    return true;
}

DWORD copyHeldData(BackupContext* context, BYTE* buffer, DWORD count) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, context->dataSize - context->dataDone));
    memcpy(buffer, context->value.data() + context->dataDone, n);
    context->dataDone += n;
    return static_cast<DWORD>(n);
}

// Delivers up to `count` bytes of the current stream.
BOOL readCurrent(posix::FileHandle* handle, BackupContext* context, BYTE* buffer, DWORD count,
                 DWORD* bytesRead) {
    DWORD done = copyHead(context, buffer, count);
    if (done < count && context->dataDone < context->dataSize) {
        if (!context->dataInFile) {
            done += copyHeldData(context, buffer + done, count - done);
        } else {
            DWORD got = 0;
            if (!readMainData(handle, context, buffer + done, count - done, &got)) {
                if (done == 0) return FALSE;
                // The header bytes already copied go out now; the failure shows at the next read.
                SetLastError(ERROR_SUCCESS);
            }
            done += got;
        }
    }
    *bytesRead = done;
    return TRUE;
}

}  // namespace

BOOL BackupRead(HANDLE file, BYTE* buffer, DWORD count, LPDWORD bytesRead, BOOL abort,
                BOOL processSecurity, LPVOID* context) {
    if (bytesRead == nullptr || context == nullptr) return posix::failWith(ERROR_INVALID_PARAMETER);
    *bytesRead = 0;
    if (abort) {
        // Releasing never fails (and no fault is injected here): a caller that aborts must be
        // able to rely on the context being gone.
        posix::releaseBackupContext(static_cast<BackupContext*>(*context));
        *context = nullptr;
        return TRUE;
    }
    posix::FileHandle* handle = posix::handleAs<posix::FileHandle>(file);
    if (handle == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    if (posix::injectedFailure("BackupRead", handle->path())) return FALSE;
    if (buffer == nullptr && count != 0) return posix::failWith(ERROR_INVALID_PARAMETER);
    BackupContext* state = static_cast<BackupContext*>(*context);
    if (state == nullptr) {
        state = newContext(handle);
        if (state == nullptr) return FALSE;
        *context = state;
    }
    if (count == 0) return TRUE;
    state->path = handle->path();  // the attributes are read by the path of this handle
    if (state->currentDone()) {
        int error = 0;
        switch (posix::beginNextStream(state, processSecurity != FALSE, &error)) {
        case posix::NextStream::Finished:
            return TRUE;  // no more streams: 0 bytes
        case posix::NextStream::Failed:
            return posix::failWithErrno(error);
        case posix::NextStream::Ready:
            break;
        }
    }
    return readCurrent(handle, state, buffer, count, bytesRead);
}

BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                LPDWORD highSeeked, LPVOID* context) {
    if (lowSeeked != nullptr) *lowSeeked = 0;
    if (highSeeked != nullptr) *highSeeked = 0;
    posix::FileHandle* handle = posix::handleAs<posix::FileHandle>(file);
    if (handle == nullptr) return posix::failWith(ERROR_INVALID_HANDLE);
    if (posix::injectedFailure("BackupSeek", handle->path())) return FALSE;
    if (lowSeeked == nullptr || highSeeked == nullptr || context == nullptr) {
        return posix::failWith(ERROR_INVALID_PARAMETER);
    }
    uint64_t wanted = (static_cast<uint64_t>(highBytesToSeek) << 32) | lowBytesToSeek;
    BackupContext* state = static_cast<BackupContext*>(*context);
    uint64_t skipped = 0;
    if (state != nullptr && state->active) {
        // A seek is about data: whatever of the header and name is unread is passed over first.
        state->headDone = state->headSize;
        skipped = std::min(wanted, state->dataSize - state->dataDone);
        state->dataDone += skipped;
    }
    *lowSeeked = static_cast<DWORD>(skipped);
    *highSeeked = static_cast<DWORD>(skipped >> 32);
    if (skipped < wanted) return posix::failWith(ERROR_SEEK);
    return TRUE;
}
