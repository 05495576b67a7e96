#!/usr/bin/env python3
"""Runs two builds of the program on the same trees and compares what they do, byte for byte:
console output (standard output and error), exit status, every dump and log file, and the
attributes and times that each step leaves; verifies of intact, stripped and damaged trees too.

Each tree is made anew from its seed at the same path for each build, with fixed times, so any
difference comes from the programs. The scenarios (--list shows them) cover:
  - random trees of odd names (spaces, colons, backslashes, non-UTF-8 bytes, a leading dot),
    binary attribute values, symbolic links, FIFOs and empty directories, on the temporary
    directory and on tmpfs (values up to 64 KiB), with /B /R /C /V /U /L /Q /MT;
  - trees on a loop-mounted NTFS image served by ntfs-3g, whose streams are the volume's own
    and whose attribute words (system.ntfs_attrib_be) are set at random and compared;
  - runs as an ordinary user, over files and directories that the user may not read, list or
    write, so that the denials show on the console and in the exit status;
  - a directory of 1,023 to 1,026 entries (files, directories or both), streams on some;
  - paths near the Linux limit of 4,095 bytes (chains of long names, entries just under and
    just over it, directories named as operands) and walks near the 150 levels /S goes;
  - attribute names holding '/' or '\\' (the case of the intended difference slash-names).
With --windows the Windows builds run their own scenarios under Wine; Wine keeps no streams and
has no backup interface, so the comparison is of what Wine shows: console, exit statuses, dumps,
logs and the Linux files that the runs leave.

With --allow, intended differences are taken out of both builds' observations before the
comparison (ALLOWED_DIFFERENCES: each entry has a name, a reason and the scenario that shows
it). The scenario of each entry applied is run on its own as well, and reported: whether the new
build shows that difference, and that with the entry applied nothing else differs.

With --mixed, the new build's dumps are restored by each build instead, which must come to the
same: a reader of the old format reads the new one alike.

Exit status 0 when every run matched, 1 otherwise. Needs root or user xattrs on /tmp; the NTFS
and ordinary-user scenarios need root and are skipped, with the reason, without it.
"""
import argparse
import collections
import os
import pwd
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

NAME_PARTS = ["a", "notes", "10:30", "back\\slash", " space ", ".hidden", "\u00e9t\u00e9",
              "\u4e88\u5b9a", "x" * 40, "*", "?", "[x]"]


def random_name(rng):
    name = rng.choice(NAME_PARTS) + str(rng.randrange(1000))
    if rng.random() < 0.1:
        return os.fsencode(name) + b"\xff\xfe"
    return os.fsencode(name)


ENTRY_TIMES = (10**18, 1234567891 * 10**9 + 123456789)
DIRECTORY_TIME = 1234567891 * 10**9

# ---- Entries at any path length ---------------------------------------------------------------
# Trees of the deep-paths scenario hold paths longer than the kernel takes in one call, so every
# walk goes by directory descriptors (os.fwalk) and names one component at a time.


def in_directory(dirfd, name):
    """A short path for `name` in the directory open as `dirfd`, for the calls that take no
    dir_fd (the attribute calls)."""
    return b"/proc/self/fd/%d/%s" % (dirfd, name)


def entries(root):
    """(directory path, its descriptor, name) of every entry below `root`, each directory's own
    as b"." after its entries, in a fixed order."""
    for dirpath, subdirs, files, dirfd in os.fwalk(os.fsencode(root)):
        subdirs.sort()
        for name in sorted(files + subdirs) + [b"."]:
            yield dirpath, dirfd, name


def entry_stat(dirfd, name):
    return os.fstat(dirfd) if name == b"." else os.lstat(name, dir_fd=dirfd)


def list_attributes(dirfd, name):
    if name == b".":
        return os.listxattr(dirfd)
    return os.listxattr(in_directory(dirfd, name), follow_symlinks=False)


def get_attribute(dirfd, name, attribute):
    if name == b".":
        return os.getxattr(dirfd, attribute)
    return os.getxattr(in_directory(dirfd, name), attribute, follow_symlinks=False)


def read_entry(dirfd, name):
    fd = os.open(name, os.O_RDONLY | os.O_NONBLOCK, dir_fd=dirfd)
    with os.fdopen(fd, "rb") as f:
        return f.read()


def fix_times(root):
    """Fixed times, so that both builds see the same LastWriteTime in every record."""
    for _, subdirs, files, dirfd in os.fwalk(os.fsencode(root), topdown=False):
        for name in files + subdirs:
            try:
                os.utime(name, dir_fd=dirfd, ns=ENTRY_TIMES, follow_symlinks=False)
            except OSError:
                pass  # a link ntfs-3g will not touch: the same for both builds
        os.utime(dirfd, ns=(ENTRY_TIMES[0], DIRECTORY_TIME))


def strip_attributes(root):
    for _, dirfd, name in entries(root):
        if stat.S_ISLNK(entry_stat(dirfd, name).st_mode):
            continue
        for attribute in list_attributes(dirfd, name):
            if attribute.startswith("user."):
                target = dirfd if name == b"." else in_directory(dirfd, name)
                try:
                    os.removexattr(target, attribute)
                except OSError:
                    pass


def damage_dumps(root, rng):
    for _, _, files, dirfd in os.fwalk(os.fsencode(root)):
        if b"qelvor.shd" not in files:
            continue
        data = bytearray(read_entry(dirfd, b"qelvor.shd"))
        for _ in range(rng.randrange(1, 4)):
            if not data:
                break
            at = rng.randrange(len(data))
            # A time written during the run differs between the two builds' runs and is masked
            # when dumps are compared; a damaged one would no longer be recognised, so damage
            # aimed into one falls on the byte before it instead.
            times = [(t.start(), t.end()) for t in RUN_TIME.finditer(data)]
            for start, end in times:
                if start - 1 <= at < end:
                    at = start - 1
            choice = rng.random()
            if choice < 0.4:
                data[at] = rng.randrange(256)
            elif choice < 0.7:
                cut = min([at + rng.randrange(1, 40)] + [s for s, _ in times if s > at])
                del data[at:cut]
            else:
                data[at:at] = rng.choice([b"\r\n", b"<", b"%", b"$ 3a 00", b"@ 04"])
        fd = os.open(b"qelvor.shd", os.O_WRONLY | os.O_TRUNC, dir_fd=dirfd)
        with os.fdopen(fd, "wb") as f:
            f.write(bytes(data))


# Times of this year, written while the programs run: they differ between any two runs.
RUN_TIME = re.compile(rb"LastWriteTime: 01d[d-f][0-9a-f]{12}")


def without_run_times(data):
    return RUN_TIME.sub(b"LastWriteTime: <time of the run>", data)


Entry = collections.namedtuple("Entry", "path mode size mtime attributes content word")


