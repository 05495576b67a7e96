#!/usr/bin/env python3
"""Prints README's table of every code the program prints, from src/common/error_codes.h (the
causes) and the advice below, so the table cannot drift from the program. With --check README.md
it exits 1 when README's table is not the one printed."""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# What a user can do about each code.
ADVICE = {
    2001: "Check that you may read the entry (permissions, a file another program holds locked).",
    2002: "As for 2001; on a network share, try again once it is reachable.",
    2003: "Move the encrypted file to a shorter path, or back it up with /K to leave it out.",
    2004: "Make room in the directory, or allow writing there (the copy is made beside the file).",
    2005: "Make room on the volume; check that you may read the file.",
    2006: "Decrypt as the file's owner; an EFS file seen through ntfs-3g cannot be decrypted (/K).",
    2007: "As for 2005.",
    2008: "Check the volume (a failing disk or network share); try again.",
    2009: "As for 2008.",
    2010: "As for 2008; on Linux a value larger than the file system keeps cannot be read.",
    2011: "Run on Windows 10 1903 or later (the UTF-8 code page), or rename the file.",
    2012: "Rename the entry (the line shows each CR or LF as /); a dump's lines cannot carry it.",
    3051: "Give the directory a name in the system's code page.",
    3052: "Check the volume and that you may read the dump; try again.",
    3053: "The dump was not written by this program or was damaged: restore it from a copy.",
    3054: "Shorten the directory's path; or rename the file on disk and back it up again.",
    3055: "The file was deleted or renamed: put it back under its name and restore again.",
    3056: "The dump was damaged or edited: restore its directory's dump from a copy.",
    3057: "The dump was cut short or edited after its last record: restore it from a copy.",
    3058: "The dump was edited (a file line lost): restore it from a copy.",
    3059: "Rename one of the names that differ only in case where they were backed up, back up again and restore; the first one was written.",
    3060: "Make room; on Linux the file system may keep less than the value (ext4: one block).",
    3061: "As for 3060.",
    3062: "The dump was cut short or edited: restore it from a copy; the stream kept its value.",
    3064: "Shorten the directory's path.",
    3065: "As for 3064.",
    3067: "Check that you may write the file (its owner, a link or a FIFO where the file was).",
    3070: "Restore onto NTFS, or on Linux onto a file system with user attributes (ntfs-3g: streams_interface=xattr).",
    3100: "Check that you may delete files in the directory.",
    3201: "Give a shorter path, or work from a directory nearer to it.",
    3202: "As for 3201.",
    3203: "As for 3201.",
    3204: "As for 3201.",
    3208: "Move or rename the entry; it is left out of the dump.",
    3210: "Check the directory's name and that you may list it.",
    3212: "Check the volume; the previous dump is kept. Try again.",
    3213: "Make room on the volume, or allow writing; the previous dump is kept.",
    3215: "For /R, /C or /V, back up first; a qelvor.shd that is no dump is never touched.",
    3216: "Wait until the other backup of the directory (it holds qelvor.shd.new) ends; run again.",
    5001: "Shorten the paths below the directory, or start the walk lower down.",
    5002: "Start the walk lower down (at most 150 levels).",
    5003: "Check the volume; directories after the failure were not processed.",
    5004: "Check the directory's name and that you may list it.",
}

def codes():
    text = (ROOT / "src/common/error_codes.h").read_text()
    return [(int(v), cause) for _, v, cause in
            re.findall(r'X\(([A-Z_0-9]+), (\d+), "([^"]*)"\)', text)]


def table():
    lines = ["| code | cause | what to do |", "|---|---|---|"]
    for value, cause in codes():
        advice = ADVICE.get(value)
        if advice is None:
            sys.exit(f"no advice for code {value} in scripts/error_table.py")
        lines.append(f"| {value} | {cause[0].upper() + cause[1:]}. | {advice} |")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        readme = Path(sys.argv[2]).read_text()
        if table() not in readme:
            print(f"{sys.argv[2]}: the table of codes is not the one scripts/error_table.py "
                  "prints", file=sys.stderr)
            return 1
        return 0
    sys.stdout.write(table())
    return 0


if __name__ == "__main__":
    sys.exit(main())
