#!/usr/bin/env python3
"""Runs two builds of the program on the same random trees and compares what they do, byte for
byte: console output, exit status, every dump file, and the attributes a restore leaves; the
verifies of intact, stripped and damaged trees too.

Each tree is made anew from its seed at the same path for each build, with fixed times, so any
difference comes from the programs. Trees hold odd names (spaces, colons, backslashes, non-UTF-8
bytes, a leading dot), binary attribute values, symbolic links, FIFOs and empty directories; the
restores read both intact and randomly damaged dumps.

With --allow, the differences in ALLOWED_DIFFERENCES (each a function with the change it
allows) are taken out of both builds' observations first.

With --mixed, the new build's dumps are restored by each build instead, which must come to the
same: a reader of the old format reads the new one alike.

usage: compare_builds.py OLD_BINARY NEW_BINARY [--trees N] [--seed S] [--mixed]
Exit status 0 when every run matched, 1 otherwise. Needs root or user xattrs on /tmp.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

NAME_PARTS = ["a", "notes", "10:30", "back\\slash", " space ", ".hidden", "\u00e9t\u00e9",
              "\u4e88\u5b9a", "x" * 40, "*", "?", "[x]"]


def random_name(rng):
    name = rng.choice(NAME_PARTS) + str(rng.randrange(1000))
    if rng.random() < 0.1:
        return os.fsencode(name) + b"\xff\xfe"
    return os.fsencode(name)


DIRECTORY_TIME = 1234567891 * 10**9


def make_tree(root, seed, big_values=False):
    rng = random.Random(seed)
    os.makedirs(root)
    directories = [os.fsencode(root)]
    for _ in range(rng.randrange(1, 6)):
        parent = rng.choice(directories)
        child = os.path.join(parent, random_name(rng))
        if not os.path.exists(child):
            os.mkdir(child)
            directories.append(child)
    for directory in directories:
        for _ in range(rng.randrange(0, 8)):
            path = os.path.join(directory, random_name(rng))
            if os.path.lexists(path):
                continue
            kind = rng.random()
            if kind < 0.75:
                with open(path, "wb") as f:
                    f.write(os.urandom(rng.randrange(0, 64)) if rng.random() < 0.5 else b"text\n")
                for _ in range(rng.randrange(0, 4)):
                    value = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 300)))
                    os.setxattr(path, b"user." + random_name(rng), value)
            elif kind < 0.85:
                os.symlink(rng.choice([b"../elsewhere", b"/", b"missing"]), path)
            elif kind < 0.92:
                os.mkfifo(path)
            else:
                os.mkdir(path)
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
                try:
                    os.setxattr(big, b"user.v" + str(size).encode(), bytes(rng.randrange(256)
                                                                          for _ in range(size)))
                except OSError:
                    pass
    # Fixed times, so that both builds see the same LastWriteTime in every record.
    for directory, subdirs, files in os.walk(os.fsencode(root), topdown=False):
        for name in files + subdirs:
            os.utime(os.path.join(directory, name), ns=(10**18, 1234567891 * 10**9 + 123456789),
                     follow_symlinks=False)
        os.utime(directory, ns=(10**18, DIRECTORY_TIME))


def strip_attributes(root):
    for directory, subdirs, files in os.walk(os.fsencode(root)):
        for name in files + subdirs + [b"."]:
            path = os.path.join(directory, name)
            if os.path.islink(path):
                continue
            for attribute in os.listxattr(path, follow_symlinks=False):
                if attribute.startswith("user."):
                    os.removexattr(path, attribute, follow_symlinks=False)


def damage_dumps(root, rng):
    for directory, _, files in os.walk(os.fsencode(root)):
        if b"qelvor.shd" not in files:
            continue
        path = os.path.join(directory, b"qelvor.shd")
        data = bytearray(open(path, "rb").read())
        for _ in range(rng.randrange(1, 4)):
            if not data:
                break
            at = rng.randrange(len(data))
            choice = rng.random()
            if choice < 0.4:
                data[at] = rng.randrange(256)
            elif choice < 0.7:
                del data[at:at + rng.randrange(1, 40)]
            else:
                data[at:at] = rng.choice([b"\r\n", b"<", b"%", b"$ 3a 00", b"@ 04"])
        open(path, "wb").write(bytes(data))


# Times of this year, written while the programs run: they differ between any two runs.
RUN_TIME = re.compile(rb"LastWriteTime: 01d[d-f][0-9a-f]{12}")


def without_run_times(data):
    return RUN_TIME.sub(b"LastWriteTime: <time of the run>", data)


def snapshot(root):
    """Every entry's kind, size, mtime and user attributes, and every dump's bytes."""
    state = []
    for directory, subdirs, files in os.walk(os.fsencode(root)):
        subdirs.sort()
        for name in sorted(files + subdirs) + [b"."]:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            attributes = []
            if not os.path.islink(path):
                for attribute in sorted(os.listxattr(path, follow_symlinks=False)):
                    attributes.append((attribute, os.getxattr(path, attribute)))
            written = name in (b"qelvor.shd", b"qelvor.log")
            content = without_run_times(open(path, "rb").read()) if written else None
            # The files the program writes get the time of the run itself, and so does every
            # directory it writes one into; any other directory keeps the time the tree gave it.
            mtime = None if written else st.st_mtime_ns
            if os.path.isdir(path) and mtime != DIRECTORY_TIME:
                mtime = "changed by the run"
            state.append((path, st.st_mode, st.st_size, mtime, attributes, content))
    return state


def run(binary, arguments, cwd):
    result = subprocess.run([binary] + arguments, cwd=cwd, capture_output=True, timeout=60)
    return (result.returncode, without_run_times(result.stdout), result.stderr)


# What each build is asked to do on a fresh tree, step by step.
SCENARIOS = [
    [["/B", "/S", "/D", "/H", "."], ["/U", "."], "strip", ["/R", "/S", "."], ["/C", "/S", "."]],
    [["/B", "/S", "."], "damage", ["/R", "/S", "/L:../run.log", "."], ["/R", "/C", "/S", "."]],
    [["/B", "/S", "/K", "/Q", "/L:../quiet.log", "."], "strip", "damage", ["/R", "/S", "."]],
    [["/B", "."], ["/B", "/R", "."], ["/X", "."], ["/R", "nosuch", "."], ["/C", "."]],
    [["/B", "/S", "/H", "."], ["/V", "/S", "/H", "."], "strip", ["/V", "/S", "/H", "."],
     ["/R", "/S", "."], "damage", ["/V", "/S", "/H", "."], ["/V", "/S", "/D", "/K", "."]],
    # Directory records restored where no dump is written below: their times must stay.
    [["/B", "/D", "/H", "."], "strip", ["/R", "."], ["/V", "/D", "/H", "."], ["/R", "/C", "."]],
    [["/B", "/S", "/D", "/H", "/MT:8", "."], ["/V", "/S", "/D", "/H", "/MT:8", "."], "strip",
     ["/R", "/S", "/MT:8", "."], "damage", ["/R", "/S", "/MT:8", "."],
     ["/V", "/S", "/H", "/MT:8", "."], ["/C", "/S", "/MT:8", "."]],
]

# Scenarios whose trees lie on tmpfs, which keeps values up to 64 KiB.
BIG_VALUE_SCENARIOS = [
    [["/B", "/S", "/H", "."], "strip", ["/R", "/S", "."], ["/V", "/S", "/H", "."], "damage",
     ["/R", "/S", "."], ["/V", "/S", "/H", "."]],
]


def with_threads(scenario):
    """The scenario with /MT:8 added to every run of /S, which must change nothing visible."""
    return [step + ["/MT:8"] if isinstance(step, list) and "/S" in step else step
            for step in scenario]


def play(binary, root, seed, scenario, big_values=False):
    if os.path.lexists(root):
        shutil.rmtree(root)
    make_tree(root, seed, big_values)
    rng = random.Random(seed * 7 + 1)
    observed = []
    for step in scenario:
        if step == "strip":
            strip_attributes(root)
        elif step == "damage":
            damage_dumps(root, rng)
        else:
            observed.append((step, run(binary, step, root)))
        observed.append((step, snapshot(root)))
    return observed


def play_mixed(backup_binary, restore_binary, root, seed):
    """A backup by one build, its dumps restored by another: what the restore leaves (the
    attributes, times and dumps), which shows the dump format read alike. (The console and the
    exit status may differ where the builds count a skip differently.)"""
    if os.path.lexists(root):
        shutil.rmtree(root)
    make_tree(root, seed)
    run(backup_binary, ["/B", "/S", "/D", "/H", "."], root)
    strip_attributes(root)
    run(restore_binary, ["/R", "/S", "."], root)
    return [snapshot(root)]


# The differences a change was meant to make, each with what it allows; --allow applies them to
# both builds' observations before they are compared, so that everything else must still match.
CHECK_LINES = re.compile(rb"^(# Records checked with CRC32C|# Check: [0-9a-f]{8}|# End: \d+ records)"
                         rb"\r?\n", re.M)
LEFT_OUT_LINE = re.compile(rb"^Left out with named streams: .*\n", re.M)
ERROR_COUNT_LINES = re.compile(rb"^(Errors encountered .*|- dump file kept, .*|Verified .*|"
                               rb"\d+ dump files deleted\.)\n", re.M)


def without_check_lines(observed):
    """Dumps check themselves: a marker, a check line per record and an end line, in dumps and
    in /U's records."""
    out = []
    for step, data in observed:
        if isinstance(data, tuple):
            data = (data[0], CHECK_LINES.sub(b"", data[1]), data[2])
        else:
            data = [(path, mode, None if content is not None else size, mtime, attributes,
                     None if content is None else CHECK_LINES.sub(b"", content))
                    for path, mode, size, mtime, attributes, content in data]
        out.append((step, data))
    return out


