#!/usr/bin/env python3
"""Times the program against getfattr / setfattr on the same trees and prints one table.

Run through bench/compare.sh, which builds the program first; see bench/README.md.

Every command is started directly (no shell) and reaped with wait4, which gives its wall time,
user and system time and peak resident set size. The commands of one tree are measured in
rounds, each round running every command once in turn (the order rotates from round to round),
so that a change of load on the machine falls on all of them alike. Whatever a command needs
(no dumps before a backup, no attributes before a restore) is prepared untimed before it, and
every restore is checked afterwards.
"""

import argparse
import datetime
import hashlib
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import time

SEED = 20240601
GENERATOR_VERSION = 1          # part of each cached tree's name: change it with the generator
DUMP_NAME = "qelvor.shd"
DUMP_SCRATCH_NAME = "qelvor.shd.new"
ATTRIBUTE_SHARE = 30           # per cent of the files that carry attributes
MT_COUNTS = (4, 8, 15)


# ---------------------------------------------------------------------------------------------
# Trees

class Tree:
    """A tree of `directories` × `files` under the cache directory, made from a fixed seed."""

    def __init__(self, directories, files, single_directory=False):
        self.directories = directories
        self.files = files
        self.single_directory = single_directory
        shape = f"flat{files}" if single_directory else f"{directories}x{files}"
        self.name = f"tree-{shape}-v{GENERATOR_VERSION}"
        self.expected = expected_attributes(self)

    @property
    def label(self):
        if self.single_directory:
            return f"1 directory of {self.files}"
        return f"{self.directories} × {self.files}"

    @property
    def file_count(self):
        return self.directories * self.files

    def directory_paths(self):
        """Every directory a /S run visits, the top one included."""
        if self.single_directory:
            return [self.name]
        return [self.name] + [f"{self.name}/dir{d}" for d in range(self.directories)]

    def file_paths(self):
        for directory in self.directory_paths()[-self.directories:]:
            for f in range(self.files):
                yield f"{directory}/file{f}.txt"


def expected_attributes(tree):
    """path → {attribute name: value}, the same for every run with the same seed."""
    rng = random.Random(SEED)
    expected = {}
    for path in tree.file_paths():
        if rng.getrandbits(32) % 100 >= ATTRIBUTE_SHARE:
            continue
        count = 1 + rng.getrandbits(32) % 3
        attributes = {}
        for a in range(count):
            size = 20 + rng.getrandbits(32) % 181
            attributes[f"user.attr{a}"] = rng.getrandbits(8 * size).to_bytes(size, "little")
        expected[path] = attributes
    return expected


def ensure_tree(tree):
    """Makes the tree once (under a temporary name, renamed when complete), then reuses it."""
    if os.path.isdir(tree.name):
        return False
    partial = tree.name + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    for directory in tree.directory_paths():
        os.makedirs(partial + directory[len(tree.name):], exist_ok=True)
    for path in tree.file_paths():
        target = partial + path[len(tree.name):]
        with open(target, "w") as file:
            file.write(f"contents of {path}\n")
        for name, value in tree.expected.get(path, {}).items():
            os.setxattr(target, name, value)
    os.rename(partial, tree.name)
    return True


def user_attributes(path):
    names = [n for n in os.listxattr(path, follow_symlinks=False) if n.startswith("user.")]
    return {n: os.getxattr(path, n, follow_symlinks=False) for n in names}


def attribute_differences(tree):
    """The files whose user attributes are not the expected ones."""
    return [p for p in tree.file_paths() if user_attributes(p) != tree.expected.get(p, {})]


def repair(tree):
    """Gives every file exactly its expected attributes (after a failed or interrupted run)."""
    for path in attribute_differences(tree):
        strip_file(path)
        for name, value in tree.expected.get(path, {}).items():
            os.setxattr(path, name, value)


def strip_file(path):
    for name in os.listxattr(path, follow_symlinks=False):
        if name.startswith("user."):
            os.removexattr(path, name, follow_symlinks=False)


def strip_attributes(tree):
    for path in tree.file_paths():
        strip_file(path)


def remove_dumps(tree):
    for directory in tree.directory_paths():
        for name in (DUMP_NAME, DUMP_SCRATCH_NAME):
            try:
                os.unlink(f"{directory}/{name}")
            except FileNotFoundError:
                pass


def dumps_digest(tree):
    """One digest over every directory's dump, or None when a directory has none."""
    digest = hashlib.sha256()
    for directory in tree.directory_paths():
        try:
            with open(f"{directory}/{DUMP_NAME}", "rb") as dump:
                digest.update(dump.read())
        except FileNotFoundError:
            return None
    return digest.hexdigest()


def dumps_size(tree):
    return sum(os.path.getsize(f"{d}/{DUMP_NAME}") for d in tree.directory_paths())


