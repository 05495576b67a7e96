// Whatever a tree holds, the program never blocks and never acts outside the tree it was given:
// FIFOs, sockets, device nodes, links to "/", to ancestors and out of the tree, dump names that
// are links, names with line feeds and invalid UTF-8, 255-byte names, and paths at and beyond
// MAX_PATH. Each run is a child process with a time limit (a hang fails the test), and after
// each run everything next to the tree, the root directory and the run's current directory are
// as they were.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dump/dump_format.h"
#include "support/child_process.h"
#include "support/deep_tree.h"
#include "support/dump_text.h"
#include "support/test_support.h"
#include "support/tree_snapshot.h"
#include "support/user_attributes.h"

namespace {

namespace fs = std::filesystem;

constexpr double TIME_LIMIT_SECONDS = 60;
const std::string LINE_FEED_NAME = "line\nfeed \xff\xfe name";
const std::string LOOK_ALIKE_NAME = "line?feed \xff\xfe name";

void makeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

// Creates directories of 255-byte names below `base`, relative to each other, until the path
// reaches `length` characters; the last path can be longer than a path the system opens. Each
// level holds a file with a stream and a 255-byte name, if `onlyFitting` only where the file's
// whole path fits in MAX_PATH - 1 characters.
std::string chainOfLongNames(const std::string& base, size_t length, bool onlyFitting) {
    const std::string fileName(255, 'z');
    std::string path = base;
    int directory = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (char letter = 'a'; path.size() < length; ++letter) {
        std::string name(std::min<size_t>(255, length - path.size() - 1), letter);
        if (name.empty()) break;
        mkdirat(directory, name.c_str(), 0755);
        int next = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(directory);
        directory = next;
        path += "/" + name;
        if (!onlyFitting || path.size() + 1 + fileName.size() <= MAX_PATH - 1) {
            int file = openat(directory, fileName.c_str(), O_WRONLY | O_CREAT, 0644);
            fsetxattr(file, "user.level", "x", 1, 0);
            close(file);
        }
    }
    close(directory);
    return path;
}

// Every regular file of the tree (not the dumps) with its data and user attributes, and every
// link with its target: what no run may change.
std::map<std::string, std::string> contentsOf(const std::string& tree) {
    std::map<std::string, std::string> contents;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree, ec); it != fs::end(it); it.increment(ec)) {
        std::string path = it->path().string();
        std::string name = it->path().filename().string();
        if (name == DUMP_FILE_NAME || name == "qelvor.shd.new") continue;
        fs::file_status status = it->symlink_status(ec);
        if (fs::is_symlink(status)) {
            contents[path] = "link to " + fs::read_symlink(it->path(), ec).string();
        } else if (fs::is_regular_file(status)) {
            std::string text = "data=" + test::readFile(path);
            for (const auto& attribute : test::userAttributes(path)) {
                text += " user." + attribute.first + "=" + attribute.second;
            }
            contents[path] = text;
        }
    }
    return contents;
}

// The entries whose contents differ, for a readable failure.
std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string text;
    for (const auto& entry : before) {
        auto found = after.find(entry.first);
        if (found == after.end()) {
            text += "gone: " + entry.first + "\n";
        } else if (found->second != entry.second) {
            text += "changed: " + entry.first + "\n  from " + entry.second + "\n  to   " +
                    found->second + "\n";
        }
    }
    for (const auto& entry : after) {
        if (!before.count(entry.first)) text += "new: " + entry.first + " " + entry.second + "\n";
    }
    return text;
}