def up_to_damage(observed):
    """A damaged dump is checked: what a restore or a verify of it does is compared no more."""
    for index, (step, _) in enumerate(observed):
        if step == "damage":
            return observed[:index]
    return observed


def without_left_out_line(observed):
    """A backup's summary counts the entries with streams its switches left out."""
    return [(step, (data[0], LEFT_OUT_LINE.sub(b"", data[1]), data[2]) if isinstance(data, tuple)
             else data) for step, data in observed]


def unsafe_skips_as_errors(observed):
    """A name skipped as unsafe is an error: the exit status, the error counts (a verify counts
    its record among the errors, not among the records compared), and /R /C keeping the dump
    that holds its streams."""
    out = []
    keeps_dump = False
    for step, data in observed:
        if isinstance(data, tuple) and b"- unsafe " in data[1]:
            data = (None, ERROR_COUNT_LINES.sub(b"", data[1]), data[2])
            keeps_dump = "/C" in step
        elif isinstance(data, tuple):
            keeps_dump = False
        elif keeps_dump:
            data = [entry for entry in data if not entry[0].endswith(b"qelvor.shd")]
        out.append((step, data))
    return out


def verify_statuses(observed):
    """/V exits 2 when a comparison could not be made, 1 for differences alone."""
    return [(step, (1 if data[0] == 2 and "/V" in step else data[0], data[1], data[2])
             if isinstance(data, tuple) else data) for step, data in observed]