# ---------------------------------------------------------------------------------------------
# Running and measuring one command

class Result:
    def __init__(self, wall, user, system, rss_kb, status):
        self.wall, self.user, self.system, self.rss_kb, self.status = wall, user, system, rss_kb, status


LAUNCHER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools",
                               "measure_command.cc")
launcher = None


def ensure_launcher():
    """Builds tools/measure_command.cc into the cache directory when it is missing or stale."""
    global launcher
    launcher = os.path.abspath("measure_command")
    if (not os.path.exists(launcher)
            or os.path.getmtime(launcher) < os.path.getmtime(LAUNCHER_SOURCE)):
        subprocess.run(["c++", "-O2", "-o", launcher, LAUNCHER_SOURCE], check=True)


def run(argv, stdout_path=os.devnull):
    """Runs argv with stdout into stdout_path and stderr discarded, measured by the launcher."""
    environment = dict(os.environ, LC_ALL="C")
    done = subprocess.run([launcher, stdout_path] + argv, env=environment, check=True,
                          stdout=subprocess.PIPE, text=True)
    wall_ns, user_us, system_us, rss_kb, status = (int(x) for x in done.stdout.split())
    return Result(wall_ns / 1e9, user_us / 1e6, system_us / 1e6, rss_kb, status)


class Measured:
    """One command with what must hold before it and what is checked after it."""

    def __init__(self, key, argv, prepare=None, check=None, stdout_path=os.devnull):
        self.key, self.argv, self.prepare, self.check = key, argv, prepare, check
        self.stdout_path = stdout_path
        self.results = []
        self.failure = None

    def measure(self):
        if self.failure:
            return
        if self.prepare:
            self.prepare()
        os.sync()       # what the preparation changed is not written back during the command
        if self.stdout_path != os.devnull and os.path.exists(self.stdout_path):
            os.unlink(self.stdout_path)     # each run creates its output file anew
        result = run(self.argv, self.stdout_path)
        if result.status != 0:
            self.failure = f"exit status {result.status}"
        elif self.check:
            self.failure = self.check()
        if not self.failure:
            self.results.append(result)

    def median(self, field):
        return statistics.median(getattr(r, field) for r in self.results)

    def peak_rss(self):
        return max(r.rss_kb for r in self.results)


# ---------------------------------------------------------------------------------------------
# Which switches the binary knows

HELP_MARK = "is a utility program"
UNDEFINED_SWITCH = "Error - undefined switch specified"


def console_of(argv, scratch):
    output = os.path.join(scratch, "probe.out")
    result = run(argv, output)
    with open(output, "rb") as file:
        return result.status, file.read().decode("latin-1")


def make_probe_tree(scratch):
    probe = os.path.join(scratch, "probe")
    for d in range(3):
        os.makedirs(f"{probe}/d{d}", exist_ok=True)
        for f in range(3):
            path = f"{probe}/d{d}/f{f}"
            with open(path, "w") as file:
                file.write("x")
            os.setxattr(path, "user.tag", f"{d}{f}".encode())
    return probe


def why_not(output):
    if UNDEFINED_SWITCH in output:
        return "switch unknown"
    if HELP_MARK in output:
        return "prints the help"
    return None


def probe_switches(binary, scratch):
    """{switch list as text: None when usable, else why not} for /MT:n and /V."""
    probe = make_probe_tree(scratch)
    _, reference = console_of([binary, "/B", "/S", "/H", probe], scratch)
    known = {}
    for count in MT_COUNTS:
        status, output = console_of([binary, f"/MT:{count}", "/B", "/S", "/H", probe], scratch)
        reason = why_not(output)
        if not reason and (output != reference or status != 0):
            reason = "not a switch: output differs from one thread's"
        known[f"/MT:{count}"] = reason
    status, output = console_of([binary, "/V", "/S", "/H", probe], scratch)
    reason = why_not(output)
    if not reason and ("Verified" not in output or status != 0):
        reason = "no verify summary"
    known["/V"] = reason
    return known


# ---------------------------------------------------------------------------------------------
# The comparison on one tree

class Row:
    def __init__(self, operation, mine, peer, unavailable=None):
        self.operation, self.mine, self.peer, self.unavailable = operation, mine, peer, unavailable


def thread_switches(count):
    return [] if count == 1 else [f"/MT:{count}"]


def thread_label(count):
    return "1 thread" if count == 1 else f"/MT:{count}"


