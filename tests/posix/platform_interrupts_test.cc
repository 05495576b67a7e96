// SetConsoleCtrlHandler: the routine runs at SIGINT, SIGTERM and SIGHUP, and the process then
// ends by that signal. Each case runs in a forked child, whose end the test examines.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "support/test_support.h"

namespace {

// What the routine removes: the file named for the event it was called with. Paths are made
// before the signal, since the routine may only call async-signal-safe layer calls.
std::string eventFiles[3];

BOOL WINAPI removeEventFile(DWORD event) {
    if (event <= CTRL_CLOSE_EVENT) DeleteFileA(eventFiles[event].c_str());
    return TRUE;
}

struct ChildEnd {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Runs `body` in a child and tells how the child ended.
template <typename Body>
ChildEnd endOfChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(5);
        _exit(body());
    }
    int status = 0;
    ChildEnd end;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return end;
    end.exited = WIFEXITED(status);
    if (end.exited) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

class PlatformInterrupts : public ::testing::Test {
protected:
    void SetUp() override {
        for (int e = 0; e < 3; ++e) {
            eventFiles[e] = dir / ("event" + std::to_string(e));
            test::writeFile(eventFiles[e], "");
        }
    }
    bool removed(DWORD event) const { return !test::fileExists(eventFiles[event]); }
    test::TempDir dir;
};

}  // namespace

TEST_F(PlatformInterrupts, RoutineRunsAndTheProcessEndsByTheSignal) {
    struct Case {
        int signal;
        DWORD event;
    };
    for (Case c : {Case{SIGINT, CTRL_C_EVENT}, Case{SIGTERM, CTRL_CLOSE_EVENT},
                   Case{SIGHUP, CTRL_CLOSE_EVENT}}) {
        SetUp();
        ChildEnd end = endOfChild([&] {
            if (!SetConsoleCtrlHandler(removeEventFile, TRUE)) return 1;
            raise(c.signal);
            return 2;  // never reached: the signal ends the process
        });
        EXPECT_FALSE(end.exited) << c.signal << " exit " << end.exitCode;
        EXPECT_EQ(end.signal, c.signal);
        EXPECT_TRUE(removed(c.event)) << c.signal;
        EXPECT_FALSE(removed(c.event == CTRL_C_EVENT ? CTRL_CLOSE_EVENT : CTRL_C_EVENT));
    }
}

TEST_F(PlatformInterrupts, RemovedRoutineIsNotCalledAndAnIgnoredSignalStaysIgnored) {
    ChildEnd end = endOfChild([] {
        if (!SetConsoleCtrlHandler(removeEventFile, TRUE)) return 1;
        if (!SetConsoleCtrlHandler(removeEventFile, FALSE)) return 2;
        raise(SIGINT);
        return 3;
    });
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_FALSE(removed(CTRL_C_EVENT));

    end = endOfChild([] {
        signal(SIGHUP, SIG_IGN);  // as nohup leaves it
        if (!SetConsoleCtrlHandler(removeEventFile, TRUE)) return 1;
        raise(SIGHUP);
        return 7;
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, 7);
    EXPECT_FALSE(removed(CTRL_CLOSE_EVENT));

    EXPECT_FALSE(SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
