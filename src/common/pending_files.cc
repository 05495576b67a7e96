#include "common/pending_files.h"

namespace {

// Three files at most per directory being worked on (a scratch copy and a new dump, or a
// stream's scratch copy), for up to 64 directories at once and the run's own. A pending file
// that finds no free place is not removed by an interrupt, as before there were any.
constexpr int32_t PENDING_FILE_PLACES = 3 * 65 + 2;

std::atomic<PendingFile*> places[PENDING_FILE_PLACES];
// Set once the program is being interrupted: a file armed from then on (by another thread, after
// removeAll has looked at its place) is removed by the arming itself.
std::atomic<bool> ending{false};
// How long an interrupt waits for a file another thread is creating: far longer than a creation
// takes, also for a thread the system has set aside for a while on a busy machine (about a
// second at most; the wait ends as soon as the file is there).
constexpr int64_t CREATION_WAIT_SPINS = 2000000000;

}  // namespace

PendingFile::PendingFile() {
    for (std::atomic<PendingFile*>& place : places) {
        PendingFile* empty = nullptr;
        if (place.compare_exchange_strong(empty, this)) return;
    }
}

PendingFile::~PendingFile() {
    leaveToInterrupt(IDLE);
    for (std::atomic<PendingFile*>& place : places) {
        PendingFile* self = this;
        if (place.compare_exchange_strong(self, nullptr)) return;
    }
}

void PendingFile::removeAll() {
    ending.store(true);
    for (std::atomic<PendingFile*>& place : places) {
        PendingFile* file = place.load();
        if (file == nullptr) continue;
        // Other threads go on while the interrupt is handled: one that is creating its file
        // says so in a moment.
        for (int64_t spin = 0; spin < CREATION_WAIT_SPINS && file->state_.load() == CREATING;) {
            ++spin;
        }
        int was = file->state_.exchange(REMOVING);
        if (was == ARMED || was == CREATING) file->remove();
    }
}

void PendingFile::leaveToInterrupt(int state) {
    int now = state_.load();
    for (;;) {
        if (now == REMOVING) {
            now = state_.load();  // the interrupt ends the program in a moment
            continue;
        }
        if (state_.compare_exchange_weak(now, state)) return;
    }
}

void PendingFile::setPath(const char* file) {
    leaveToInterrupt(IDLE);
    open_.store(nullptr);
    path_.assign(file);
}

// Through the open first: a file held unshared cannot be removed by its path meanwhile.
void PendingFile::remove() {
    platform::RemovableWhileOpen* open = open_.load();
    if (open != nullptr && open->removeWhileOpen()) return;
    if (!path_.empty()) platform::systemFileSystem().removeFile(path_.c_str());
}

void PendingFile::armOpen(platform::RemovableWhileOpen* open) {
    setPath("");
    open_.store(open);
    state_.store(ARMED);
    removeIfEnding();
}

void PendingFile::arm(const char* file) {
    setPath(file);
    state_.store(ARMED);
    removeIfEnding();
}

bool PendingFile::beginCreating(const char* file) {
    setPath(file);
    // Said before the interrupt is looked for: an interrupt that begins from here on finds this
    // place creating, and waits for it.
    state_.store(CREATING);
    if (!ending.load()) return true;
    leaveToInterrupt(IDLE);
    return false;
}

void PendingFile::created() {
    int creating = CREATING;
    state_.compare_exchange_strong(creating, ARMED);
    // An interrupt that gave up waiting left the file to its creator.
    if (ending.load()) {
        int was = state_.exchange(REMOVING);
        if (was != REMOVING) remove();
    }
}

// An interrupt that has already looked at this place cannot remove the file: it goes here.
void PendingFile::removeIfEnding() {
    if (!ending.load()) return;
    int was = state_.exchange(REMOVING);
    if (was == ARMED || was == CREATING) remove();
}