def snapshot(root, words=False):
    """Every entry's kind, size, mtime and user attributes, every dump's and log's bytes, and
    with `words` the NTFS attribute word that ntfs-3g shows."""
    state = []
    for dirpath, dirfd, name in entries(root):
        st = entry_stat(dirfd, name)
        attributes = []
        if not stat.S_ISLNK(st.st_mode):
            for attribute in sorted(list_attributes(dirfd, name)):
                attributes.append((attribute, get_attribute(dirfd, name, attribute)))
        word = None
        if words:
            try:
                word = get_attribute(dirfd, name, "system.ntfs_attrib_be").hex()
            except OSError as error:
                word = f"errno {error.errno}"
        # The dump and log, what a dump's replacement may leave (qelvor.shd.new, .prev), and
        # under Wine the files that a restore's streams become ("F:NAME:$DATA").
        written = name.startswith((b"qelvor.shd", b"qelvor.log")) or \
            name.upper().endswith(b":$DATA")
        content = without_run_times(read_entry(dirfd, name)) if written else None
        # The files the program writes get the time of the run itself, and so does every
        # directory it writes one into; any other directory keeps the time the tree gave it.
        mtime = None if written else st.st_mtime_ns
        if stat.S_ISDIR(st.st_mode) and mtime != DIRECTORY_TIME:
            mtime = "changed by the run"
        state.append(Entry(os.path.join(dirpath, name), st.st_mode, st.st_size, mtime, attributes,
                           content, word))
    return state


# ---- Trees --------------------------------------------------------------------------------------


class Tree:
    """What a tree maker leaves beside the files: the operands its steps name (a step's "<deep>"
    stands for the list under that key)."""

    def __init__(self):
        self.operands = {}


def set_attribute(path, name, value):
    try:
        os.setxattr(path, name, value)
    except OSError:
        pass  # a name or value the file system refuses, the same for both builds


# NTFS attribute words a tree on an NTFS volume draws from: ReadOnly, Hidden, System, Archive,
# Temporary, NotContentIndexed.
NTFS_WORD_BITS = [0x1, 0x2, 0x4, 0x20, 0x100, 0x2000]


def make_random_tree(root, rng, tree, big_values=False, fifos=True, links=True, ntfs=False):
    os.makedirs(root)
    directories = [os.fsencode(root)]
    for _ in range(rng.randrange(1, 6)):
        parent = rng.choice(directories)
        child = os.path.join(parent, random_name(rng))
        if not os.path.exists(child):
            try:
                os.mkdir(child)
            except OSError:
                continue  # a name ntfs-3g cannot carry (not UTF-8)
            directories.append(child)
    made = []
    for directory in directories:
        for _ in range(rng.randrange(0, 8)):
            path = os.path.join(directory, random_name(rng))
            if os.path.lexists(path):
                continue
            kind = rng.random()
            try:
                if kind < 0.75 or (not links and 0.75 <= kind < 0.85) or \
                        (not fifos and 0.85 <= kind < 0.92):
                    with open(path, "wb") as f:
                        f.write(rng.randbytes(rng.randrange(0, 64)) if rng.random() < 0.5
                                else b"text\n")
                    for _ in range(rng.randrange(0, 4)):
                        value = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 300)))
                        set_attribute(path, b"user." + random_name(rng), value)
                elif kind < 0.85:
                    os.symlink(rng.choice([b"../elsewhere", b"/", b"missing"]), path)
                elif kind < 0.92:
                    os.mkfifo(path)
                else:
                    os.mkdir(path)
            except OSError:
                continue
            made.append(path)
        if rng.random() < 0.3:
            os.setxattr(directory, b"user.dir", b"on a directory")
    # An entry named exactly "*", which a listing pattern must not take for a wildcard.
    if rng.random() < 0.3:
        star = os.path.join(rng.choice(directories), b"*")
        if not os.path.lexists(star):
            with open(star, "wb") as f:
                f.write(b"star\n")
            os.setxattr(star, b"user.star", b"named *")
    # Values at and just past the largest that Linux keeps, where the file system takes them
    # (tmpfs does; ext4 keeps one block): the second one cannot be set and must be reported.
    if big_values and rng.random() < 0.5:
        big = os.path.join(rng.choice(directories), b"big" + str(rng.randrange(100)).encode())
        if not os.path.lexists(big):
            open(big, "wb").close()
            for size in (65536, 65535, 4097):
                set_attribute(big, b"user.v" + str(size).encode(),
                              bytes(rng.randrange(256) for _ in range(size)))
    # On NTFS the records carry the volume's attribute words: hidden and system entries (left
    # out without /H), read-only files, and others that a record only shows.
    if ntfs:
        for path in made + directories[1:]:
            if rng.random() < 0.4:
                word = 0x10 if os.path.isdir(path) and not os.path.islink(path) else 0
                for bit in NTFS_WORD_BITS:
                    if rng.random() < 0.3:
                        word |= bit
                try:
                    os.setxattr(path, "system.ntfs_attrib_be", word.to_bytes(4, "big"),
                                follow_symlinks=False)
                except OSError:
                    pass
    fix_times(root)


def make_plain_tree(root, seed, tree):
    make_random_tree(root, random.Random(seed), tree)


def make_big_value_tree(root, seed, tree):
    make_random_tree(root, random.Random(seed), tree, big_values=True)


def make_ntfs_tree(root, seed, tree):
    make_random_tree(root, random.Random(seed), tree, ntfs=True)


def make_wine_tree(root, seed, tree):
    # No FIFO (Wine's open of one would wait for a writer) and no symbolic link (Wine follows
    # links, and one to "/" would take a /S walk over the whole machine).
    make_random_tree(root, random.Random(seed), tree, fifos=False, links=False)


SLASH_NAMES = [b"a/b", b"c\\d", b"/lead", b"trail\\", b"..\\up", b"x/../y"]


def make_slash_tree(root, seed, tree):
    """Files whose attribute names hold '/' or '\\', beside plain attributes and a file with
    none of those names; with /D a directory that carries one too."""
    rng = random.Random(seed)
    os.makedirs(root)
    for index in range(rng.randrange(2, 6)):
        path = os.path.join(os.fsencode(root), b"f%d.txt" % index)
        with open(path, "wb") as f:
            f.write(b"text\n")
        for name in rng.sample(SLASH_NAMES, rng.randrange(0, 3)):
            set_attribute(path, b"user." + name, b"value of " + name)
        if rng.random() < 0.7:
            set_attribute(path, b"user.plain%d" % index, rng.randbytes(rng.randrange(1, 40)))
    sub = os.path.join(os.fsencode(root), b"sub")
    os.mkdir(sub)
    set_attribute(sub, b"user." + rng.choice(SLASH_NAMES), b"on a directory")
    with open(os.path.join(sub, b"inner"), "wb") as f:
        f.write(b"x")
    set_attribute(os.path.join(sub, b"inner"), b"user." + rng.choice(SLASH_NAMES), b"below")
    fix_times(root)


