#include "platform/reader_bound.h"

namespace platform {
namespace {

// The read permission bits of the group and of others, as POSIX numbers them.
constexpr uint32_t GROUP_READ = 040;
constexpr uint32_t OTHERS_READ = 04;
constexpr uint32_t ALL_MODE_BITS = 07777;

}  // namespace

void ReaderBound::denyAll() {
    othersDenied_ = true;
    groupDenied_ = true;
    ownersDiffer_ = true;
}

void ReaderBound::narrowTo(const EntryFacts* facts) {
    if (facts == nullptr) {
        denyAll();  // unknown: as private as can be
        return;
    }
    if (facts->mode & OTHERS_READ) return;
    othersDenied_ = true;
    if (!privateSeen_) {
        privateSeen_ = true;
        privateOwner_ = facts->owner;
    } else if (privateOwner_ != facts->owner) {
        ownersDiffer_ = true;
    }
    if (!(facts->mode & GROUP_READ)) {
        groupDenied_ = true;
    } else if (!groupBound_) {
        groupBound_ = true;
        boundGroup_ = facts->group;
    } else if (boundGroup_ != facts->group) {
        groupsDiffer_ = true;
    }
}

uint32_t ReaderBound::modeMask(uint32_t group) const {
    uint32_t mask = ALL_MODE_BITS;
    if (othersDenied_) mask &= ~OTHERS_READ;
    bool groupMayRead = !groupDenied_ && !groupsDiffer_ && (!groupBound_ || boundGroup_ == group);
    if (!groupMayRead) mask &= ~GROUP_READ;
    return mask;
}

bool ReaderBound::allowsOwner(uint32_t owner) const {
    return !ownersDiffer_ && (!privateSeen_ || privateOwner_ == owner);
}

}  // namespace platform