class HostileTree : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: the tree holds device nodes (mknod)";
        tree = root / "tree";
        sentinel = root / "sentinel";
        runDirectory = root / "cwd";
        for (const std::string& dir : {tree, sentinel, runDirectory}) test::makeDirectory(dir);
        buildSentinel();
        buildTree();
    }

    // The directory next to the tree, with attributes, its own dump and an empty file.
    void buildSentinel() {
        test::writeFile(sentinel + "/target.txt", "sentinel data\n");
        test::setUserAttribute(sentinel + "/target.txt", "keep", "sentinel value");
        test::setUserAttribute(sentinel, "dir", "sentinel directory");
        test::writeFile(sentinel + "/empty", "");
        test::writeFile(sentinel + "/" + DUMP_FILE_NAME,
                        test::dumpText(test::fileRecord("target.txt",
                                                        test::namedStream("keep", "replaced"))));
    }

    void buildTree() {
        test::writeFile(tree + "/plain.txt", "plain\n");
        test::setUserAttribute(tree + "/plain.txt", "tag", "plain tag");
        test::setUserAttribute(tree, "root", "tree root");
        ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0644), 0);
        makeSocket(tree + "/socket");
        ASSERT_EQ(mknod((tree + "/null-device").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
        ASSERT_EQ(mknod((tree + "/zero-device").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
        ASSERT_EQ(mknod((tree + "/block-device").c_str(), S_IFBLK | 0644, makedev(7, 0)), 0);
        for (const auto& link : std::map<std::string, std::string>{
                 {"link-root", "/"},
                 {"link-self", "."},
                 {"link-parent", ".."},
                 {"link-grandparent", "../.."},
                 {"link-sentinel", "../sentinel"},
                 {"link-sentinel-file", "../sentinel/target.txt"},
                 {"link-dangling", "../sentinel/made-by-the-run"}}) {
            ASSERT_EQ(symlink(link.second.c_str(), (tree + "/" + link.first).c_str()), 0);
        }
        // A name with a line feed, and a file whose name is the same with '?' in its place.
        test::writeFile(tree + "/" + LINE_FEED_NAME, "odd\n");
        test::setUserAttribute(tree + "/" + LINE_FEED_NAME, "odd\nname \xff", std::string("\0\n\r\xff", 4));
        test::writeFile(tree + "/" + LOOK_ALIKE_NAME, "look-alike\n");
        test::setUserAttribute(tree + "/" + LOOK_ALIKE_NAME, "own", "its own stream");
        std::string longName = tree + "/" + std::string(255, 'n');
        test::writeFile(longName, "long\n");
        test::setUserAttribute(longName, std::string(200, 'a'), "long name");
        test::makeDirectory(tree + "/" + std::string(255, 'D'));

        // Dump names that are links out of the tree: a dump and a new dump of another directory.
        test::makeDirectory(tree + "/dump-link");
        test::writeFile(tree + "/dump-link/file.txt", "file\n");
        test::setUserAttribute(tree + "/dump-link/file.txt", "f", "file stream");
        ASSERT_EQ(symlink("../../sentinel/qelvor.shd", (tree + "/dump-link/qelvor.shd").c_str()), 0);
        test::makeDirectory(tree + "/new-dump-link");
        ASSERT_EQ(symlink("../../sentinel/empty", (tree + "/new-dump-link/qelvor.shd.new").c_str()),
                  0);
        // Names that are wildcards elsewhere: each names itself alone.
        test::makeDirectory(tree + "/*");
        test::writeFile(tree + "/*/in-star.txt", "star\n");
        test::setUserAttribute(tree + "/*/in-star.txt", "star", "in the star directory");
        test::writeFile(tree + "/?", "question\n");
        test::setUserAttribute(tree + "/?", "q", "question mark");
        test::writeFile(tree + "/[a]", "bracket\n");
        test::setUserAttribute(tree + "/[a]", "b", "brackets");

        // Dump names that are no files: a FIFO, a directory, a directory under the new dump's
        // name holding a file. None of them may block a run, or be replaced or removed.
        test::makeDirectory(tree + "/fifo-dump");
        ASSERT_EQ(mkfifo((tree + "/fifo-dump/qelvor.shd").c_str(), 0644), 0);
        test::makeDirectory(tree + "/directory-dump/qelvor.shd");
        test::makeDirectory(tree + "/directory-new-dump/qelvor.shd.new");
        test::writeFile(tree + "/directory-new-dump/qelvor.shd.new/inside.txt", "inside\n");
        test::makeDirectory(tree + "/root-dump-link");
        ASSERT_EQ(symlink("/qelvor.shd", (tree + "/root-dump-link/qelvor.shd").c_str()), 0);

        // A directory whose path leaves room for exactly its dump's temporary name.
        std::string nearLimit =
            chainOfLongNames(tree, MAX_PATH - 1 - std::string("/qelvor.shd.new").size(), true);
        ASSERT_TRUE(fs::is_directory(nearLimit)) << nearLimit.size();
    }

    // The state outside the tree: next to it, in the run's current directory, and at "/".
    std::string outside() const {
        return test::snapshotTree(root.path(), {"tree", "deep"}) + "/qelvor.shd: " +
               test::snapshotTree("/qelvor.shd") + "/qelvor.shd.new: " +
               test::snapshotTree("/qelvor.shd.new") + "/qelvor.log: " +
               test::snapshotTree("/qelvor.log") + "attributes of /:" + test::attributesText("/");
    }

    // Runs the program on the tree; it must end by itself in time and change nothing outside.
    test::ChildOutcome runOnTree(const std::vector<std::string>& arguments) {
        std::string before = outside();
        test::ChildOutcome outcome = test::runProgram(arguments, TIME_LIMIT_SECONDS, runDirectory);
        EXPECT_FALSE(outcome.timedOut) << "the run blocked: " << testing::PrintToString(arguments);
        // A hostile tree has entries that fail: status 1 at most, never a crash.
        EXPECT_TRUE(outcome.exited && (outcome.exitCode == 0 || outcome.exitCode == 1))
            << "signal " << outcome.signal << ": " << testing::PrintToString(arguments);
        EXPECT_EQ(test::snapshotDifference(before, outside()), "")
            << "changed outside the tree: " << testing::PrintToString(arguments);
        return outcome;
    }

    test::TempDir root;
    std::string tree, sentinel, runDirectory;
};

TEST_F(HostileTree, BackupRestoreCleanAndFileDumpStayInsideAndNeverBlock) {
    std::map<std::string, std::string> contents = contentsOf(tree);

    test::ChildOutcome backup = runOnTree({"/S", "/B", "/D", "/H", tree});
    // The odd names reach the console as they are, but for a line feed, which no dump can carry:
    // that entry gets an error line (the feed shown as '/') and no record. The link to "/" is
    // dumped as a link.
    EXPECT_NE(backup.output.find("error 2012 at : line/feed \xff\xfe name\n"), std::string::npos);
    EXPECT_EQ(backup.exitCode, 1);
    EXPECT_NE(backup.output.find("    link-root\n"), std::string::npos);
    std::string treeDump = test::readFile(tree + "/" + DUMP_FILE_NAME);
    EXPECT_NE(treeDump.find("<fifo>"), std::string::npos);
    // The one record of a name that begins so is the look-alike's.
    EXPECT_NE(treeDump.find("<" + LOOK_ALIKE_NAME + ">"), std::string::npos);
    EXPECT_EQ(treeDump.find("<line"), treeDump.find("<" + LOOK_ALIKE_NAME + ">"));
    EXPECT_NE(treeDump.find("<" + std::string(255, 'n') + ">"), std::string::npos);
    // A dump name that was a link became a dump of its own directory; the leftover link under
    // the temporary name is gone, and neither link target was touched (checked by runOnTree).
    EXPECT_FALSE(fs::is_symlink(tree + "/dump-link/qelvor.shd"));
    EXPECT_NE(test::readFile(tree + "/dump-link/qelvor.shd").find("<file.txt>"), std::string::npos);
    EXPECT_FALSE(test::fileExists(tree + "/new-dump-link/qelvor.shd.new"));
    EXPECT_EQ(differences(contents, contentsOf(tree)), "");
    struct stat info;
    EXPECT_TRUE(lstat((tree + "/fifo-dump/qelvor.shd").c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(fs::is_directory(tree + "/directory-dump/qelvor.shd"));

    // Lose the streams, then restore them: every file gets its own back, nothing else changes.
    // A name with a line feed cannot stand on a file line: its streams may stay lost, but they
    // must never land on another file, nor make a new one.
    for (const auto& entry : contents) {
        if (entry.second.compare(0, 5, "data=") == 0) test::removeUserAttributes(entry.first);
    }
    runOnTree({"/S", "/R", tree});
    std::map<std::string, std::string> restored = contentsOf(tree);
    std::string lineFeedPath = tree + "/" + LINE_FEED_NAME;
    if (restored[lineFeedPath] == "data=odd\n") restored[lineFeedPath] = contents[lineFeedPath];
    EXPECT_EQ(differences(contents, restored), "");

    runOnTree({"/S", "/C", tree});
    EXPECT_FALSE(test::fileExists(tree + "/" + DUMP_FILE_NAME));
    restored = contentsOf(tree);
    if (restored[lineFeedPath] == "data=odd\n") restored[lineFeedPath] = contents[lineFeedPath];
    EXPECT_EQ(differences(contents, restored), "");

    std::vector<std::string> files{"/U"};
    for (const char* name : {"fifo", "socket", "null-device", "zero-device", "block-device",
                             "link-root", "link-parent", "link-sentinel", "link-dangling"}) {
        files.push_back(tree + "/" + name);
    }
    test::ChildOutcome fileDump = runOnTree(files);
    EXPECT_NE(fileDump.output.find("<link-root>"), std::string::npos);
    restored = contentsOf(tree);
    if (restored[lineFeedPath] == "data=odd\n") restored[lineFeedPath] = contents[lineFeedPath];
    EXPECT_EQ(differences(contents, restored), "");
}

// A directory whose path is longer than the system takes is reported with 5001 and skipped;
// the walk goes on, so a sibling listed after it is backed up and restored. The directories on
// the way have names of 255 bytes, and the parent's path is 3,950 bytes long.
TEST_F(HostileTree, DirectoryPastThePathLimitIsSkippedAndItsLaterSiblingIsWorkedOn) {
    std::string parent = root / "deep";
    test::makeDirectory(parent);
    const size_t parentLength = 3950;
    for (char letter = 'a'; parent.size() < parentLength; ++letter) {
        parent +=
            "/" + std::string(std::min<size_t>(255, parentLength - parent.size() - 1), letter);
        test::makeDirectory(parent);
    }
    ASSERT_EQ(parent.size(), parentLength);
    const std::string tooLongName(255, 'x');
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(mkdirat(parentFd, tooLongName.c_str(), 0755), 0);
    close(parentFd);
    std::string sibling = parent + "/" + test::directoryListedAfter(parent, tooLongName, "s");
    test::writeFile(sibling + "/f", "data");
    test::setUserAttribute(sibling + "/f", "later", "sibling's value");
    const std::string skipLine =
        "- error 5001 is encountered in directory traversing at : " + parent + "/" + tooLongName +
        "\n";

    test::ChildOutcome backup = runOnTree({"/S", "/B", root / "deep"});
    EXPECT_EQ(backup.exitCode, 1);
    size_t skipped = backup.output.find(skipLine);
    ASSERT_NE(skipped, std::string::npos) << backup.output.substr(backup.output.size() - 600);
    EXPECT_NE(backup.output.find(sibling + "\n  * f\n", skipped), std::string::npos)
        << "the sibling listed after the skipped directory is backed up";
    EXPECT_NE(backup.output.find("1 errors of directory traversing encountered."),
              std::string::npos);

    test::removeUserAttributes(sibling + "/f");
    test::ChildOutcome restore = runOnTree({"/S", "/R", root / "deep"});
    EXPECT_NE(restore.output.find(skipLine), std::string::npos);
    EXPECT_EQ(test::attributeOf(sibling + "/f", "user.later"), "sibling's value");

    int rootFd = open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
    test::removeBelow(rootFd, "deep");
    close(rootFd);
}

TEST_F(HostileTree, PathsBeyondMaxPathEndTheWalkInsideTheTree) {
    std::string deep = root / "deep";
    test::makeDirectory(deep);
    chainOfLongNames(deep, MAX_PATH + 600, false);
    runOnTree({"/S", "/B", "/D", "/H", deep});
    test::ChildOutcome restore = runOnTree({"/S", "/R", deep});
    EXPECT_NE(restore.output.find("- error 5001 is encountered in directory traversing"),
              std::string::npos);
    runOnTree({"/S", "/C", deep});
    int rootFd = open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
    test::removeBelow(rootFd, "deep");
    close(rootFd);
}

}  // namespace