class TreeComparison:
    """The commands measured on one tree, what each needs before it, and their rows."""

    def __init__(self, tree, binary, scratch):
        self.tree, self.binary = tree, binary
        self.getfattr_text = os.path.join(scratch, f"{tree.name}.getfattr")
        self.getfattr, self.setfattr = shutil.which("getfattr"), shutil.which("setfattr")
        self.reference_digest = None      # the dumps of a single-threaded backup
        self.measured, self.rows = [], []

    def backup_argv(self, switches=()):
        return [self.binary, "/Q", "/B", "/S", "/H", *switches, self.tree.name]

    def getfattr_argv(self):
        return [self.getfattr, "-R", "-d", "-e", "hex", self.tree.name]

    # What must hold before a command, and what is checked after it.

    def no_dumps(self):
        remove_dumps(self.tree)

    def have_dumps(self):
        if dumps_digest(self.tree) is None:
            run(self.backup_argv())

    def stripped(self):
        self.have_dumps()
        if not os.path.exists(self.getfattr_text):
            run(self.getfattr_argv(), self.getfattr_text)
        strip_attributes(self.tree)

    def restored(self):
        differing = attribute_differences(self.tree)
        if differing:
            repair(self.tree)
            return f"{len(differing)} files restored wrongly"
        return None

    def backed_up(self):
        """Every directory has its dump, and /MT wrote the same bytes as one thread."""
        digest = dumps_digest(self.tree)
        if digest is None:
            return "a directory without a dump"
        return None if digest == self.reference_digest else "dumps differ from one thread's"

    # The rows.

    def add(self, key, argv, **options):
        m = Measured(key, argv, **options)
        self.measured.append(m)
        return m

    def plan(self, known):
        peer_backup = self.add("getfattr", self.getfattr_argv(), prepare=self.no_dumps,
                               stdout_path=self.getfattr_text)
        peer_restore = self.add("setfattr", [self.setfattr, f"--restore={self.getfattr_text}"],
                                prepare=self.stripped, check=self.restored)
        backups = {}
        for count in (1,) + MT_COUNTS:
            label = thread_label(count)
            unavailable = known.get(f"/MT:{count}") if count > 1 else None
            if unavailable:
                self.rows += [Row(f"{op}, {label}", None, None, unavailable) for op in ("backup", "restore")]
                continue
            switches = thread_switches(count)
            backups[count] = self.add(f"B{count}", self.backup_argv(switches), prepare=self.no_dumps,
                                      check=self.backed_up)
            restore = self.add(f"R{count}", [self.binary, "/Q", "/R", "/S", *switches, self.tree.name],
                               prepare=self.stripped, check=self.restored)
            self.rows += [Row(f"backup, {label}", backups[count], peer_backup),
                          Row(f"restore, {label}", restore, peer_restore)]
        for count in (1, 8):
            label = f"verify, {thread_label(count)}"
            unavailable = known.get("/V") or (known.get("/MT:8") if count > 1 else None)
            if unavailable or count not in backups:
                self.rows.append(Row(label, None, None, unavailable))
                continue
            argv = [self.binary, "/Q", "/V", "/S", "/H", *thread_switches(count), self.tree.name]
            self.rows.append(Row(label, self.add(f"V{count}", argv, prepare=self.have_dumps),
                                 backups[count]))

    def measure(self, rounds):
        """Rounds of every command in turn, the order rotating; returns the output sizes."""
        repair(self.tree)
        remove_dumps(self.tree)
        run(self.backup_argv())           # warms the cache and gives the reference dumps
        self.reference_digest = dumps_digest(self.tree)
        for round_number in range(rounds):
            shift = round_number % len(self.measured)
            for m in self.measured[shift:] + self.measured[:shift]:
                m.measure()
        sizes = (dumps_size(self.tree) if dumps_digest(self.tree) else 0,
                 os.path.getsize(self.getfattr_text))
        remove_dumps(self.tree)
        repair(self.tree)
        return sizes


def compare_tree(tree, binary, known, rounds, scratch):
    comparison = TreeComparison(tree, binary, scratch)
    comparison.plan(known)
    sizes = comparison.measure(rounds)
    return comparison.rows, sizes


# ---------------------------------------------------------------------------------------------
# Memory of a single-threaded backup against the number of files

def memory_rows(binary, trees, rounds):
    rows = []
    getfattr = shutil.which("getfattr")
    for tree in trees:
        mine = Measured("B", [binary, "/Q", "/B", "/S", "/H", tree.name],
                        prepare=lambda t=tree: remove_dumps(t))
        peer = Measured("getfattr", [getfattr, "-R", "-d", "-e", "hex", tree.name],
                        prepare=lambda t=tree: remove_dumps(t))
        for _ in range(rounds):
            mine.measure()
            peer.measure()
        remove_dumps(tree)
        rows.append((tree, mine, peer))
    return rows


# ---------------------------------------------------------------------------------------------
# The table

def ms(seconds):
    return f"{seconds * 1000:.0f}"


def pair(mine, peer, field):
    return f"{ms(mine.median(field))} / {ms(peer.median(field))}"


