// A scratch directory where the program under test may do anything, inside a parent directory
// whose other contents it must never touch. Shared by the fuzz targets and their replay test.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace fuzzing {

// base/            a new directory on tmpfs (/dev/shm, else the temporary directory), removed at
//                  destruction
//   scratch/       the program acts here
//   deep/d.../d.../scratch  the same, with a path of nearly MAX_PATH - 300 characters, where
//                  names in a dump quickly reach the limits of the restore's wide path
//   deep/d.../d.../neighbour.txt  beside it: never to be touched
//   outside/       a file with an attribute, a subdirectory: never to be touched
//   neighbour.txt  a file with an attribute: never to be touched
//   qelvor.shd     a dump of base itself: never to be read back into base, nor replaced
//
// The check of what is outside is cheap enough to run after every input: each watched entry's
// inode, type, mode, links, size, modification and change times and attribute values compared
// with what was recorded (a name added to or removed from a watched directory moves the
// directory's times), and the names a run could leave in shared places looked for.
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
    // The file beside the deep scratch directory.
    std::string deepNeighbour() const;

    // Removes everything inside a scratch directory and every attribute of it.
    void clearScratch(const std::string& scratch) const;
    void clearScratch() const { clearScratch(scratch_); }
    // Takes the state outside the scratch directories as the one that must hold after each input.
    void record();
    // Empty when nothing outside the scratch directories differs from the recorded state; else
    // what changed.
    std::string changesOutside() const;

private:
    std::string stateOutside() const;

    std::string base_;
    std::string scratch_;
    std::string deepScratch_;
    std::string startDirectory_;
    // An entry whose state is watched, `name` relative to `dirFd`; of a directory, the names it
    // holds too.
    struct Watched {
        int dirFd;
        std::string name;
        std::string label;
        bool isDirectory;
    };
    int deepParentFd_ = -1;
    std::vector<Watched> watched_;
    std::vector<std::string> strayPlaces_;
    std::string recorded_;
};

// Where scratch worlds go: /dev/shm when it is there with room to spare, else the temporary
// directory.
std::string fastTemporaryDirectory();

// What lstat tells of an entry that any change moves: inode, type and mode, links, size, the
// modification and change times (setting or removing an attribute, writing, chmod, setting a
// time or replacing the entry all move the change time; since Linux 6.13 tmpfs and ext4 keep it
// fine-grained once it has been looked at, before that two changes within one clock tick of the
// kernel could share it).
std::string statText(const struct stat& info);

// The state of the entry `name` relative to the directory descriptor `dirFd` (or AT_FDCWD), as
// lstat gives it, and its attributes with their values, as one line that begins with `label`;
// any write, attribute change, chmod, time change or replacement of the entry changes it.
std::string entryState(int dirFd, const char* name, const std::string& label);

// The names in the directory `relative` to the directory descriptor `dirFd` (or AT_FDCWD),
// sorted, as one line ("<unlistable>" when it cannot be read).
std::string directoryNames(int dirFd, const char* relative);

// The number of open file descriptors of this process.
int openDescriptorCount();

}  // namespace fuzzing