def make_wide_tree(root, seed, tree):
    """One directory of 1,023 to 1,026 entries (1,025 most often: more than a table of 1,024
    slots or one listing buffer holds), as files, directories or both, streams on some."""
    rng = random.Random(seed)
    os.makedirs(root)
    wide = os.path.join(os.fsencode(root), b"wide")
    os.mkdir(wide)
    count = rng.choice([1023, 1024, 1025, 1025, 1025, 1026])
    kind = rng.choice(["files", "directories", "both"])
    for index in range(count):
        name = b"%s%04d" % (rng.choice([b"e", b"entry-", b".h", b"\xc3\xa9"]), index)
        path = os.path.join(wide, name)
        directory = kind == "directories" or (kind == "both" and index % 2)
        if directory:
            os.mkdir(path)
            if rng.random() < 0.05:
                with open(os.path.join(path, b"in"), "wb") as f:
                    f.write(b"in")
                set_attribute(os.path.join(path, b"in"), b"user.in", b"below the wide one")
        else:
            with open(path, "wb") as f:
                f.write(b"%d\n" % index)
        if rng.random() < 0.1 or index in (0, 1023, 1024, count - 1):
            set_attribute(path, b"user.s%d" % index, rng.randbytes(rng.randrange(0, 50)))
    beside = os.path.join(os.fsencode(root), b"beside")
    with open(beside, "wb") as f:
        f.write(b"beside")
    set_attribute(beside, b"user.beside", b"next to the wide one")
    fix_times(root)


def mkdir_at(dirfd, name):
    os.mkdir(name, dir_fd=dirfd)
    return os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=dirfd)


def file_at(dirfd, name, rng, streams=True):
    try:
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=dirfd)
    except OSError:
        return
    os.write(fd, b"deep\n")
    if streams and rng.random() < 0.7:
        os.setxattr(fd, b"user.deep", rng.randbytes(rng.randrange(1, 30)))
    os.close(fd)


