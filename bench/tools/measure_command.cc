// Runs one command and prints what it cost: wall ns, user µs, system µs, peak RSS kB, exit status.
//
//   measure_command OUTPUT-FILE COMMAND [ARGUMENT ...]
//
// The command's standard output goes to OUTPUT-FILE (created anew), its standard error to
// /dev/null. Why not /usr/bin/time: it reports times in hundredths of a second, too coarse for
// runs of 10 ms of user time. Why not spawning from Python: a child made by fork or vfork of a
// large process carries that process's resident size into its own peak (Linux keeps the peak
// across execve), so every command would show Python's 30 MB. This process is small, and the
// child it forks starts from its size.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long microseconds(const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; }

[[noreturn]] void runChild(const char* outputFile, char** command) {
    int output = open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int discard = open("/dev/null", O_WRONLY);
    if (output < 0 || discard < 0 || dup2(output, 1) < 0 || dup2(discard, 2) < 0) _exit(126);
    close(output);
    close(discard);
    execv(command[0], command);
    _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: measure_command OUTPUT-FILE COMMAND [ARGUMENT ...]\n");
        return 2;
    }
    long long start = nowNs();
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) runChild(argv[1], argv + 2);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) return 1;
    long long wall = nowNs() - start;
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%lld %lld %lld %ld %d\n", wall, microseconds(usage.ru_utime),
           microseconds(usage.ru_stime), usage.ru_maxrss, exitStatus);
    return 0;
}
