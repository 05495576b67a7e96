#!/usr/bin/env bash
# Runs the Windows program under Wine on trees deeper than MAX_PATH (260 UTF-16 units) and than
# 1,000 units, and checks what Wine can show: a /B /S writes a dump in every directory, the
# deepest ones too, with their entries' file lines, and visits the directories listed after the
# deep chain; a /R /S of dumps the Linux build made puts each stream on its file at the deep
# places (Wine keeps a stream as the plain file "name:stream:$DATA" beside it).
#
#   scripts/wine_long_paths_test.sh BUILD_DIR
#
# With QELVOR_POSIX_BINARY set to the Linux build's qelvor, the restored dumps are that build's
# backup of a directory whose files carry the extended attribute user.tag; without it they are
# written here, in the form the Linux build writes.
set -euo pipefail
shopt -s inherit_errexit

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
WORK_PREFIX=qelvor-long
# shellcheck source=wine_common.sh
source "$(dirname "$0")/wine_common.sh"

# The program's output without CR. Under Wine every file's backup ends in an error (no backup
# interface), so 1 is what a backup gives; 2 or more is a real failure.
qelvor() {
    local status=0
    LANG=C.UTF-8 "$WINE" "$BUILD_DIR/qelvor.exe" "$@" >"$WORK/run.out" 2>&1 || status=$?
    tr -d '\r' <"$WORK/run.out"
    [ "$status" -le 1 ] || fail "qelvor $* ended with status $status"
}

# The UTF-16 units of a path as Windows opens it.
units_of() { python3 -c 'import sys; print(len(sys.argv[1].encode("utf-16-le")) // 2)' "$1"; }

# A chain of `count` directories below `root`, each named `part` and a number: prints the
# deepest one.
make_chain() {
    local root=$1 part=$2 count=$3 dir=$1 i
    for ((i = 1; i <= count; i++)); do dir=$dir/$part$i; done
    mkdir -p "$dir"
    echo "$dir"
}

# The tree: a directory before the deep chain and one after it (by name; the walk takes them
# in the system's listing order), and in the chain's deepest directory an ASCII and a CJK name.
make_tree() {
    local root=$1 part=$2 count=$3
    mkdir -p "$root/0-before" "$root/zz-after"
    echo data >"$root/0-before/b.txt"
    echo data >"$root/zz-after/z.txt"
    local deep
    deep=$(make_chain "$root/deep" "$part" "$count")
    echo data >"$deep/f.txt"
    echo data >"$deep/中文.txt"
    echo "$deep"
}

# Every directory below and with `root` must hold a dump, and the deepest one's file lines must
# be its two files.
check_backup() {
    local root=$1 deep=$2 what=$3
    local failedBefore=$FAILURES
    local output
    output=$(qelvor /B /S "$(windows_path "$root")")
    local dir missing=0
    while IFS= read -r dir; do
        [ -f "$dir/qelvor.shd" ] || missing=$((missing + 1))
    done < <(find "$root" -type d)
    [ "$missing" -eq 0 ] || fail "$what: $missing directories without a dump"
    if grep -qE '^- error|error (3[0-9]{3}|5[0-9]{3})' <<<"$output"; then
        fail "$what: a directory or the walk failed"
        grep -E '^- error|error (3[0-9]{3}|5[0-9]{3})' <<<"$output" | sort | uniq -c | head -n 8 >&2
    fi
    grep -qxF "$(windows_path "$deep")" <<<"$output" ||
        fail "$what: the deepest directory has no echo line"
    grep -qxF "$(windows_path "$root/zz-after")" <<<"$output" ||
        fail "$what: the directory after the deep chain was not visited"
    local lines
    lines=$(grep -a '^<' "$deep/qelvor.shd" 2>/dev/null | tr -d '\r' | LC_ALL=C sort | tr '\n' ' ')
    [ "$lines" = "<f.txt> <中文.txt> " ] ||
        fail "$what: the deepest dump's file lines are \"$lines\", not its two files"
    [ "$FAILURES" -eq "$failedBefore" ] || return 0
    # Where the walk took the later directory, counted in echo lines.
    local deepAt afterAt
    deepAt=$(grep -nxF "$(windows_path "$deep")" <<<"$output" | cut -d: -f1)
    afterAt=$(grep -nxF "$(windows_path "$root/zz-after")" <<<"$output" | cut -d: -f1)
    echo "$what: $(find "$root" -type d | wc -l) dumps; the deepest directory at line" \
        "${deepAt:-none}, zz-after at line ${afterAt:-none}"
}