def row_cells(tree, row):
    mine_text = " ".join(row.mine.argv[1:-1]) if row.mine else ""
    if row.unavailable or not row.mine:
        return [tree.label, row.operation, "n/a", "n/a", "n/a", "n/a", "n/a",
                f"n/a ({row.unavailable})"]
    for m in (row.mine, row.peer):
        if m.failure or not m.results:
            return [tree.label, row.operation, "failed", "", "", "", "",
                    f"{m.key}: {m.failure}"]
    ratio = row.mine.median("wall") / row.peer.median("wall")
    peer_name = os.path.basename(row.peer.argv[0])
    if peer_name.startswith("qelvor"):
        peer_name = "qelvor " + " ".join(row.peer.argv[1:-1])
    return [tree.label, row.operation, pair(row.mine, row.peer, "wall"), f"**{ratio:.2f}**",
            pair(row.mine, row.peer, "user"), pair(row.mine, row.peer, "system"),
            f"{row.mine.peak_rss()} / {row.peer.peak_rss()}", f"`{mine_text}` vs {peer_name}"]


def print_markdown(header, lines):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for line in lines:
        print("| " + " | ".join(line) + " |")


def core_count():
    return len(os.sched_getaffinity(0))


def print_environment(binary, rounds, large_rounds, quick):
    cores = core_count()
    large = "" if quick else f" ({large_rounds} on 2000 × 100)"
    print(f"date: {datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}; "
          f"binary: {binary}; medians of {rounds} rounds{large}")
    note = "" if cores >= 8 else " (FEWER THAN 8 CORES: the /MT:8 and /MT:15 rows cannot show their gain)"
    print(f"machine: {cores} cores{note}, {platform.system()} {platform.release()}, "
          f"load average {os.getloadavg()[0]:.1f} at the start")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--quick", action="store_true",
                        help="the 200 × 100 tree only, 3 rounds, memory up to 10^4 files")
    parser.add_argument("--rounds", type=int,
                        help="rounds on the 200 × 100 tree and the memory trees (7, quick 3)")
    parser.add_argument("--large-rounds", type=int, default=3,
                        help="rounds on the 2000 × 100 tree (3: each restore there is prepared "
                             "by removing 120 000 attributes, about 30 s)")
    parser.add_argument("--cache", default="/tmp/qelvor-bench-cache")
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.binary)
    rounds = arguments.rounds or (3 if arguments.quick else 7)
    for tool in ("getfattr", "setfattr"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (Debian package attr)")

    os.makedirs(arguments.cache, exist_ok=True)
    os.chdir(arguments.cache)        # relative names, so that setfattr --restore finds the files
    scratch = os.path.abspath(f"run-{os.getpid()}")
    os.makedirs(scratch)
    ensure_launcher()
    try:
        report(binary, arguments.quick, rounds, arguments.large_rounds, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def report(binary, quick, rounds, large_rounds, scratch):
    print_environment(binary, rounds, large_rounds, quick)
    sys.stdout.flush()
    known = probe_switches(binary, scratch)
    compared = [Tree(200, 100)] + ([] if quick else [Tree(2000, 100)])
    memory = [Tree(10, 100), Tree(100, 100), Tree(1, 1000, True), Tree(1, 10000, True)]
    if not quick:
        memory[2:2] = [Tree(1000, 100)]
        memory.append(Tree(1, 100000, True))
    for tree in compared + memory:
        if ensure_tree(tree):
            print(f"(made {tree.name} in {os.getcwd()})", file=sys.stderr, flush=True)

    lines, sizes = [], []
    for tree in compared:
        tree_rounds = large_rounds if tree.file_count > 100000 else rounds
        rows, size = compare_tree(tree, binary, known, tree_rounds, scratch)
        lines += [row_cells(tree, row) for row in rows]
        sizes.append((tree, size))
    print()
    print_markdown(["tree", "operation", "wall ms qelvor / peer", "ratio", "user ms", "sys ms",
                    "peak RSS kB", "commands"], lines)
    print()
    for tree, (dumps, text) in sizes:
        print(f"{tree.label}: {tree.file_count} files, {len(tree.expected)} with "
              f"{sum(len(a) for a in tree.expected.values())} attributes; dumps {dumps / 1e6:.1f} MB, "
              f"getfattr text {text / 1e6:.1f} MB")
    print()
    memory_lines = []
    for tree, mine, peer in memory_rows(binary, memory, rounds):
        if mine.failure or peer.failure:
            memory_lines.append([str(tree.file_count), tree.label, "failed", mine.failure or peer.failure, ""])
            continue
        memory_lines.append([str(tree.file_count), tree.label, str(mine.peak_rss()),
                             str(peer.peak_rss()), pair(mine, peer, "wall")])
    print_markdown(["files", "shape", "qelvor /B /S /H peak RSS kB", "getfattr peak RSS kB",
                    "wall ms qelvor / getfattr"], memory_lines)
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
