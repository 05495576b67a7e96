// Runs the built program in a child process, to kill it or to give it a time limit.
// POSIX only.
#pragma once

#ifndef _WIN32

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test {

// Starts QELVOR_BINARY with `arguments` (without the program name) in `directory` (the
// current one when empty), its standard output going to `outputPath` (/dev/null when empty).
// Returns the child's process id.
pid_t startProgram(const std::vector<std::string>& arguments, const std::string& directory = "",
                   const std::string& outputPath = "");

struct ChildOutcome {
    bool timedOut = false;  // it was still running at the limit and has been killed
    bool exited = false;    // it ended by itself
    int exitCode = -1;      // when exited
    int signal = 0;         // the signal that ended it, when it did not exit
    std::string output;     // its standard output
};

// Runs the program as startProgram does and waits at most `timeoutSeconds` for it; a child
// still running then is killed and reported as timed out.
ChildOutcome runProgram(const std::vector<std::string>& arguments, double timeoutSeconds,
                        const std::string& directory = "");

// Runs the program as the ordinary user `uid` (its group too) with `arguments`, its standard
// output in `outputPath` (/dev/null when empty), and waits at most `seconds` for it. Returns its
// exit status, or -1 when it did not exit by itself (120 to 122: it could not be started).
int runProgramAsUser(uid_t uid, const std::vector<std::string>& arguments,
                     const std::string& outputPath = "", unsigned seconds = 120);

// Waits for a child started by startProgram and tells how it ended.
ChildOutcome waitForChild(pid_t child);

// Runs `body` (returning an int) in a forked child that SIGALRM ends after `seconds`, so that a
// call that blocks fails the test instead of hanging it. Returns the child's exit status, or -1
// when it did not exit by itself (it blocked, or a signal ended it).
template <typename Body>
int exitStatusInChild(Body body, unsigned seconds = 5) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test

#endif
