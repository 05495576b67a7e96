#!/usr/bin/env python3
"""Where a backup and a restore of the 200 × 100 tree spend their time.

Run through bench/profile.sh, which builds the program with debug information first; see
bench/README.md. Four looks, each at the program and at the tool users would otherwise use:
  - strace -c -f: system calls by name, per file of the tree;
  - strace -f of one directory: the calls made for one file with attributes and one without;
  - perf record -e cpu-clock (when perf works here): samples by symbol, user and kernel;
  - valgrind --tool=callgrind: user-space instructions by function.
Raw outputs stay in the output directory.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the trees and their preparation)

TREE = compare.Tree(200, 100)


def tool(name):
    path = shutil.which(name)
    if not path:
        sys.exit(f"{name} is missing")
    return path


def quiet(argv, stdout=subprocess.DEVNULL):
    subprocess.run(argv, stdout=stdout, stderr=subprocess.DEVNULL, check=True)


# ---------------------------------------------------------------------------------------------
# What each command needs before it runs

def before_backup():
    compare.remove_dumps(TREE)


def before_restore(binary):
    def prepare():
        if compare.dumps_digest(TREE) is None:
            quiet([binary, "/Q", "/B", "/S", "/H", TREE.name])
        compare.strip_attributes(TREE)
    return prepare


def before_verify(binary):
    def prepare():
        if compare.dumps_digest(TREE) is None:
            quiet([binary, "/Q", "/B", "/S", "/H", TREE.name])
        compare.repair(TREE)
    return prepare


def after_restore():
    differing = compare.attribute_differences(TREE)
    compare.repair(TREE)
    if differing:
        sys.exit(f"{len(differing)} files restored wrongly")


class Subject:
    def __init__(self, label, argv, prepare, finish=None, stdout=None):
        self.label, self.argv, self.prepare, self.finish, self.stdout = label, argv, prepare, finish, stdout

    def run(self, wrapper):
        self.prepare()
        os.sync()
        with open(self.stdout or os.devnull, "wb") as out:
            subprocess.run(wrapper + self.argv, stdout=out, stderr=subprocess.DEVNULL, check=True)
        if self.finish:
            self.finish()


def subjects(binary, out):
    getfattr_text = os.path.join(out, "getfattr.txt")
    backup = [
        Subject("qelvor /Q /B /S /H", [binary, "/Q", "/B", "/S", "/H", TREE.name], before_backup),
        Subject("getfattr -R -d -e hex", [tool("getfattr"), "-R", "-d", "-e", "hex", TREE.name],
                before_backup, stdout=getfattr_text),
    ]
    restore = [
        Subject("qelvor /Q /R /S", [binary, "/Q", "/R", "/S", TREE.name], before_restore(binary),
                after_restore),
        Subject("setfattr --restore", [tool("setfattr"), f"--restore={getfattr_text}"],
                before_restore(binary), after_restore),
    ]
    # A verify reads what a restore reads and what a backup lists: its reference is the backup.
    verify = [
        Subject("qelvor /Q /V /S /H", [binary, "/Q", "/V", "/S", "/H", TREE.name],
                before_verify(binary)),
        Subject("qelvor /Q /B /S /H", [binary, "/Q", "/B", "/S", "/H", TREE.name], before_backup),
    ]
    return [("backup", backup), ("restore", restore), ("verify", verify)]


def callgrind_total(subject, data):
    subject.run([tool("valgrind"), "--tool=callgrind", f"--callgrind-out-file={data}"])
    annotated = subprocess.run([tool("callgrind_annotate"), "--auto=no", "--threshold=100", data],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    total = re.search(r"([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", annotated)
    return int(total.group(1).replace(",", "")) if total else 0


def print_against(binary, baseline, out):
    """Instructions and system calls of this build and of `baseline`, measured one after the
    other on the same tree."""
    print(f"\n## This build against {baseline}\n")
    print("| operation | instructions (baseline / this) | system calls (baseline / this) |")
    print("|---|---|---|")
    for (operation, pair), (_, old_pair) in zip(subjects(binary, out), subjects(baseline, out)):
        new, old = pair[0], old_pair[0]
        counts = []
        for subject, tag in ((old, "baseline"), (new, "this")):
            data = os.path.join(out, f"against-{operation}-{tag}.callgrind")
            trace = os.path.join(out, f"against-{operation}-{tag}.strace")
            calls = sum(calls for calls, _ in strace_counts(subject, trace).values())
            counts.append((callgrind_total(subject, data), calls))
        (old_ir, old_calls), (new_ir, new_calls) = counts
        print(f"| {operation} | {old_ir:,} / {new_ir:,} ({new_ir / max(old_ir, 1):.3f}) | "
              f"{old_calls:,} / {new_calls:,} |")


# ---------------------------------------------------------------------------------------------
# strace -c: calls by name

def strace_counts(subject, path):
    subject.run([tool("strace"), "-c", "-f", "-o", path])
    counts = {}
    with open(path) as table:
        for line in table:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors], syscall
            if len(fields) >= 5 and re.fullmatch(r"[\d.]+", fields[0]) and fields[-1] != "total":
                errors = int(fields[4]) if len(fields) == 6 else 0
                counts[fields[-1]] = (int(fields[3]), errors)
    return counts


def print_call_counts(operation, pair, out):
    counts = [strace_counts(s, os.path.join(out, f"{operation}-{os.path.basename(s.argv[0])}.strace"))
              for s in pair]
    files = TREE.file_count
    names = sorted(set(counts[0]) | set(counts[1]), key=lambda n: -counts[0].get(n, (0, 0))[0])
    print(f"\n### {operation}: system calls (strace -c -f), {files} files, "
          f"{len(TREE.expected)} with {sum(len(a) for a in TREE.expected.values())} attributes\n")
    print(f"| call | {pair[0].label} | per file | {pair[1].label} | per file |")
    print("|---|---|---|---|---|")
    for name in names:
        cells = []
        for c in counts:
            calls, errors = c.get(name, (0, 0))
            shown = f"{calls}" + (f" ({errors} failed)" if errors else "")
            cells += [shown, f"{calls / files:.2f}"]
        if max(c.get(name, (0, 0))[0] for c in counts) >= 10:
            print(f"| {name} | " + " | ".join(cells) + " |")
    totals = [sum(calls for calls, _ in c.values()) for c in counts]
    print(f"| **all** | {totals[0]} | {totals[0] / files:.2f} | {totals[1]} | {totals[1] / files:.2f} |")
    return counts


# ---------------------------------------------------------------------------------------------
# strace -f of one directory: the calls of single entries

def file_with_attributes(directory, wanted):
    """The first file of `directory` whose attribute count is `wanted` (0 for none)."""
    for f in range(TREE.files):
        path = f"{directory}/file{f}.txt"
        if len(TREE.expected.get(path, {})) == wanted:
            return f"file{f}.txt"
    return None


def entry_calls(trace_path, name):
    """The calls from the first one that names `name` up to the first that names another file."""
    lines, started = [], False
    with open(trace_path) as trace:
        for line in trace:
            call = re.sub(r"^\d+\s+", "", line.rstrip())
            mentions = re.findall(r"file\d+\.txt", call)
            if not started and name in mentions:
                started = True
            elif started and mentions and name not in mentions:
                break
            if started:
                lines.append(call if len(call) < 150 else call[:147] + "...")
    return lines


def print_entry_traces(binary, out):
    directory = f"{TREE.name}/dir0"
    names = [file_with_attributes(directory, n) for n in (0, 2)]
    cases = [
        ("backup", [binary, "/Q", "/B", "/H", directory], before_backup),
        ("restore", [binary, "/Q", "/R", directory], before_restore(binary)),
    ]
    for operation, argv, prepare in cases:
        trace = os.path.join(out, f"{operation}-dir0.trace")
        prepare()
        quiet([tool("strace"), "-f", "-s", "40", "-o", trace] + argv)
        compare.repair(TREE)
        for name, count in zip(names, (0, 2)):
            calls = entry_calls(trace, name)
            if operation == "restore" and count == 0:
                continue        # nothing is done for a file without streams but the walk's look
            print(f"\n{operation} of {name} ({count} attributes): {len(calls)} calls\n")
            print("```")
            print("\n".join(calls))
            print("```")


def print_call_kinds(binary, out):
    """Which statx calls come from a listing and which from an open; how large the writes are."""
    trace = os.path.join(out, "backup-kinds.trace")
    before_backup()
    quiet([tool("strace"), "-f", "-e", "trace=statx,write", "-s", "0", "-o", trace,
           binary, "/Q", "/B", "/S", "/H", TREE.name])
    relative = by_path = writes = written = small = 0
    with open(trace) as lines:
        for line in lines:
            call = re.sub(r"^\d+\s+", "", line.strip())
            m = re.match(r"statx\((\w+),", call)
            if m:
                if m.group(1).isdigit():
                    relative += 1
                else:
                    by_path += 1
            m = re.match(r"write\(\d+, .*= (\d+)$", call)
            if m:
                writes += 1
                written += int(m.group(1))
                small += int(m.group(1)) <= 1024
    print(f"\nbackup with /S: {relative} statx relative to an open listing (each directory is "
          f"listed twice: by the walk and by the directory's backup), {by_path} statx by path "
          f"(the open of each entry); {writes} writes of {written:,} bytes, {written / writes:.0f} "
          f"bytes on average, {small} of at most 1 KiB")


# ---------------------------------------------------------------------------------------------
# perf and callgrind: where the instructions and samples are

def perf_works():
    done = subprocess.run([tool("perf"), "stat", "-e", "cpu-clock", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return done.returncode == 0 and "not supported" not in done.stderr


def perf_report(data, *options):
    return subprocess.run([tool("perf"), "report", "-i", data, "--stdio", "-g", "none"] + list(options),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def report_rows(report):
    """(percent, self percent or None, the rest) of each line of a perf report."""
    rows = []
    for line in report.splitlines():
        m = re.match(r"\s*([\d.]+)%\s+(?:([\d.]+)%\s+)?(.*\S)", line)
        if m:
            rows.append((float(m.group(1)), m.group(2) and float(m.group(2)), m.group(3)))
    return rows


def syscall_of(symbol):
    """The system call a libc wrapper symbol stands for: "__GI___libc_write" gives "write"."""
    return re.sub(r"^(__GI_)?(__libc_|___libc_|__)*", "", symbol)


def cpu_seconds(subject):
    """User and system time of one run without a profiler."""
    compare.ensure_launcher()
    subject.prepare()
    os.sync()
    result = compare.run(subject.argv, subject.stdout or os.devnull)
    if subject.finish:
        subject.finish()
    return result.user + result.system


def print_perf(operation, subject, counts, out):
    name = os.path.basename(subject.argv[0])
    data = os.path.join(out, f"{operation}-{name}.perf.data")
    cpu = cpu_seconds(subject)
    subject.run([tool("perf"), "record", "-q", "-e", "cpu-clock", "-F", "20000", "-g", "-o", data, "--"])
    by_object = perf_report(data, "--no-children", "--sort", "dso")
    samples = re.search(r"# Samples: (\S+)", by_object)
    print(f"\n{operation}, {subject.label}: perf (cpu-clock at 20 kHz with call chains, "
          f"{samples.group(1) if samples else '?'} samples; {cpu * 1000:.0f} ms of CPU in a run "
          f"without the profiler; time spent waiting, off the CPU, is not sampled)\n")
    shares = [f"{dso} {pct:.1f} %" for pct, _, dso in report_rows(by_object)
              if pct >= 0.5]
    print("by object: " + ", ".join(shares) + "\n")
    # A libc wrapper's share with everything below it is the whole cost of that call.
    print("| call | calls | share of samples | ≈ CPU ms | ≈ CPU µs per call |")
    print("|---|---|---|---|---|")
    inclusive = report_rows(perf_report(data, "--children", "--sort", "sym"))
    for pct, _, symbol in inclusive:
        call = syscall_of(symbol.replace("[.] ", ""))
        if symbol.startswith("[.]") and call in counts and counts[call][0] >= 100 and pct >= 0.5:
            ms = pct / 100 * cpu * 1000
            print(f"| {call} | {counts[call][0]} | {pct:.1f} % | {ms:.0f} | {ms * 1000 / counts[call][0]:.1f} |")
    print("\nbusiest functions (own samples, at least 0.8 %):\n")
    print("```")
    for pct, _, rest in report_rows(perf_report(data, "--no-children", "--sort", "dso,sym"))[:30]:
        if pct >= 0.8:
            print(f"{pct:6.2f} %  {rest}")
    print("```")


SOURCE_GROUPS = [
    ("src/output (OutputSink)", "/src/output/"),
    ("src/dump (record and hex line writers)", "/src/dump/"),
    ("src/dirops (directory processor, restorer)", "/src/dirops/"),
    ("src/walk", "/src/walk/"),
    ("src/app", "/src/app/"),
    ("src/platform/posix (the layer)", "/src/platform/"),
    ("libc malloc / free", "/malloc/"),
    ("libstdc++ (strings of the layer)", "libstdc++"),
    ("C++ headers inlined into the layer (std::string)", "/usr/include/c++/"),
]


def print_callgrind(operation, subject, out):
    data = os.path.join(out, f"{operation}-{os.path.basename(subject.argv[0])}.callgrind")
    subject.run([tool("valgrind"), "--tool=callgrind", f"--callgrind-out-file={data}"])
    annotated = subprocess.run([tool("callgrind_annotate"), "--auto=no", "--threshold=100", data],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    total = re.search(r"([\d,]+) \(100.0%\)\s+PROGRAM TOTALS", annotated)
    total_ir = int(total.group(1).replace(",", "")) if total else 0
    functions = []
    for line in annotated.splitlines():
        m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S.*)", line)
        if m and "PROGRAM TOTALS" not in line:
            functions.append((int(m.group(1).replace(",", "")), m.group(2)))
    print(f"\n{operation}, {subject.label}: user instructions (callgrind): {total_ir:,}, "
          f"{total_ir / TREE.file_count:,.0f} per file\n")
    if os.path.basename(subject.argv[0]).startswith("qelvor"):
        groups = {}
        for count, where in functions:
            label = next((g for g, mark in SOURCE_GROUPS if mark in where), "other (libc, loader)")
            groups[label] = groups.get(label, 0) + count
        print("| code | instructions | share |")
        print("|---|---|---|")
        for label, count in sorted(groups.items(), key=lambda item: -item[1]):
            print(f"| {label} | {count:,} | {100 * count / total_ir:.1f} % |")
        print()
    print("```")
    for count, where in functions[:18]:
        where = re.sub(r"\(.*\)(?= \[|$)", "(...)", where)         # no argument lists
        where = re.sub(r" \[[^]]*\]$", "", where).replace("/work/wt-bench/", "")
        print(f"{count:>12,} {100 * count / total_ir:5.1f} %  {where}")
    print("```")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cache", default="/tmp/qelvor-bench-cache")
    parser.add_argument("--out", required=True)
    parser.add_argument("--against", help="a baseline binary to measure in the same run")
    parser.add_argument("--against-only", action="store_true",
                        help="with --against: only the table of the two builds")
    arguments = parser.parse_args()
    binary = os.path.abspath(arguments.binary)
    out = os.path.abspath(arguments.out)
    os.makedirs(out, exist_ok=True)
    os.makedirs(arguments.cache, exist_ok=True)
    os.chdir(arguments.cache)
    compare.ensure_tree(TREE)
    compare.repair(TREE)
    compare.remove_dumps(TREE)

    print(f"binary: {binary}; tree {TREE.label} in {arguments.cache}; raw outputs in {out}")
    if arguments.against and arguments.against_only:
        print_against(binary, os.path.abspath(arguments.against), out)
        compare.remove_dumps(TREE)
        return
    plan = subjects(binary, out)
    counts = {operation: print_call_counts(operation, pair, out) for operation, pair in plan}
    print_entry_traces(binary, out)
    print_call_kinds(binary, out)
    if perf_works():
        for operation, pair in plan:
            for subject, subject_counts in zip(pair, counts[operation]):
                print_perf(operation, subject, subject_counts, out)
    else:
        print("\nperf cannot sample here; callgrind only")
    for operation, pair in plan:
        for subject in pair:
            print_callgrind(operation, subject, out)
    if arguments.against:
        print_against(binary, os.path.abspath(arguments.against), out)
    compare.remove_dumps(TREE)


if __name__ == "__main__":
    main()
