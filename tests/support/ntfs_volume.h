// A scratch NTFS volume for tests that need the real thing: named streams, security descriptors
// and the attribute word of ntfs-3g.
//
//   test::NtfsVolume volume;               // makes and mounts a new volume
//   REQUIRE_NTFS_VOLUME(volume);           // skips when it could not be had; fails under CI=true
//   test::writeFile(volume / "f.txt", "data");
//   volume.remount("streams_interface=windows");   // now "f.txt:tag" opens a named stream
//
// The image (truncate + `mkntfs -F -Q -f`) and its mount point live in a new temporary
// directory. It is mounted with `ntfs-3g` (FUSE) with the default options, so named streams show
// as user.* attributes (streams_interface=xattr); with "ignore_case" it is mounted with
// lowntfs-3g, whose names compare without case. The destructor unmounts it (lazily when it is
// busy) and removes the image and the directories. Needs /dev/fuse and Debian's ntfs-3g; runs as
// root. Not available on Windows builds.
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

namespace test {

class NtfsVolume {
public:
    // Makes a `megabytes` MiB volume and mounts it with `mountOptions` (ntfs-3g's -o list; empty
    // for the defaults). Check mounted() before use.
    explicit NtfsVolume(const std::string& mountOptions = "", int megabytes = 16);
    ~NtfsVolume();
    NtfsVolume(const NtfsVolume&) = delete;
    NtfsVolume& operator=(const NtfsVolume&) = delete;

    bool mounted() const { return daemon_ > 0; }
    // Why the volume is not mounted; empty while it is.
    const std::string& problem() const { return problem_; }
    // The mount point: the volume's root directory.
    const std::string& root() const { return mountPoint_; }
    // root() + "/" + name
    std::string operator/(const std::string& name) const;

    // Unmounts the volume and mounts the same image again with `mountOptions`. Everything
    // written so far is on the image when it comes back. False, with problem() set, on failure.
    bool remount(const std::string& mountOptions = "");

private:
    bool create(int megabytes);
    bool mount(const std::string& mountOptions);
    void unmount();

    std::string base_;        // the temporary directory holding everything
    std::string image_;
    std::string mountPoint_;
    std::string log_;         // what mkntfs and ntfs-3g said, quoted in problem()
    pid_t daemon_ = -1;       // the ntfs-3g process serving the mount (run without detaching)
    std::string problem_;
};

// True when a missing NTFS capability must fail the test rather than skip it: on CI (CI=true),
// where the volume is part of what is being tested.
bool ntfsRequired();

}  // namespace test

// In a test body: skips the test when `volume` is not mounted, or fails it under CI=true.
#define REQUIRE_NTFS_VOLUME(volume)                                                  \
    do {                                                                             \
        if (!(volume).mounted()) {                                                   \
            if (::test::ntfsRequired()) {                                            \
                GTEST_FAIL() << "NTFS volume unavailable: " << (volume).problem();   \
            }                                                                        \
            GTEST_SKIP() << "NTFS volume unavailable: " << (volume).problem();       \
        }                                                                            \
    } while (0)

#endif  // _WIN32