def make_deep_tree(root, seed, tree, limit=4095):
    """Below "long", a chain of long names whose paths, as the program sees them from the
    operand "./long", reach `limit` bytes: files and directories just under, at and just over
    it. "<deep>" names the chain's last directory and "<deeper>" the directories in it, some of
    them too long to hold a dump. Below "levels", in half of the trees, a chain of short names
    148 to 152 levels deep (a walk that meets its end stops, so the long chain has a walk of
    its own)."""
    rng = random.Random(seed)
    os.makedirs(root)
    top = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    fd = mkdir_at(top, b"long")
    path = b"./long"
    longest = min(255, max(8, limit // 16))
    # Names until the room left for one more is at most `stop` bytes.
    stop = min(240, limit // 4)
    while limit - len(path) - 1 > stop:
        room = limit - len(path) - 1
        length = max(1, min(longest, room - rng.randrange(stop // 4, stop)))
        name = bytes(rng.choice(b"abcdefghij") for _ in range(length))
        child = mkdir_at(fd, name)
        if rng.random() < 0.3:
            file_at(child, b"f", rng)
        os.close(fd)
        fd, path = child, path + b"/" + name
    room = limit - len(path) - 1  # the bytes left for one more name
    deeper = []
    for offset in sorted(set(rng.sample(range(-14, 6), 8))):
        length = room + offset
        if not 1 <= length <= 255:
            continue
        if rng.random() < 0.5:
            file_at(fd, b"f" * length, rng)
        else:
            name = b"d" * length
            try:
                child = mkdir_at(fd, name)
            except OSError:
                continue
            file_at(child, b"g", rng)
            os.close(child)
            deeper.append(path + b"/" + name)
    os.close(fd)
    # A walk of /S goes at most 150 levels deep.
    if rng.random() < 0.5:
        fd = mkdir_at(top, b"levels")
        for level in range(rng.randrange(147, 152)):
            child = mkdir_at(fd, b"l")
            if level % 37 == 0:
                file_at(child, b"s", rng)
            os.close(fd)
            fd = child
        file_at(fd, b"bottom", rng)
        os.close(fd)
    os.close(top)
    tree.operands["<deep>"] = [path]
    tree.operands["<deeper>"] = deeper or [path]
    fix_times(root)


def make_windows_deep_tree(root, seed, tree):
    make_deep_tree(root, seed, tree, limit=259)


ORDINARY_USER = "qelvor-ci"  # the account scripts/test.sh runs the suite as


def make_user_tree(root, seed, tree):
    """A random tree owned by the ordinary user, with entries that the user may not read, list
    or write: the denials must show the same way in both builds."""
    rng = random.Random(seed)
    make_random_tree(root, rng, tree)
    user = pwd.getpwnam(ORDINARY_USER)
    for _, dirfd, name in entries(root):
        os.chown(name, user.pw_uid, user.pw_gid, dir_fd=dirfd, follow_symlinks=False)
    base = os.fsencode(root)

    def denied_file(name, owner, mode):
        path = os.path.join(base, name)
        with open(path, "wb") as f:
            f.write(b"denied\n")
        set_attribute(path, b"user.denied", b"the user may not have this")
        os.chown(path, owner, owner)
        os.chmod(path, mode)

    def denied_directory(name, owner, mode):
        path = os.path.join(base, name)
        os.mkdir(path)
        with open(os.path.join(path, b"inside"), "wb") as f:
            f.write(b"inside\n")
        set_attribute(os.path.join(path, b"inside"), b"user.inside", b"inside")
        os.chown(path, owner, owner)
        os.chmod(path, mode)

    choices = [
        lambda: denied_file(b"root-only.txt", 0, 0o600),          # no read: backup fails
        lambda: denied_file(b"root-readable.txt", 0, 0o644),      # no write: restore fails
        lambda: denied_file(b"mode-000.txt", user.pw_uid, 0o000),  # the user's, no access
        lambda: denied_directory(b"closed", 0, 0o700),             # not listable by /S
        lambda: denied_directory(b"shut", 0, 0o755),               # no dump can be written
        lambda: denied_directory(b"read-only-dir", user.pw_uid, 0o555),
    ]
    for make in choices:
        if rng.random() < 0.75:
            make()
    fix_times(root)


def ensure_ordinary_user():
    """The ordinary user's uid and gid, the account made first as scripts/test.sh makes it; a
    reason instead when there is none to be had."""
    if os.geteuid() != 0:
        return None, "needs root, to run the program as another user"
    try:
        user = pwd.getpwnam(ORDINARY_USER)
    except KeyError:
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir",
                               "/nonexistent", "--shell", "/usr/sbin/nologin", ORDINARY_USER],
                              capture_output=True)
        if made.returncode != 0:
            return None, f"cannot make the user {ORDINARY_USER}: {made.stderr.decode()!r}"
        user = pwd.getpwnam(ORDINARY_USER)
    return (user.pw_uid, user.pw_gid), None


# ---- The NTFS volume ----------------------------------------------------------------------------


class NtfsVolume:
    """A new NTFS image in `base`, made by mkntfs and mounted through ntfs-3g (run without
    detaching, so that unmounting can wait for it to write everything back)."""

    def __init__(self, base):
        self.problem = None
        self.daemon = None
        self.mount_point = os.path.join(base, "mnt")
        if os.geteuid() != 0:
            self.problem = "needs root to mount an NTFS image"
            return
        for tool in ("mkntfs", "ntfs-3g"):
            if shutil.which(tool) is None:
                self.problem = f"no {tool} (Debian's ntfs-3g)"
                return
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.problem = "/dev/fuse cannot be used"
            return
        image = os.path.join(base, "volume.img")
        with open(image, "wb") as f:
            f.truncate(64 * 1024 * 1024)
        os.mkdir(self.mount_point)
        made = subprocess.run(["mkntfs", "-F", "-Q", "-f", "-q", image], capture_output=True)
        if made.returncode != 0:
            self.problem = f"mkntfs failed: {made.stderr[-300:]!r}"
            return
        self.log = open(os.path.join(base, "ntfs-3g.log"), "wb")
        self.daemon = subprocess.Popen(["ntfs-3g", "-o", "no_detach", image, self.mount_point],
                                       stdin=subprocess.DEVNULL, stdout=self.log,
                                       stderr=subprocess.STDOUT)
        for _ in range(1000):
            if os.path.ismount(self.mount_point):
                return
            if self.daemon.poll() is not None:
                break
            time.sleep(0.02)
        self.problem = "ntfs-3g did not mount the image"
        self.close()

    def close(self):
        if self.daemon is None:
            return
        for command in (["fusermount", "-u", self.mount_point], ["umount", self.mount_point],
                        ["umount", "-l", self.mount_point]):
            if subprocess.run(command, capture_output=True).returncode == 0:
                break
        try:
            self.daemon.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.daemon.terminate()
            self.daemon.wait()
        self.daemon = None
        self.log.close()


# ---- Runs ---------------------------------------------------------------------------------------

Run = collections.namedtuple("Run", "status stdout stderr logs")

WINE = "/usr/lib/wine/wine64"


class Runner:
    """How a build is started: natively, as the ordinary user, or under Wine."""

    def __init__(self, binary, user=None, wine_env=None):
        self.binary = binary
        self.user = user
        self.wine_env = wine_env

    def __call__(self, arguments, cwd):
        command = [self.binary] + arguments
        options = {}
        if self.wine_env is not None:
            command = [WINE] + command
            options["env"] = self.wine_env
        if self.user is not None:
            options.update(user=self.user[0], group=self.user[1], extra_groups=[])
        # Into files, not pipes: the processes Wine starts beside the program keep its
        # descriptors open, and a pipe would not end before they do.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                status = subprocess.run(command, cwd=cwd, stdout=out, stderr=err, timeout=120,
                                        stdin=subprocess.DEVNULL, **options).returncode
            except subprocess.TimeoutExpired:
                status = "timed out"
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        # A log named with /L:FILE outside the tree is read here and removed: each run makes its
        # own anew. (qelvor.log in the tree shows in the snapshot.)
        logs = []
        for argument in arguments:
            if argument.upper().startswith("/L:"):
                path = os.path.join(cwd, argument[3:])
                if os.path.lexists(path):
                    logs.append((argument, without_run_times(open(path, "rb").read())))
                    os.unlink(path)
                else:
                    logs.append((argument, None))
        return Run(status, without_run_times(stdout), without_run_times(stderr), tuple(logs))


# ---- Scenarios ----------------------------------------------------------------------------------
# What each build is asked to do on a fresh tree, step by step: a list of arguments (with the
# tree's operands for "<deep>" and "<deeper>"), "strip" (every user attribute removed), "damage"
# (random bytes of every dump changed) or "native-dumps" (the reference native build backs the
# tree up, so that the Windows builds restore dumps that hold streams).

Scenario = collections.namedtuple("Scenario", "name steps make where about")
Scenario.__new__.__defaults__ = ("tmp", "")

NATIVE_SCENARIOS = [
    Scenario("round-trip", [["/B", "/S", "/D", "/H", "."], ["/U", "."], "strip",
                            ["/R", "/S", "."], ["/C", "/S", "."]], make_plain_tree, "tmp",
             "backup with /D /H, /U, attributes removed, restore, clean"),
    Scenario("damaged-log", [["/B", "/S", "."], "damage", ["/R", "/S", "/L:../run.log", "."],
                             ["/R", "/C", "/S", "."]], make_plain_tree, "tmp",
             "restores of damaged dumps, with a log"),
    Scenario("quiet-log", [["/B", "/S", "/K", "/Q", "/L:../quiet.log", "."], "strip", "damage",
                           ["/R", "/S", "."]], make_plain_tree, "tmp",
             "a quiet backup with a log and /K, a restore of damaged dumps"),
    Scenario("switches", [["/B", "."], ["/B", "/R", "."], ["/X", "."], ["/R", "nosuch", "."],
                          ["/C", "."]], make_plain_tree, "tmp",
             "switches that conflict or are unknown, a missing operand"),
    Scenario("verify-states", [["/B", "/S", "/H", "."], ["/V", "/S", "/H", "."], "strip",
                               ["/V", "/S", "/H", "."], ["/R", "/S", "."], "damage",
                               ["/V", "/S", "/H", "."], ["/V", "/S", "/D", "/K", "."]],
             make_plain_tree, "tmp", "verifies of intact, stripped, restored and damaged trees"),
    # Directory records restored where no dump is written below: their times must stay.
    Scenario("directory-records", [["/B", "/D", "/H", "."], "strip", ["/R", "."],
                                   ["/V", "/D", "/H", "."], ["/R", "/C", "."]], make_plain_tree,
             "tmp", "directory records restored without /S"),
    Scenario("threads", [["/B", "/S", "/D", "/H", "/MT:8", "."],
                         ["/V", "/S", "/D", "/H", "/MT:8", "."], "strip",
                         ["/R", "/S", "/MT:8", "."], "damage", ["/R", "/S", "/MT:8", "."],
                         ["/V", "/S", "/H", "/MT:8", "."], ["/C", "/S", "/MT:8", "."]],
             make_plain_tree, "tmp", "every step on eight threads"),
    Scenario("big-values", [["/B", "/S", "/H", "."], "strip", ["/R", "/S", "."],
                            ["/V", "/S", "/H", "."], "damage", ["/R", "/S", "."],
                            ["/V", "/S", "/H", "."]], make_big_value_tree, "shm",
             "on tmpfs, which keeps values up to 64 KiB"),
    Scenario("slash-names", [["/B", "/D", "/S", "."], ["/V", "/D", "/S", "."], "strip",
                             ["/R", "/S", "."], ["/V", "/S", "."], ["/R", "/C", "/S", "."]],
             make_slash_tree, "tmp", "attribute names holding '/' or '\\'"),
    Scenario("ntfs", [["/B", "/S", "/D", "/H", "."], ["/U", "."], ["/V", "/S", "/D", "/H", "."],
                      "strip", ["/V", "/S", "/H", "."], ["/R", "/S", "/L:../ntfs.log", "."],
                      ["/V", "/S", "/D", "/H", "."], ["/C", "/S", "."]], make_ntfs_tree, "ntfs",
             "on an NTFS image through ntfs-3g: the volume's streams and attribute words"),
    Scenario("ntfs-damage", [["/B", "/S", "/H", "/MT:4", "."], ["/B", "/S", "/K", "."], "strip",
                             "damage", ["/R", "/S", "/MT:4", "."], ["/V", "/S", "/H", "."],
                             ["/R", "/C", "/S", "."]], make_ntfs_tree, "ntfs",
             "the same with damaged dumps and /MT"),
    Scenario("ordinary-user", [["/B", "/S", "/D", "/H", "."], ["/B", "/S", "/Q", "."],
                               ["/V", "/S", "/H", "/L:user.log", "."], "strip",
                               ["/R", "/S", "."], ["/V", "/S", "/D", "/H", "/MT:4", "."],
                               ["/R", "/C", "/S", "/MT:4", "."], ["/C", "/S", "."]],
             make_user_tree, "user", "as an ordinary user, over entries it may not read or write"),
    Scenario("wide-directory", [["/B", "/S", "/D", "/H", "."], ["/V", "/S", "/H", "."], "strip",
                                ["/R", "/S", "/MT:4", "."], ["/V", "/S", "/D", "/H", "."],
                                "damage", ["/R", "/C", "/S", "."]], make_wide_tree, "tmp",
             "a directory of 1,023 to 1,026 entries"),
    Scenario("deep-paths", [["/B", "/S", "/D", "/H", "./long"], ["/V", "/S", "/H", "./long"],
                            "strip", ["/R", "/S", "./long"], ["/B", "/D", "<deep>", "<deeper>"],
                            ["/V", "/D", "<deeper>"], "strip", ["/R", "<deep>", "<deeper>"],
                            ["/B", "/S", "/H", "/MT:4", "."], ["/V", "/S", "/H", "/MT:4", "."],
                            ["/R", "/C", "/S", "."], ["/C", "/S", "."]],
             make_deep_tree, "tmp", "paths near 4,095 bytes and walks near 150 levels"),
]

WINDOWS_SCENARIOS = [
    Scenario("wine-round-trip", [["/B", "/S", "/D", "/H", "."], ["/U", "."],
                                 ["/V", "/S", "/H", "."], ["/C", "/S", "."], "native-dumps",
                                 ["/V", "/S", "/D", "/H", "."], ["/R", "/S", "/L:../wine.log", "."],
                                 "damage", ["/R", "/C", "/S", "/MT:4", "."], ["/C", "/S", "."]],
             make_wine_tree, "wine", "random trees, and dumps with streams from the native build"),
    Scenario("wine-switches", [["/B", "."], ["/B", "/R", "."], ["/X", "."], ["/?"],
                               ["/R", "nosuch", "."], ["/B", "/S", "/Q", "/L:../q.log", "."],
                               ["/C", "/S", "."]], make_wine_tree, "wine"),
    Scenario("wine-wide", [["/B", "/S", "/D", "/H", "."], ["/V", "/S", "/H", "/MT:4", "."],
                           "native-dumps", ["/R", "/S", "."], ["/C", "/S", "."]], make_wide_tree,
             "wine", "a directory of 1,023 to 1,026 entries"),
    Scenario("wine-deep", [["/B", "/S", "/D", "/H", "./long"], ["/V", "/S", "/H", "./long"],
                           ["/B", "<deep>", "<deeper>"], ["/B", "/S", "."], "native-dumps",
                           ["/R", "/S", "./long"], ["/R", "/S", "/MT:4", "."], ["/C", "/S", "."]], make_windows_deep_tree, "wine",
             "paths near Windows' 259 characters and walks near 150 levels"),
]


def with_threads(scenario):
    """The scenario with /MT:8 added to every run of /S, which must change nothing visible."""
    steps = [step + ["/MT:8"] if isinstance(step, list) and "/S" in step else step
             for step in scenario.steps]
    return scenario._replace(steps=steps)


def expand(step, tree):
    out = []
    for argument in step:
        if argument in tree.operands:
            out.extend(os.fsdecode(operand) for operand in tree.operands[argument])
        else:
            out.append(argument)
    return out


def play(runner, root, seed, scenario, reference=None, words=False):
    if os.path.lexists(root):
        shutil.rmtree(root)
    tree = Tree()
    scenario.make(root, seed, tree)
    rng = random.Random(seed * 7 + 1)
    observed = []
    for step in scenario.steps:
        if step == "strip":
            strip_attributes(root)
        elif step == "damage":
            damage_dumps(root, rng)
        elif step == "native-dumps":
            reference(["/B", "/S", "/D", "/H", "."], root)
        else:
            observed.append((step, runner(expand(step, tree), root)))
        observed.append((step, snapshot(root, words)))
    return observed


def play_mixed(backup_binary, restore_binary, root, seed):
    """A backup by one build, its dumps restored by another: what the restore leaves (the
    attributes, times and dumps), which shows the dump format read alike. (The console and the
    exit status may differ where the builds count a skip differently.)"""
    if os.path.lexists(root):
        shutil.rmtree(root)
    make_plain_tree(root, seed, Tree())
    Runner(backup_binary)(["/B", "/S", "/D", "/H", "."], root)
    strip_attributes(root)
    Runner(restore_binary)(["/R", "/S", "."], root)
    return [snapshot(root)]


# ---- Intended differences -----------------------------------------------------------------------
# Each entry is a difference a change means to make: its name, why, the scenario that shows it,
# and a function that takes it out of both builds' observations (old, new) -> (old, new), so
# that everything else must still match. ALLOWED_DIFFERENCES lists those of the change now being
# compared; EARLIER_DIFFERENCES those of changes before it, which --allow=NAME still applies.

# `windows`: whether it applies to the Windows builds' runs under Wine as well.
Difference = collections.namedtuple("Difference", "name reason scenario apply shows windows")
Difference.__new__.__defaults__ = (None, True)


def each_side(function):
    return lambda old, new: (function(old), function(new))


def map_runs(observed, function):
    return [(step, function(step, data) if isinstance(data, Run) else data)
            for step, data in observed]


def map_entries(observed, function):
    return [(step, data if isinstance(data, Run) else [function(entry) for entry in data])
            for step, data in observed]


CHECK_LINES = re.compile(rb"^(# Records checked with CRC32C|# Check: [0-9a-f]{8}|# End: \d+ records)"
                         rb"\r?\n", re.M)
LEFT_OUT_LINE = re.compile(rb"^Left out with named streams: .*\n", re.M)
ERROR_COUNT_LINES = re.compile(rb"^(Errors encountered .*|- dump file kept, .*|Verified .*|"
                               rb"\d+ dump files deleted\.)\n", re.M)


def without_check_lines(observed):
    observed = map_runs(observed, lambda step, run: run._replace(
        stdout=CHECK_LINES.sub(b"", run.stdout)))
    return map_entries(observed, lambda e: e._replace(
        size=None if e.content is not None else e.size,
        content=None if e.content is None else CHECK_LINES.sub(b"", e.content)))


def up_to_damage(observed):
    for index, (step, _) in enumerate(observed):
        if step == "damage":
            return observed[:index]
    return observed


def without_left_out_line(observed):
    return map_runs(observed, lambda step, run: run._replace(
        stdout=LEFT_OUT_LINE.sub(b"", run.stdout)))


def unsafe_skips_as_errors(observed):
    out = []
    keeps_dump = False
    for step, data in observed:
        if isinstance(data, Run) and b"- unsafe " in data.stdout:
            data = data._replace(status=None, stdout=ERROR_COUNT_LINES.sub(b"", data.stdout))
            keeps_dump = "/C" in step
        elif isinstance(data, Run):
            keeps_dump = False
        elif keeps_dump:
            data = [entry for entry in data if not entry.path.endswith(b"qelvor.shd")]
        out.append((step, data))
    return out


def verify_statuses(observed):
    return map_runs(observed, lambda step, run: run._replace(
        status=1 if run.status == 2 and "/V" in step else run.status))


def without_standard_error(observed):
    return map_runs(observed, lambda step, run: run._replace(stderr=b""))


HELP = re.compile(rb"\n\nQELVOR is a utility program .*", re.S)


def help_texts(observed):
    return map_runs(observed, lambda step, run: run._replace(
        stdout=HELP.sub(b"\n\n<the help>", run.stdout)))


def slashed(attribute):
    """An attribute name holding '/' or '\\' after its "user."."""
    return "/" in attribute[5:] or "\\" in attribute[5:]


UNSAFE_STREAM_LINE = b"unsafe stream name skipped"
# The counts of a restore, a verify or a clean, which change with the records that are skipped.
COUNT_LINE = re.compile(rb"^(\d+ named alternate data streams are restored|Verified |"
                        rb"\d+ dump files deleted)")
DROPPED_COUNT_LINE = re.compile(rb"^(Errors encountered |- dump file kept, as not every stream)")


RESTORING_LINE = b"* restoring streams ...\n"


def masked_slash_text(text, names):
    out = []
    after_name = False
    for line in text.splitlines(keepends=True):
        if UNSAFE_STREAM_LINE in line or DROPPED_COUNT_LINE.match(line):
            continue
        # The line a restore puts under a record once it writes a stream: the old build writes
        # none for a record whose streams all have such names.
        if after_name and line == RESTORING_LINE:
            continue
        after_name = line.startswith(b"    ") and line[4:].rstrip(b"\r\n") in names
        # What a verify says of a record the old build skipped whole.
        if any(line.startswith(b"  ! " + name + b": ") for name in names):
            continue
        if COUNT_LINE.match(line):
            line = re.sub(rb"\d+", b"N", line)
        out.append(line)
    return b"".join(out)


def slash_names_restore(old, new):
    """The old build skips every stream whose name holds '/' or '\\' as unsafe; the new one
    restores it. In each run where the old build said so: its lines, the error and count lines
    and the exit status, and what a verify says of those records, are compared no more; after
    such a run with /C, neither the dumps it kept nor their absence, nor any later step (what
    it does hangs on the dumps left); and attributes with such names nowhere. (The case
    scenario checks that the new build does restore them.)"""
    names = set()
    for _, data in old + new:
        if not isinstance(data, Run):
            for entry in data:
                if any(slashed(attribute) for attribute, _ in entry.attributes):
                    names.add(os.path.basename(entry.path))
    names.discard(b".")

    def mask(run):
        return run._replace(status=None, stdout=masked_slash_text(run.stdout, names),
                            stderr=masked_slash_text(run.stderr, names),
                            logs=tuple((arg, None if text is None else
                                        masked_slash_text(text, names)) for arg, text in run.logs))

    def said_unsafe(run):
        return any(UNSAFE_STREAM_LINE in text for text in (run.stdout, run.stderr) +
                   tuple(text or b"" for _, text in run.logs))

    out_old, out_new = [], []
    cleaned = False
    for (step, a), (_, b) in zip(old, new):
        if isinstance(a, Run) and isinstance(b, Run):
            if cleaned:
                break
            if said_unsafe(a) or said_unsafe(b):
                a, b = mask(a), mask(b)
                cleaned = "/C" in step
        elif not isinstance(a, Run) and not isinstance(b, Run):
            def plain(entry):
                return entry._replace(attributes=[(attribute, value) for attribute, value
                                                  in entry.attributes if not slashed(attribute)])
            a, b = [plain(e) for e in a], [plain(e) for e in b]
            if cleaned:
                a = [e for e in a if not e.path.endswith(b"/qelvor.shd")]
                b = [e for e in b if not e.path.endswith(b"/qelvor.shd")]
        out_old.append((step, a))
        out_new.append((step, b))
    return out_old, out_new


def restores_slash_names(observed):
    """In the slash-names scenario: the first restore brings back every attribute that the
    backup saw, those with '/' or '\\' in their names too."""
    snapshots = [data for step, data in observed if not isinstance(data, Run)]
    steps = [step for step, data in observed if not isinstance(data, Run)]
    before = snapshots[0]
    after = snapshots[steps.index(["/R", "/S", "."])]
    wanted = {(e.path, a, v) for e in before for a, v in e.attributes if slashed(a)}
    present = {(e.path, a, v) for e in after for a, v in e.attributes}
    return bool(wanted) and wanted <= present


WALK_STOP_LINE = re.compile(rb"^- error 5001 is encountered in directory traversing at : ", re.M)


def from_walk_stop_on(observed, other):
    """Both builds' observations up to the first run where the old build's walk stopped with
    5001; that run's console and status are compared no more, nor anything after it."""
    out = []
    for (step, data), (_, theirs) in zip(observed, other):
        if isinstance(data, Run) and WALK_STOP_LINE.search(theirs.stdout):
            out.append((step, data._replace(status=None, stdout=b"", stderr=b"")))
            break
        out.append((step, data))
    return out


def walk_takes_listed_directories(old, new):
    return from_walk_stop_on(old, old), from_walk_stop_on(new, old)


def walk_goes_past_long_files(observed):
    """A walk that left out a file whose path is too long (3208) and went on."""
    return any(isinstance(data, Run) and "/S" in step and b"error 3208 at : " in data.stdout and
               not WALK_STOP_LINE.search(data.stdout) for step, data in observed)


def walk_goes_on(old, new):
    return from_walk_stop_on(old, old), from_walk_stop_on(new, old)


def walk_goes_on_after_long_directory(observed):
    """A walk of /S that reported a directory too long to enter with 5001 and then went on to
    another directory: its echo line comes after the 5001 line, before the summary."""
    for step, data in observed:
        if not isinstance(data, Run) or "/S" not in step:
            continue
        for stop in WALK_STOP_LINE.finditer(data.stdout):
            rest = data.stdout[stop.end():].split(b"\n\n", 1)[0].split(b"\n")[1:]
            if any(line and not line.startswith((b"-", b" ", b"access denied: ")) for line in rest):
                return True
    return False


ALLOWED_DIFFERENCES = [
    Difference("walk-goes-on", "a directory whose path, or whose listing pattern, is too long "
               "for the system is reported with 5001 and skipped, and the walk goes on with its "
               "siblings (the old walk ended there)", "deep-paths", walk_goes_on,
               walk_goes_on_after_long_directory),
    Difference("slash-names", "attribute names holding '/' or '\\' now restore on Linux (the "
               "old build skipped them as unsafe)", "slash-names", slash_names_restore,
               restores_slash_names, windows=False),
    Difference("walk-listed-directories", "the walk enters the subdirectories that the "
               "directory's own listing found: under Windows a file whose path is too long, "
               "which that listing reports with 3208, no longer ends the walk with 5001 (the "
               "old walk's listing of directories only gave it too, where the file system "
               "does not filter)", "wine-deep", walk_takes_listed_directories,
               walk_goes_past_long_files),
]

EARLIER_DIFFERENCES = [
    Difference("help-text", "the help lists every switch, in both spellings", "wine-switches",
               each_side(help_texts)),
    Difference("damaged-dumps", "a damaged dump is checked: what a restore or verify of it does "
               "is compared no more", "damaged-log", each_side(up_to_damage)),
    Difference("check-lines", "dumps check themselves: a marker, a check line per record and an "
               "end line, in dumps and in /U's records", "round-trip",
               each_side(without_check_lines)),
    Difference("left-out-line", "a backup's summary counts the entries with streams its "
               "switches left out", "round-trip", each_side(without_left_out_line)),
    Difference("unsafe-as-error", "a name skipped as unsafe is an error: the exit status, the "
               "error counts, and /R /C keeping the dump that holds its streams", "slash-names",
               each_side(unsafe_skips_as_errors)),
    Difference("verify-statuses", "/V exits 2 when a comparison could not be made, 1 for "
               "differences alone", "verify-states", each_side(verify_statuses)),
    Difference("quiet-errors", "with /Q the error lines go to standard error", "quiet-log",
               each_side(without_standard_error)),
]


def apply_differences(differences, old, new):
    for difference in differences:
        old, new = difference.apply(old, new)
    return old, new


# ---- Comparing ----------------------------------------------------------------------------------


def report(seed, scenario, first_label, first, second_label, second):
    for (step, a), (_, b) in zip(first, second):
        if a != b:
            print(f"tree {seed} ({scenario}): differs after {step}", file=sys.stderr)
            if isinstance(a, list):
                for x, y in zip(a, b):
                    if x != y:
                        a, b = x, y
                        break
                else:
                    a, b = f"{len(a)} entries", f"{len(b)} entries"
            print(f"  {first_label}: {a!r}"[:1500], file=sys.stderr)
            print(f"  {second_label}: {b!r}"[:1500], file=sys.stderr)
            return
    if len(first) != len(second):
        print(f"tree {seed} ({scenario}): {len(first)} against {len(second)} observations",
              file=sys.stderr)


class Tally:
    def __init__(self):
        self.runs = collections.Counter()
        self.differing = collections.Counter()
        self.skipped = {}

    def add(self, scenario, differs):
        self.runs[scenario] += 1
        self.differing[scenario] += bool(differs)

    def print(self):
        for name in self.runs:
            print(f"  {name}: {self.runs[name]} trees, {self.differing[name]} with differences")
        for name, reason in self.skipped.items():
            print(f"  {name}: skipped: {reason}")
        total = sum(self.runs.values())
        print(f"{total} runs of trees, {sum(self.differing.values())} with differences")


def compare(tally, label, seed, old, new, differences):
    old, new = apply_differences(differences, old, new)
    tally.add(label, old != new)
    if old != new:
        report(seed, label, "old", old, "new", new)


def check_difference_cases(tally, differences, scenarios, play_one, tries=16):
    """Runs each applied difference's scenario, on trees of seed 1 up to `tries` until one shows
    it, and says whether the new build shows it, and that with it (and it alone) applied the
    builds match."""
    for difference in differences:
        scenario = scenarios.get(difference.scenario)
        label = f"case of {difference.name}"
        if scenario is None:
            tally.skipped[label] = f"its scenario {difference.scenario} is not run here"
            continue
        for seed in range(1, tries + 1):
            old, new = play_one(scenario, seed)
            raw_differs = old != new
            a, b = difference.apply(old, new)
            if difference.shows is not None:
                shown = difference.shows(new) and not difference.shows(old)
            else:
                shown = raw_differs
            if shown or a != b:
                break
        tally.add(label, a != b)
        if a != b:
            report(seed, label, "old", a, "new", b)
        if shown and raw_differs:
            print(f"  {difference.name}: shown by the new build in {scenario.name} (seed {seed}); "
                  f"with it applied {'nothing else differs' if a == b else 'the builds still differ'}")
        else:
            print(f"  {difference.name}: not shown: both builds behave alike in {scenario.name}")


def choose_differences(allow):
    if allow is None:
        return []
    if allow == "":
        return list(ALLOWED_DIFFERENCES)
    by_name = {d.name: d for d in ALLOWED_DIFFERENCES + EARLIER_DIFFERENCES}
    chosen = []
    for name in allow.split(","):
        if name not in by_name:
            sys.exit(f"no intended difference named {name!r} (see --list)")
        chosen.append(by_name[name])
    return chosen


def list_everything():
    print("Scenarios (native):")
    for s in NATIVE_SCENARIOS:
        print(f"  {s.name:18} {s.about or 'random trees'}")
    print("Scenarios (--windows, under Wine):")
    for s in WINDOWS_SCENARIOS:
        print(f"  {s.name:18} {s.about or 'random trees'}")
    print("Intended differences of this change (--allow):")
    for d in ALLOWED_DIFFERENCES:
        print(f"  {d.name:18} {d.reason}; shown by {d.scenario}")
    print("Of earlier changes (--allow=NAME,...):")
    for d in EARLIER_DIFFERENCES:
        print(f"  {d.name:18} {d.reason}; shown by {d.scenario}")


EPILOG = """\
examples:
  compare_builds.py old/qelvor new/qelvor                  # a quick check: 40 trees
  compare_builds.py old/qelvor new/qelvor --trees 300 --allow
  compare_builds.py old/qelvor new/qelvor --scenarios ntfs,deep-paths --trees 50
  compare_builds.py old/qelvor new/qelvor --trees 0 \\
      --windows old-win/qelvor.exe new-win/qelvor.exe --wine-trees 20
Trees are dealt out to the scenarios in turn; every fifth also runs the new build with /MT:8
against itself on one thread. The NTFS scenarios need root, mkntfs and ntfs-3g, the
ordinary-user one root (it makes the user qelvor-ci when missing); --windows needs Wine
(%s) and two builds of cmake/mingw-w64.cmake. Each is skipped, with its
reason, without. The default run takes well under a minute; 300 trees and 40 under Wine about
five.
""" % WINE


def main():
    parser = argparse.ArgumentParser(
        description="Runs two builds on the same trees and compares what they do.",
        epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", nargs="?", help="the old build's program")
    parser.add_argument("new", nargs="?", help="the new build's program")
    parser.add_argument("--trees", type=int, default=40,
                        help="native trees, dealt out to the scenarios in turn (default 40)")
    parser.add_argument("--seed", type=int, default=1, help="the first tree's seed (default 1)")
    parser.add_argument("--scenarios", default="",
                        help="only these scenarios, by name, comma-separated (see --list)")
    parser.add_argument("--mixed", action="store_true",
                        help="only: dumps the new build writes, restored by each build")
    parser.add_argument("--allow", nargs="?", const="", default=None, metavar="NAME,...",
                        help="take the intended differences out of both builds' observations: "
                             "this change's list, or the entries named; runs each entry's "
                             "scenario and says whether the new build shows it")
    parser.add_argument("--windows", nargs=2, metavar=("OLD_EXE", "NEW_EXE"),
                        help="also run the Windows scenarios with these two qelvor.exe under "
                             "Wine; the native OLD writes the dumps with streams they restore")
    parser.add_argument("--wine-trees", type=int, default=8,
                        help="trees for the Windows scenarios (default 8)")
    parser.add_argument("--list", action="store_true",
                        help="list the scenarios and the intended differences, and stop")
    args = parser.parse_args()
    if args.list:
        list_everything()
        return 0
    if args.new is None:
        parser.error("the old and the new build's programs are needed")
    differences = choose_differences(args.allow)
    wanted = set(filter(None, args.scenarios.split(",")))
    known = {s.name for s in NATIVE_SCENARIOS + WINDOWS_SCENARIOS}
    if wanted - known:
        sys.exit(f"no scenario named {', '.join(sorted(wanted - known))} (see --list)")

    base = tempfile.mkdtemp(prefix="qelvor-compare.")
    os.chmod(base, 0o755)  # the ordinary user reaches its trees below
    shm = tempfile.mkdtemp(prefix="qelvor-compare.", dir="/dev/shm") \
        if os.path.isdir("/dev/shm") else base
    old_binary, new_binary = os.path.abspath(args.old), os.path.abspath(args.new)
    tally = Tally()
    volume = None
    wine_prefix = None
    try:
        if args.mixed:
            for index in range(args.trees):
                seed = args.seed + index
                root = os.path.join(base, "tree")
                by_old = play_mixed(new_binary, old_binary, root, seed)
                by_new = play_mixed(new_binary, new_binary, root, seed)
                tally.add("mixed", by_old != by_new)
                if by_old != by_new:
                    report(seed, "mixed", "old restores", list(enumerate(by_old)),
                           "new restores", list(enumerate(by_new)))
            tally.print()
            return 1 if sum(tally.differing.values()) else 0

        # Where each kind of scenario can run here, or why not.
        roots = {"tmp": os.path.join(base, "tree"), "shm": os.path.join(shm, "tree")}
        runners = {"tmp": (Runner(old_binary), Runner(new_binary)),
                   "shm": (Runner(old_binary), Runner(new_binary))}
        missing = {}
        native = [s for s in NATIVE_SCENARIOS if not wanted or s.name in wanted]
        if any(s.where == "ntfs" for s in native):
            volume = NtfsVolume(tempfile.mkdtemp(prefix="ntfs.", dir=base))
            if volume.problem:
                missing["ntfs"] = volume.problem
            else:
                roots["ntfs"] = os.path.join(volume.mount_point, "tree")
                runners["ntfs"] = runners["tmp"]
        if any(s.where == "user" for s in native):
            user, problem = ensure_ordinary_user()
            if problem:
                missing["user"] = problem
            else:
                roots["user"] = os.path.join(base, "user-tree")
                runners["user"] = (Runner(old_binary, user), Runner(new_binary, user))
        for s in native:
            if s.where in missing:
                tally.skipped[s.name] = missing[s.where]
        runnable = [s for s in native if s.where not in missing]

        def play_native(scenario, seed):
            old_runner, new_runner = runners[scenario.where]
            root, words = roots[scenario.where], scenario.where == "ntfs"
            return (play(old_runner, root, seed, scenario, words=words),
                    play(new_runner, root, seed, scenario, words=words))

        native_names = {s.name for s in NATIVE_SCENARIOS}
        if any(d.scenario in native_names for d in differences):
            print("Intended differences:")
            check_difference_cases(tally, [d for d in differences if d.scenario in native_names],
                                   {s.name: s for s in runnable},
                                   play_native)
        for index in range(args.trees if runnable else 0):
            seed = args.seed + index
            scenario = runnable[index % len(runnable)]
            old, new = play_native(scenario, seed)
            compare(tally, scenario.name, seed, old, new, differences)
            # Every fifth tree: the new build on eight threads against itself on one.
            if index % 5 == 0 and any(isinstance(s, list) and "/S" in s for s in scenario.steps):
                threaded = play(runners[scenario.where][1], roots[scenario.where], seed,
                                with_threads(scenario), words=scenario.where == "ntfs")
                label = "/MT:8 against one thread"
                tally.add(label, [o for _, o in threaded] != [o for _, o in new])
                if [o for _, o in threaded] != [o for _, o in new]:
                    report(seed, f"{scenario.name}, {label}", "one thread", new, "/MT:8",
                           threaded)

        if args.windows:
            windows = [s for s in WINDOWS_SCENARIOS if not wanted or s.name in wanted]
            problem = None
            exes = [os.path.abspath(e) for e in args.windows]
            if not os.access(WINE, os.X_OK):
                problem = f"no Wine at {WINE} (Debian: wine64)"
            elif not all(os.path.isfile(e) for e in exes):
                problem = "no " + " or ".join(e for e in exes if not os.path.isfile(e))
                if shutil.which("x86_64-w64-mingw32-g++") is None:
                    problem += " and no MinGW-w64 compiler to build it (g++-mingw-w64-x86-64-posix)"
            if problem:
                for s in windows:
                    tally.skipped[s.name] = problem
            else:
                wine_prefix = tempfile.mkdtemp(prefix="qelvor-compare-wine.")
                env = dict(os.environ, WINEPREFIX=wine_prefix, WINEDEBUG="-all",
                           WINEDLLOVERRIDES="mscoree,mshtml=")
                # The prefix is made by the first program Wine starts, and a server kept up for
                # the whole run: neither is seen by the compared runs.
                subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-p"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run([WINE, exes[0], "--version"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
                old_runner, new_runner = Runner(exes[0], wine_env=env), Runner(exes[1],
                                                                               wine_env=env)
                reference = Runner(old_binary)
                root = os.path.join(base, "wine-tree")

                def play_wine(scenario, seed):
                    return (play(old_runner, root, seed, scenario, reference),
                            play(new_runner, root, seed, scenario, reference))

                windows_differences = [d for d in differences if d.windows]
                if windows_differences:
                    print("Intended differences under Wine:")
                    check_difference_cases(tally, windows_differences,
                                           {s.name: s for s in windows}, play_wine)
                for index in range(args.wine_trees if windows else 0):
                    seed = args.seed + index
                    scenario = windows[index % len(windows)]
                    old, new = play_wine(scenario, seed)
                    compare(tally, scenario.name, seed, old, new, windows_differences)
    finally:
        if volume is not None:
            if os.path.lexists(os.path.join(volume.mount_point, "tree")):
                shutil.rmtree(os.path.join(volume.mount_point, "tree"), ignore_errors=True)
            volume.close()
        if wine_prefix is not None:
            subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"],
                           env=dict(os.environ, WINEPREFIX=wine_prefix), capture_output=True)
            shutil.rmtree(wine_prefix, ignore_errors=True)
        shutil.rmtree(base, ignore_errors=True)
        shutil.rmtree(shm, ignore_errors=True)
    tally.print()
    return 1 if sum(tally.differing.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
