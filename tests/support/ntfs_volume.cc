#ifndef _WIN32

#include "support/ntfs_volume.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace test {
namespace {

constexpr long FUSE_MAGIC = 0x65735546;
constexpr int MOUNT_WAIT_MS = 20000;
constexpr int EXIT_WAIT_MS = 20000;
constexpr int POLL_MS = 20;

void sleepMs(int ms) {
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Starts `argv` with standard output and error appended to `log`; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the child in this order: descriptor 1 has to be the log before it is
    // copied to 2. O_APPEND keeps the output of earlier commands.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits up to `ms` for `pid`; its exit status, or -1 when it did not end in time.
int waitFor(pid_t pid, int ms) {
    // Only the sleeps are counted, so the limit is approximate: 20000 ms means about 1000 polls.
    // The child is checked once more after the last sleep.
    for (int waited = 0;; waited += POLL_MS) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // A child ended by a signal gives 128: a failure for run(), yet distinct from the -1 that
        // makes unmount() send SIGTERM.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (done < 0 || waited >= ms) return -1;
        sleepMs(POLL_MS);
    }
}

// Runs `argv` to its end; true when it exits with 0.
bool run(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = spawn(argv, log);
    return pid > 0 && waitFor(pid, EXIT_WAIT_MS) == 0;
}

bool isFuseMount(const std::string& path) {
    struct statfs fs {};
    return statfs(path.c_str(), &fs) == 0 && fs.f_type == FUSE_MAGIC;
}

std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t KEEP = 600;
    // The end of the log holds the newest messages. A log of 1000 bytes is cut to start at byte
    // 400; one that cannot be read gives an empty text.
    return text.size() > KEEP ? text.substr(text.size() - KEEP) : text;
}

}  // namespace

bool ntfsRequired() {
    const char* ci = getenv("CI");
    return ci != nullptr && strcmp(ci, "true") == 0;
}

NtfsVolume::NtfsVolume(const std::string& mountOptions, int megabytes) {
    // Tested before anything is created: on this return all paths are still empty and the
    // destructor has nothing to remove.
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        problem_ = std::string("/dev/fuse cannot be used: ") + strerror(errno);
        return;
    }
    if (create(megabytes)) mount(mountOptions);
}

NtfsVolume::~NtfsVolume() {
    // The order matters: the daemon uses the image and the unmount commands write to the log, so
    // both files go after unmounting, and rmdir works only on directories that are already empty.
    unmount();
    if (!image_.empty()) unlink(image_.c_str());
    if (!log_.empty()) unlink(log_.c_str());
    if (!mountPoint_.empty()) rmdir(mountPoint_.c_str());
    if (!base_.empty()) rmdir(base_.c_str());
}

std::string NtfsVolume::operator/(const std::string& name) const { return mountPoint_ + "/" + name; }

bool NtfsVolume::create(int megabytes) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qelvor-ntfs-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        problem_ = std::string("no temporary directory: ") + strerror(errno);
        return false;
    }
    // All paths are set before the files are made, so that the destructor also clears up after a
    // creation that stopped halfway.
    base_ = name.data();
    image_ = base_ + "/volume.img";
    mountPoint_ = base_ + "/mnt";
    log_ = base_ + "/commands.log";
    int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // ftruncate sets the length without writing data. The cast comes before the multiplication,
    // which is therefore done in off_t: 16 gives 16777216 bytes.
    bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(megabytes) * 1024 * 1024) == 0;
    if (fd >= 0) close(fd);
    if (!sized || mkdir(mountPoint_.c_str(), 0755) != 0) {
        problem_ = std::string("cannot make the image: ") + strerror(errno);
        return false;
    }
    // -F makes mkntfs accept a plain file where it expects a block device.
    if (!run({"mkntfs", "-F", "-Q", "-f", "-q", image_}, log_)) {
        problem_ = "mkntfs failed (is Debian's ntfs-3g installed?): " + tail(log_);
        return false;
    }
    return true;
}

bool NtfsVolume::mount(const std::string& mountOptions) {
    // Run without detaching, so the process serving the mount is our child: unmounting can then
    // wait for it to write everything back and exit.
    std::string options = "no_detach";
    if (!mountOptions.empty()) options += "," + mountOptions;
    // Only lowntfs-3g, of the same package, compares names without case.
    const char* driver =
        mountOptions.find("ignore_case") != std::string::npos ? "lowntfs-3g" : "ntfs-3g";
    pid_t pid = spawn({driver, "-o", options, image_, mountPoint_}, log_);
    if (pid <= 0) {
        problem_ = "ntfs-3g cannot be started (is Debian's ntfs-3g installed?)";
        return false;
    }
    for (int waited = 0; waited < MOUNT_WAIT_MS; waited += POLL_MS) {
        if (isFuseMount(mountPoint_)) {
            daemon_ = pid;
            problem_.clear();
            return true;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            problem_ = "ntfs-3g failed to mount: " + tail(log_);
            return false;
        }
        sleepMs(POLL_MS);
    }
    kill(pid, SIGTERM);
    waitFor(pid, EXIT_WAIT_MS);
    problem_ = "ntfs-3g did not mount in time: " + tail(log_);
    return false;
}

void NtfsVolume::unmount() {
    if (daemon_ <= 0) return;
    if (!run({"fusermount", "-u", mountPoint_}, log_) && !run({"umount", mountPoint_}, log_)) {
        run({"umount", "-l", mountPoint_}, log_);  // busy: detach now, finish when released
    }
    // The daemon's exit shows that it is done with the image; only then may the image be mounted
    // again or deleted.
    if (waitFor(daemon_, EXIT_WAIT_MS) < 0) {
        kill(daemon_, SIGTERM);
        waitFor(daemon_, EXIT_WAIT_MS);
    }
    daemon_ = -1;
}

bool NtfsVolume::remount(const std::string& mountOptions) {
    // No image was ever made, so there is nothing to mount; problem() still holds the
    // constructor's reason.
    if (image_.empty()) return false;
    unmount();
    return mount(mountOptions);
}

}  // namespace test

#endif  // _WIN32
