// Files that exist only while the program works on them: an encrypted file's decrypted scratch
// copy and a backup's unfinished new dump. An interrupt removes every one that is still there,
// so neither a decrypted copy nor a cut dump is left in the user's directory; the previous dump
// stays. Each pending file is a member of the subsystem that makes it and puts itself in a
// static table that the interrupt handler reads, so arming and disarming never allocate and
// never take a lock.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>

#include "platform/file_system.h"

class PendingFile {
public:
    PendingFile();
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Removes the file of every armed pending file. Safe to call from an interrupt handler.
    static void removeAll();

    // The file at `path` now exists and is to go if the program is interrupted.
    void arm(const char* path);
    // The file at `path` is about to be created (its name is free): an interrupt from now on
    // waits until created() says it is there, and removes it. False, with nothing to create,
    // once an interrupt has begun: the program is ending.
    bool beginCreating(const char* path);
    void created();
    // The file is gone or complete: an interrupt leaves it alone.
    void disarm() {
        leaveToInterrupt(IDLE);
        open_.store(nullptr);
    }
    // The armed file is held open through `open` (null once it is closed): an interrupt removes
    // it through that open where the system can, else by its path.
    void holdOpen(platform::RemovableWhileOpen* open) { open_.store(open); }
    // What is being written through `open` has no path of its own to remove (a stream's scratch
    // copy): an interrupt removes it only through that open.
    void armOpen(platform::RemovableWhileOpen* open);

private:
    static constexpr int IDLE = 0;
    static constexpr int CREATING = 1;
    static constexpr int ARMED = 2;
    // An interrupt is removing the file and reads its path: the place stays so until the program
    // ends, and its owner never writes the path again.
    static constexpr int REMOVING = 3;

    // Sets the state to `state` unless an interrupt is removing the file: then waits for the
    // program to end.
    void leaveToInterrupt(int state);
    void setPath(const char* file);
    void removeIfEnding();
    void remove();

    // Written only while the place is idle, which an interrupt never reads (it marks a place it
    // reads as REMOVING first); its room is kept for the next path.
    std::string path_;
    std::atomic<int> state_{IDLE};
    std::atomic<platform::RemovableWhileOpen*> open_{nullptr};
};
