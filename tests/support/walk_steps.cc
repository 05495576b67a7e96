/*
 * Turns a walk into a list of plain records and sorts that list without breaking its nesting. Each
 * record is copied out of the walker right after a call of next(), so it stays valid when the
 * walker moves on. The sorting reads the flat list as a tree by recursive descent, with depth and
 * flags telling where a listing begins and ends.
 */
#include "support/walk_steps.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#ifndef _WIN32
#include <dirent.h>
#endif

namespace test {

std::ostream& operator<<(std::ostream& out, const WalkStep& step) {
    // The stream goes back to decimal after the flags, or the depth and whatever the caller prints
    // next would come out in hex.
    return out << "{" << (step.more ? "true" : "false") << ", 0x" << std::hex << step.flags
               << std::dec << ", \"" << step.path << "\", \"" << step.name << "\", " << step.depth
               << "}";
}

WalkStep takeStep(TreeWalker& walker) {
    WalkStep step;
    step.more = walker.next();
    step.flags = walker.stepFlags();
    // After a failure the path need not be terminated.
    step.path.assign(walker.path(), strnlen(walker.path(), MAX_PATH));
    step.name = walker.currentName() ? walker.currentName() : "(null)";
    step.depth = walker.currentDepth();
    return step;
}

// The limit ends the recording of a walk that never finishes; the last record then still has
// `more` set.
std::vector<WalkStep> walkToEnd(TreeWalker& walker, size_t limit) {
    std::vector<WalkStep> steps;
    while (steps.size() < limit) {
        steps.push_back(takeStep(walker));
        if (!steps.back().more) break;
    }
    return steps;
}

namespace {

constexpr uint32_t ENTRY_BITS = STEP_FILE | STEP_DIRECTORY;

// Parses the steps with one cursor, next_, shared by all levels of the recursion. It keeps a
// reference to the steps, which must outlive it, and run() works once because the cursor is never
// reset.
class NameOrder {
public:
    explicit NameOrder(const std::vector<WalkStep>& steps) : steps_(steps) {}

    std::vector<WalkStep> run() {
        std::vector<WalkStep> ordered = listing(0);
        // The cursor passes only steps that were taken into the result, so whatever the parse
        // stopped at follows here unchanged and no step is lost.
        ordered.insert(ordered.end(), steps_.begin() + static_cast<long>(next_), steps_.end());
        return ordered;
    }

private:
    bool at(int32_t depth) const {
        return next_ < steps_.size() && steps_[next_].more && steps_[next_].depth == depth;
    }

    // The reports of one listing at `depth`, entries sorted by name.
    std::vector<WalkStep> listing(int32_t depth) {
        // An empty or unlistable directory is one report without entries.
        if (at(depth) && (steps_[next_].flags & (ENTRY_BITS | STEP_DIR_DONE)) == 0) {
            return {steps_[next_++]};
        }
        std::vector<std::vector<WalkStep>> entries;
        while (at(depth) && (steps_[next_].flags & ENTRY_BITS) != 0) {
            WalkStep entry = steps_[next_++];
            // `entries` is still empty only for the first entry, since a group is added at the end
            // of each round.
            EXPECT_EQ((entry.flags & STEP_FIRST) != 0, entries.empty())
                << "STEP_FIRST belongs to the first entry of a listing only: " << entry;
            entry.flags &= ~STEP_FIRST;
            std::vector<WalkStep> group{entry};
            if (entry.flags & STEP_DIRECTORY) {
                // Consumes everything one level down before the next sibling is read; the result
                // is empty when no deeper step follows.
                std::vector<WalkStep> below = listing(depth + 1);
                group.insert(group.end(), below.begin(), below.end());
            }
            entries.push_back(group);
        }
        // Whole groups move, so a directory takes its contents along. Reported as b (STEP_FIRST),
        // a, the entries come out as a (STEP_FIRST), b.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const std::vector<WalkStep>& a, const std::vector<WalkStep>& b) {
                             return a.front().name < b.front().name;
                         });
        if (!entries.empty()) entries.front().front().flags |= STEP_FIRST;
        std::vector<WalkStep> ordered;
        for (const std::vector<WalkStep>& group : entries) {
            ordered.insert(ordered.end(), group.begin(), group.end());
        }
        if (!entries.empty() && at(depth) && steps_[next_].flags == STEP_DIR_DONE) {
            ordered.push_back(steps_[next_++]);
        }
        return ordered;
    }

    const std::vector<WalkStep>& steps_;
    size_t next_ = 0;
};

}  // namespace

std::vector<WalkStep> inNameOrder(const std::vector<WalkStep>& steps) {
    return NameOrder(steps).run();
}

#ifndef _WIN32
int openDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    // With 0, 1 and 2 open, the listing also shows the one opendir() made: 4 counted, 3 returned.
    return count - 1;  // the descriptor of this listing itself
}
#endif

}  // namespace test
