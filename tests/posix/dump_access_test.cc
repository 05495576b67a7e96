// A dump holds the values of the streams it records, so it is no wider open than the files
// whose streams it records; a dump root makes for another user belongs to that user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/case_names.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/user_attributes.h"

namespace {

const uid_t NOBODY = 65534;
const gid_t OTHER_GROUP = 4321;

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t modeOf(const std::string& path) { return statOf(path).st_mode & 07777; }

// One file of a directory: its mode and group, and whether it carries a stream.
struct FileSpec {
    const char* name;
    mode_t mode;
    bool hasStream;
    bool otherGroup;  // in OTHER_GROUP, not the group the dump gets
};

struct ModeCase {
    const char* what;
    std::vector<FileSpec> files;
    mode_t oldDumpMode;  // 0: no dump before the backup
    mode_t dumpMode;
};

// Run as root with the umask 022 of the test runner: a first dump may be 0644 at most.
const ModeCase MODE_CASES[] = {
    {"files everyone may read", {{"a", 0644, true, false}, {"b", 0444, true, false}}, 0, 0644},
    {"a file its owner alone may read", {{"a", 0644, true, false}, {"s", 0600, true, false}}, 0,
     0600},
    {"a file of the dump's group", {{"g", 0640, true, false}}, 0, 0640},
    {"a file of another group", {{"g", 0640, true, true}}, 0, 0600},
    {"files of two groups", {{"g", 0640, true, false}, {"h", 0640, true, true}}, 0, 0600},
    {"a private file without streams", {{"a", 0644, true, false}, {"s", 0600, false, false}}, 0,
     0644},
    {"a replaced dump keeps its mode", {{"a", 0644, true, false}}, 0640, 0640},
    {"a replaced dump narrowed", {{"s", 0600, true, false}}, 0644, 0600},
    {"a replaced dump never widened", {{"a", 0666, true, false}}, 0600, 0600},
};

class DumpModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DumpModes, AreNoWiderThanTheRecordedFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other groups";
    const ModeCase& c = GetParam();
    test::TempDir dir;
    for (const FileSpec& f : c.files) {
        std::string path = dir / f.name;
        test::writeFile(path, "data");
        if (f.hasStream) test::setUserAttribute(path, "secret", "hunter2");
        if (f.otherGroup) {
            ASSERT_EQ(chown(path.c_str(), 0, OTHER_GROUP), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
    }
    std::string dump = dir / DUMP_FILE_NAME;
    if (c.oldDumpMode != 0) {
        test::writeFile(dump, std::string(DUMP_SIGNATURE) + "\r\n");
        ASSERT_EQ(chmod(dump.c_str(), c.oldDumpMode), 0);
    }
    mode_t previous = umask(022);
    test::ChildOutcome run = test::runProgram({"/B", dir.path()}, 60);
    umask(previous);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(modeOf(dump), c.dumpMode);
    EXPECT_EQ(statOf(dump).st_gid, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DumpModes, testing::ValuesIn(MODE_CASES),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             return test::caseNameOf(info.param.what);
                         });

// The umask applies to a first dump as to any file the program creates.
TEST(DumpAccess, UmaskAppliesToAFirstDump) {
    test::TempDir dir;
    test::writeFile(dir / "a", "data");
    test::setUserAttribute(dir / "a", "tag", "value");
    chmod((dir / "a").c_str(), 0644);
    mode_t previous = umask(027);
    test::ChildOutcome run = test::runProgram({"/B", dir.path()}, 60);
    umask(previous);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(modeOf(dir / DUMP_FILE_NAME), 0640u);
}

// What the mode means: a user the file keeps its value from cannot read it in the dump either,
// and a user who may read the file may read its dump.
TEST(DumpAccess, AUserTheFileDeniesCannotReadItsDump) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as an ordinary user";
    for (mode_t fileMode : {0600, 0644}) {
        SCOPED_TRACE(fileMode);
        test::TempDir dir;
        chmod(dir.path().c_str(), 0755);
        test::writeFile(dir / "secret", "data");
        test::setUserAttribute(dir / "secret", "password", "hunter2");
        chmod((dir / "secret").c_str(), fileMode);
        test::runInProcess({"/B", dir.path()});
        std::string dump = dir / DUMP_FILE_NAME;
        auto readable = [](const std::string& path) {
            return test::exitStatusInChild([&] {
                if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) return 10;
                int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return 1;
                close(fd);
                return 0;
            });
        };
        int expected = fileMode == 0600 ? 1 : 0;
        EXPECT_EQ(readable(dir / "secret"), expected);
        EXPECT_EQ(readable(dump), expected);
    }
}

// A first dump that root makes in another user's directory belongs to that user, whose own
// restore and backup then work; but not when it holds values of a file that user may not read.
TEST(DumpAccess, RootsDumpInAUsersDirectoryIsTheUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a dump for another user";
    struct Case {
        const char* what;
        uid_t fileOwner;
        mode_t fileMode;
        uid_t dumpOwner;
    } cases[] = {
        {"the user's private file", NOBODY, 0600, NOBODY},
        {"a file everyone may read", 0, 0644, NOBODY},
        {"root's private file", 0, 0600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir base;
        chmod(base.path().c_str(), 0755);
        std::string dir = base / "home";
        test::makeDirectory(dir);
        ASSERT_EQ(chown(dir.c_str(), NOBODY, NOBODY), 0);
        std::string file = dir + "/notes";
        test::writeFile(file, "data");
        test::setUserAttribute(file, "tag", "value");
        ASSERT_EQ(chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);

        test::runInProcess({"/B", dir});
        std::string dump = dir + "/" + DUMP_FILE_NAME;
        EXPECT_EQ(statOf(dump).st_uid, c.dumpOwner);
        if (c.dumpOwner != NOBODY) continue;
        EXPECT_EQ(statOf(dump).st_gid, NOBODY);
        // The user's own runs on it: a backup that replaces it and a restore from it.
        EXPECT_EQ(test::runProgramAsUser(NOBODY, {"/B", dir}), 0);
        EXPECT_EQ(statOf(dump).st_uid, NOBODY);
        if (c.fileOwner == NOBODY) {
            test::removeUserAttributes(file);
            EXPECT_EQ(test::runProgramAsUser(NOBODY, {"/R", dir}), 0);
            EXPECT_EQ(test::attributeOf(file, "user.tag"), "value");
        }
    }
}

// A /U run's log holds the records of its files: it is narrowed as a dump of them would be,
// before any record is written to it.
TEST(DumpAccess, LogOfAFileDumpIsNoWiderOpenThanItsFiles) {
    for (mode_t fileMode : {0600, 0640, 0644}) {
        SCOPED_TRACE(fileMode);
        test::TempDir dir;
        std::string file = dir / "secret";
        test::writeFile(file, "data");
        test::setUserAttribute(file, "password", "hunter2");
        chmod(file.c_str(), fileMode);
        std::string log = dir / "run.log";
        mode_t previous = umask(022);
        test::ChildOutcome run = test::runProgram({"/U", "/L:" + log, file}, 60);
        umask(previous);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(test::readFile(log).find("hunter2"), std::string::npos);
        EXPECT_EQ(modeOf(log), fileMode);
    }
}

}  // namespace
