/*
 * Starts the built program by fork and exec and turns its wait status into an outcome. One path
 * starts a child and leaves the waiting to the caller, another polls it against a deadline, and a
 * third drops to another user under an alarm. Output goes to a file, not a pipe, so a child that
 * prints much cannot block on an unread pipe.
 */
#ifndef _WIN32

#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/test_support.h"

namespace test {

pid_t startProgram(const std::vector<std::string>& arguments, const std::string& directory,
                   const std::string& outputPath) {
    // The argument strings and the pointer array are built before the fork because allocating is
    // not safe between fork and exec.
    std::vector<std::string> storage{"qelvor"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    const char* output = outputPath.empty() ? "/dev/null" : outputPath.c_str();

    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        close(fd);
        // The output file is already open here, so a relative `outputPath` counts from the
        // caller's directory, not from `directory`.
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        execv(QELVOR_BINARY, argv.data());
        _exit(127);
    }
    return child;
}

int runProgramAsUser(uid_t uid, const std::vector<std::string>& arguments,
                     const std::string& outputPath, unsigned seconds) {
    const char* output = outputPath.empty() ? "/dev/null" : outputPath.c_str();
    return exitStatusInChild([&] {
        // The group changes first: once the user id is given up, the process may no longer set its
        // group.
        if (setgid(uid) != 0 || setuid(uid) != 0) return 120;
        int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return 122;
        dup2(fd, 1);
        close(fd);
        std::vector<char*> argv{const_cast<char*>("qelvor")};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A pending alarm survives exec, so the limit set in exitStatusInChild also covers the
        // program itself.
        execv(QELVOR_BINARY, argv.data());
        return 121;
    }, seconds);
}

namespace {

ChildOutcome outcomeOf(int status) {
    ChildOutcome outcome;
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

}  // namespace

ChildOutcome waitForChild(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return outcomeOf(status);
}

ChildOutcome runProgram(const std::vector<std::string>& arguments, double timeoutSeconds,
                        const std::string& directory) {
    TempDir captureDir;
    std::string capturePath = captureDir / "stdout.txt";
    pid_t child = startProgram(arguments, directory, capturePath);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and still sums correctly: from 10.9 s to 12.1 s
        // gives 2 - 0.8 = 1.2.
        double elapsed = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed > timeoutSeconds) {
            kill(child, SIGKILL);
            // Reaps the killed child, so it has ended before its partial output is read.
            waitpid(child, &status, 0);
            ChildOutcome outcome;
            outcome.timedOut = true;
            outcome.output = readFile(capturePath);
            return outcome;
        }
        struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    ChildOutcome outcome = outcomeOf(status);
    outcome.output = readFile(capturePath);
    return outcome;
}

}  // namespace test

#endif
