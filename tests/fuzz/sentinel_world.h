// A scratch directory where the program under test may do anything, inside a parent directory
// whose other contents it must never touch. Shared by the fuzz targets and their replay test.
#pragma once

#include <string>

namespace fuzzing {

// base/            a new directory under the temporary directory, removed at destruction
//   scratch/       the program acts here
//   deep/.../scratch  the same, with a path of nearly MAX_PATH - 300 characters, where names in
//                  a dump quickly reach the limits of the restore's wide path
//   outside/       a file with an attribute, a subdirectory: never to be touched
//   neighbour.txt  a file with an attribute: never to be touched
//   qelvor.shd     a dump of base itself: never to be read back into base, nor replaced
class SentinelWorld {
public:
    explicit SentinelWorld(const char* prefix);
    ~SentinelWorld();
    SentinelWorld(const SentinelWorld&) = delete;
    SentinelWorld& operator=(const SentinelWorld&) = delete;

    const std::string& base() const { return base_; }
    const std::string& scratch() const { return scratch_; }
    const std::string& deepScratch() const { return deepScratch_; }
    // base() + "/outside/target.txt": what scratch links point at.
    std::string outsideFile() const { return base_ + "/outside/target.txt"; }

    // Removes everything inside a scratch directory and every attribute of it.
    void clearScratch(const std::string& scratch) const;
    void clearScratch() const { clearScratch(scratch_); }
    // Takes the state outside scratch as the one that must hold after each input.
    void record();
    // Empty when nothing outside scratch differs from the recorded state; else what changed.
    std::string changesOutside() const;

private:
    std::string stateOutside() const;

    std::string base_;
    std::string scratch_;
    std::string deepScratch_;
    std::string startDirectory_;
    std::string recorded_;
};

// The number of open file descriptors of this process.
int openDescriptorCount();

}  // namespace fuzzing
