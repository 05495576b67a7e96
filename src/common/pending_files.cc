#include "common/pending_files.h"

#include "common/bounded_text.h"

namespace {

// Two files at most per directory being worked on (a scratch copy and a new dump), for up to
// 64 directories at once and the run's own. A pending file that finds no free place is not
// removed by an interrupt, as before there were any.
constexpr int32_t PENDING_FILE_PLACES = 2 * 65 + 2;

std::atomic<PendingFile*> places[PENDING_FILE_PLACES];
// Set once the program is being interrupted: a file armed from then on (by another thread, after
// removeAll has looked at its place) is removed by the arming itself.
std::atomic<bool> ending{false};

}  // namespace

PendingFile::PendingFile() {
    path[0] = '\0';
    for (std::atomic<PendingFile*>& place : places) {
        PendingFile* empty = nullptr;
        if (place.compare_exchange_strong(empty, this)) return;
    }
}

PendingFile::~PendingFile() {
    armed.store(false);
    for (std::atomic<PendingFile*>& place : places) {
        PendingFile* self = this;
        if (place.compare_exchange_strong(self, nullptr)) return;
    }
}

void PendingFile::removeAll() {
    ending.store(true);
    for (std::atomic<PendingFile*>& place : places) {
        PendingFile* file = place.load();
        if (file != nullptr && file->armed.exchange(false)) DeleteFileA(file->path);
    }
}

void PendingFile::arm(const char* file) {
    armed.store(false);
    copyWithNul(path, file, boundedLength(file, MAX_PATH - 1));
    armed.store(true);
    if (ending.load() && armed.exchange(false)) DeleteFileA(path);
}
