// The console and process calls of the POSIX layer, and its errno table.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/faults.h"
#include "platform/posix/errors.h"
#include "platform/win32.h"
#include "support/child_process.h"
#include "support/scoped_environment.h"

// Checks what the POSIX layer answers for the default language, standard output and version, then
// its per-thread last error, its errno mapping and its injected failures. The tests steer the
// layer from outside, through environment variables, a child process, a second thread and the
// `faults` switches. Fault state is shared by the whole process, so the tests that arm it also
// reset it before they end. Each error code is read straight after the call that set it, because a
// later call on the same thread may replace it.
TEST(PlatformSystem, DefaultLanguageFollowsTheFirstLocaleVariableThatIsSet) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        LANGID expected;
    };
    // 0x0411 is Japanese and 0x0409 US English. Only the language part counts: "ja" alone is
    // enough, "jp_JP" is no Japanese locale, and "en_GB" still gives 0x0409. In the last row the
    // empty LC_ALL is passed over and LC_MESSAGES decides before LANG is looked at.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 0x0409},
        {nullptr, nullptr, "ja_JP.UTF-8", 0x0411},
        {nullptr, nullptr, "ja", 0x0411},
        {nullptr, nullptr, "jp_JP", 0x0409},
        {nullptr, "C", "ja_JP.UTF-8", 0x0409},  // LC_MESSAGES wins over LANG
        {nullptr, "ja_JP", "en_US", 0x0411},
        {"en_US.UTF-8", "ja_JP", "ja_JP", 0x0409},  // LC_ALL wins over both
        {"ja_JP.eucJP", "C", "C", 0x0411},
        {"", "", "ja_JP", 0x0411},  // empty variables count as unset
        {"", "en_GB", "ja_JP", 0x0409},
    };
    test::ScopedEnvironment variables;
    for (const Case& c : cases) {
        variables.setLocale(c.all, c.messages, c.lang);
        EXPECT_EQ(GetSystemDefaultLangID(), c.expected)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(PlatformSystem, StandardOutputIsInvalidWhenDescriptorOneIsClosed) {
    HANDLE open = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(CloseHandle(open));  // never closes descriptor 1
    // fcntl gives -1 for a closed descriptor, so a result of 0 or more shows that descriptor 1
    // outlived CloseHandle.
    EXPECT_EQ(fcntl(1, F_GETFD) >= 0, true);
    // Descriptor 1 is closed in a child so that the test runner keeps its own output. The exit
    // status names the outcome: 0 as expected, 1 when a handle still came back, 2 when the last
    // error was another one.
    int status = test::exitStatusInChild([] {
        close(1);
        if (GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE) return 1;
        return GetLastError() == ERROR_INVALID_HANDLE ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(PlatformSystem, VersionIsNtUnlessThe95FamilyIsInjected) {
    // The top bit of GetVersion is clear on the NT family and set on the 95 family.
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
    faults::report95Family(true);
    EXPECT_NE(GetVersion() & 0x80000000u, 0u);
    faults::reset();
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
}

TEST(PlatformSystem, LastErrorBelongsToEachThread) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // Starts at 1, unlike ERROR_SUCCESS, which is 0, so the check below passes only if the thread
    // really stored its own fresh value.
    DWORD seenInThread = 1;
    std::thread other([&] {
        seenInThread = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(seenInThread, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformSystem, ErrnoTable) {
    const struct {
        int errnoValue;
        DWORD code;
    } cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},  {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},  {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EEXIST, ERROR_FILE_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {E2BIG, ERROR_FILE_TOO_LARGE},  {ERANGE, ERROR_FILE_TOO_LARGE},
        {ENOTSUP, ERROR_NOT_SUPPORTED}, {ETXTBSY, ERROR_SHARING_VIOLATION},
        {EIO, ERROR_READ_FAULT},        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EPROTO, ERROR_INVALID_FUNCTION},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(posix::win32ErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
    }
    // EIO alone does not tell reading from writing: the general table gives the read fault, and
    // callers that write need this variant.
    EXPECT_EQ(posix::win32WriteErrorFromErrno(EIO), ERROR_WRITE_FAULT);
    // ENOENT does not say which part of the path is missing, so the path is needed too: a missing
    // parent gives ERROR_PATH_NOT_FOUND, while an existing one such as /tmp, or the current
    // directory for a bare name, gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(posix::win32ErrorForPath(ENOENT, "/no-such-dir-qelvor/x"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(posix::win32ErrorForPath(ENOENT, "/tmp/no-such-file-qelvor"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(posix::win32ErrorForPath(ENOENT, "no-such-relative"), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformSystem, InjectedFailureHitsOnlyTheNthMatchingCall) {
    faults::failCall("DeleteFileA", 2, ERROR_SHARING_VIOLATION, "victim");
    EXPECT_FALSE(DeleteFileA("/nonexistent-qelvor/other"));  // does not match: not counted
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("/nonexistent-qelvor/victim"));  // first match: the real error
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("/nonexistent-qelvor/victim"));  // second: injected
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The injection is used up by the second match, so the third gets the real error again.
    EXPECT_FALSE(DeleteFileA("/nonexistent-qelvor/victim"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // With a count of 0 the very next call fails, and without a path part the name need not
    // contain "victim".
    faults::failCall("DeleteFileA", 0, ERROR_WRITE_FAULT);
    EXPECT_FALSE(DeleteFileA("/nonexistent-qelvor/any"));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    faults::reset();
    EXPECT_FALSE(DeleteFileA("/nonexistent-qelvor/any"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
