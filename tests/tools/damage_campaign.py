#!/usr/bin/env python3
"""A seeded damage campaign: a real tree is backed up, its dump is damaged in one place (a byte
cut, a line deleted or duplicated, one hex digit of a data line changed, the first character of
a line changed), the tree loses or changes its attributes, and the damaged dump is restored.

After each restore every recorded attribute must hold exactly its recorded value or the value it
had before the restore (never a third one, never an attribute the dump does not record), and the
exit status must be 1 whenever a recorded value did not come back. Prints the counts of silent
losses and wrong values; exit status 1 when either is not zero.

usage: damage_campaign.py BINARY [--cases N] [--seed S]
Needs user extended attributes in the temporary directory (root, or a file system that keeps
them for an ordinary user).
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

DAMAGES = ["cut", "delete line", "duplicate line", "hex digit", "first character"]


def make_tree(root, rng):
    recorded = {}
    for index in range(12):
        name = f"file{index}.txt"
        path = os.path.join(root, name)
        with open(path, "wb") as f:
            f.write(b"data %d\n" % index)
        values = {}
        for k in range(rng.randrange(1, 4)):
            size = rng.choice([1, 5, 16, 17, 40, 300])
            values[f"user.a{k}"] = bytes(rng.randrange(256) for _ in range(size))
        for attribute, value in values.items():
            os.setxattr(path, attribute, value)
        recorded[name] = values
    return recorded


def attributes(path):
    return {a: os.getxattr(path, a) for a in os.listxattr(path) if a.startswith("user.")}


# Before each restore: half the recorded attributes hold an old value, the others are gone.
def prepare(root, recorded, rng):
    before = {}
    for name, values in recorded.items():
        path = os.path.join(root, name)
        for attribute in attributes(path):
            os.removexattr(path, attribute)
        state = {}
        for attribute in values:
            if rng.random() < 0.5:
                old = b"old value of " + attribute.encode()
                os.setxattr(path, attribute, old)
                state[attribute] = old
        before[name] = state
    return before


def damage(dump, kind, rng):
    lines = dump.split(b"\r\n")
    first = 1  # the signature line stays: without it the dump is no dump
    if kind == "cut":
        return dump[:rng.randrange(len(lines[0]) + 2, len(dump))]
    at = rng.randrange(first, len(lines) - 1)
    if kind == "delete line":
        del lines[at]
    elif kind == "duplicate line":
        lines.insert(at, lines[at])
    elif kind == "hex digit":
        data = [i for i, line in enumerate(lines) if line.startswith(b"% ") and b"skipped" not in line]
        at = rng.choice(data)
        line = bytearray(lines[at])
        columns = [3 * k + 2 + rng.randrange(2) for k in range(16) if line[3 * k + 2:3 * k + 3] != b"-"]
        spot = rng.choice(columns)
        line[spot] = rng.choice([c for c in b"0123456789abcdef" if c != line[spot]])
        lines[at] = bytes(line)
    else:
        if lines[at]:
            lines[at] = bytes([rng.choice(b"<#$%@x")]) + lines[at][1:]
    return b"\r\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    base = tempfile.mkdtemp(prefix="qelvor-damage.")
    root = os.path.join(base, "tree")
    os.mkdir(root)
    silent_losses = wrong_values = 0
    try:
        recorded = make_tree(root, rng)
        subprocess.run([args.binary, "/Q", "/B", root], check=True)
        dump = open(os.path.join(root, "qelvor.shd"), "rb").read()
        for case in range(args.cases):
            kind = DAMAGES[case % len(DAMAGES)]
            damaged = damage(dump, kind, rng)
            before = prepare(root, recorded, rng)
            with open(os.path.join(root, "qelvor.shd"), "wb") as f:
                f.write(damaged)
            status = subprocess.run([args.binary, "/Q", "/R", root],
                                    stderr=subprocess.DEVNULL).returncode
            lost = False
            for name, values in recorded.items():
                now = attributes(os.path.join(root, name))
                for attribute in set(now) | set(values):
                    value = now.get(attribute)
                    if attribute in values and value == values[attribute]:
                        continue
                    if value == before[name].get(attribute):
                        lost = lost or attribute in values
                        continue
                    wrong_values += 1
                    print(f"case {case} ({kind}): {name} {attribute} holds {value!r}",
                          file=sys.stderr)
            if lost and status != 1:
                silent_losses += 1
                print(f"case {case} ({kind}): a value did not come back, exit status {status}",
                      file=sys.stderr)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"{args.cases} damaged dumps: {silent_losses} silent losses, {wrong_values} wrong values")
    return 1 if silent_losses or wrong_values else 0


if __name__ == "__main__":
    sys.exit(main())