def without_standard_error(observed):
    """With /Q the error lines go to standard error."""
    return [(step, (data[0], data[1], b"") if isinstance(data, tuple) else data)
            for step, data in observed]


HELP = re.compile(rb"\n\nQELVOR is a utility program .*", re.S)


def help_texts(observed):
    """The help lists every switch, in both spellings."""
    return [(step, (data[0], HELP.sub(b"\n\n<the help>", data[1]), data[2])
             if isinstance(data, tuple) else data) for step, data in observed]


ALLOWED_DIFFERENCES = [help_texts, up_to_damage, without_check_lines, without_left_out_line,
                       unsafe_skips_as_errors, verify_statuses, without_standard_error]


def allowed(observed):
    for difference in ALLOWED_DIFFERENCES:
        observed = difference(observed)
    return observed


def report(seed, first_label, first, second_label, second):
    for (step, a), (_, b) in zip(first, second):
        if a != b:
            print(f"tree {seed}: differs after {step}", file=sys.stderr)
            if isinstance(a, list):
                for x, y in zip(a, b):
                    if x != y:
                        a, b = x, y
                        break
            print(f"  {first_label}: {a!r}"[:1500], file=sys.stderr)
            print(f"  {second_label}: {b!r}"[:1500], file=sys.stderr)
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--trees", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--mixed", action="store_true",
                        help="only: dumps the new build writes, restored by each build")
    parser.add_argument("--allow", action="store_true",
                        help="apply ALLOWED_DIFFERENCES to both builds before comparing")
    args = parser.parse_args()
    base = tempfile.mkdtemp(prefix="qelvor-compare.")
    shm = tempfile.mkdtemp(prefix="qelvor-compare.", dir="/dev/shm") \
        if os.path.isdir("/dev/shm") else base
    mismatches = 0
    runs = 0
    old_binary, new_binary = os.path.abspath(args.old), os.path.abspath(args.new)
    try:
        for index in range(args.trees if args.mixed else 0):
            seed = args.seed + index
            root = os.path.join(base, "tree")
            by_old = play_mixed(new_binary, old_binary, root, seed)
            by_new = play_mixed(new_binary, new_binary, root, seed)
            runs += 1
            if by_old != by_new:
                mismatches += 1
                report(seed, "old restores", list(enumerate(by_old)), "new restores",
                       list(enumerate(by_new)))
        for index in range(0 if args.mixed else args.trees):
            seed = args.seed + index
            everything = SCENARIOS + BIG_VALUE_SCENARIOS
            scenario = everything[index % len(everything)]
            big = scenario in BIG_VALUE_SCENARIOS
            root = os.path.join(shm if big else base, "tree")
            old = play(old_binary, root, seed, scenario, big)
            new = play(new_binary, root, seed, scenario, big)
            if args.allow:
                old, new = allowed(old), allowed(new)
            runs += 1
            if old != new:
                mismatches += 1
                report(seed, "old", old, "new", new)
            # Every fifth tree: the new build on eight threads against itself on one.
            if index % 5 == 0 and any(isinstance(s, list) and "/S" in s for s in scenario):
                threaded = play(new_binary, root, seed, with_threads(scenario), big)
                if args.allow:
                    threaded = allowed(threaded)
                runs += 1
                if [o for _, o in threaded] != [o for _, o in new]:
                    mismatches += 1
                    report(seed, "one thread", new, "/MT:8", threaded)
    finally:
        shutil.rmtree(base, ignore_errors=True)
        shutil.rmtree(shm, ignore_errors=True)
    print(f"{runs} runs of trees, {mismatches} with differences")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