# A dump of the Linux build for a directory holding f.txt and 中文.txt, each with the stream
# "tag" holding "hello".
make_linux_dump() {
    local dump=$1
    if [ -n "${QELVOR_POSIX_BINARY:-}" ]; then
        local source=$WORK/linux-source
        rm -rf "$source"
        mkdir -p "$source"
        local name
        for name in f.txt 中文.txt; do
            echo data >"$source/$name"
            python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.tag", b"hello")' \
                "$source/$name"
        done
        "$QELVOR_POSIX_BINARY" /B "$source" >/dev/null
        cp "$source/qelvor.shd" "$dump"
        return
    fi
    {
        printf '[StreamDumpFileCreatedByQELVOR]\r\n'
        for name in f.txt 中文.txt; do
            printf '<%s>\r\n' "$name"
            printf '# Stream 1. alternate data\r\n'
            printf '@ 04 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00\r\n'
            printf '@ 14 00 00 00\r\n'
            printf '$ 3a 00 74 00 61 00 67 00 3a 00 24 00 44 00 41 00 54 00 41 00\r\n'
            printf '%% 68 65 6c 6c 6f\r\n'
            printf '#\r\n'
        done
    } >"$dump"
}

# A /R /S of the Linux build's dump in the deepest directory of a fresh tree: both files get
# their stream there, and nothing else in the tree changes but the dump's own file.
check_restore() {
    local root=$1 deep=$2 what=$3
    local failedBefore=$FAILURES
    make_linux_dump "$deep/qelvor.shd"
    local before
    before=$(cd "$root" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    local output
    output=$(qelvor /R /S "$(windows_path "$root")")
    local name
    for name in f.txt 中文.txt; do
        local stream="$deep/$name:tag:\$DATA"
        if [ ! -f "$stream" ]; then
            fail "$what: no stream written for $name at the deepest directory"
            grep -vE '^(    |$)' <<<"$output" | head -n 8 | cut -c1-200 >&2 || true
        elif [ "$(cat "$stream")" != hello ]; then
            fail "$what: the stream of $name does not hold its value"
        fi
    done
    local after expected
    after=$(cd "$root" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    local relative=${deep#"$root/"}
    expected=$(printf '%s\n' "$before" "$relative/f.txt:tag:\$DATA" "$relative/中文.txt:tag:\$DATA" |
        LC_ALL=C sort)
    [ "$FAILURES" -eq "$failedBefore" ] || return 0
    [ "$after" = "$expected" ] || fail "$what: the restore wrote somewhere else as well"
    echo "$what: $DUMP_ORIGIN restored both streams at the deepest directory"
}

check_depth() {
    local what=$1 part=$2 count=$3 least=$4
    local failedBefore=$FAILURES
    local root=$WORK/$what deep units
    deep=$(make_tree "$root" "$part" "$count")
    units=$(units_of "$(windows_path "$deep/中文.txt")")
    [ "$units" -gt "$least" ] || fail "$what: the deepest path has $units units, not more than $least"
    echo "$what: the deepest file's Windows path has $units UTF-16 units ($(printf '%s' \
        "$(windows_path "$deep/中文.txt")" | wc -c) UTF-8 bytes)"
    check_backup "$root" "$deep" "$what /B /S"
    local fresh=$WORK/$what-restore
    deep=$(make_tree "$fresh" "$part" "$count")
    check_restore "$fresh" "$deep" "$what /R /S"
    [ "$FAILURES" -eq "$failedBefore" ]
}

if [ -n "${QELVOR_POSIX_BINARY:-}" ]; then
    DUMP_ORIGIN="the Linux build's dump"
else
    DUMP_ORIGIN="a dump written in the Linux build's form"
fi
# Names of 36 characters and a number; a CJK character is one UTF-16 unit and three UTF-8 bytes.
ASCII_PART=$(printf 'p%.0s' {1..36})
CJK_PART=$(printf '深%.0s' {1..36})

check_depth beyond-260 "$ASCII_PART" 7 260 || true
check_depth beyond-1000 "$CJK_PART" 26 1000 || true

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES failures" >&2
    exit 1
fi
echo "long paths under Wine: all checks passed"
