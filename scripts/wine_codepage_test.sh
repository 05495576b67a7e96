#!/usr/bin/env bash
# Runs the Windows program under Wine with a Japanese locale on a tree whose names hold 0x5C
# trail bytes in CP932 (予定表, ソフト, 表), and checks that every dump lands in its own directory
# with its own entries' file lines, and that a restore puts nothing on a wrong file.
#
#   scripts/wine_codepage_test.sh BUILD_DIR EXPECTED_CODE_PAGE
#
# BUILD_DIR holds qelvor.exe and qelvor_code_page_probe.exe of one Windows build; the probe
# must report EXPECTED_CODE_PAGE as its GetACP(): 65001 for the executable as shipped (its
# manifest makes UTF-8 the process code page), 932 for one built with QELVOR_UTF8_MANIFEST=OFF.
# Names in dumps are UTF-8 under both: the program lists names in UTF-16 and writes them in
# UTF-8 whatever the process code page is (a legacy build wrote CP932 under 932 before, and a
# restore still reads such dumps). With QELVOR_POSIX_BINARY set to
# the Linux build's qelvor, the dumps of both builds are compared as well (under 65001). Wine has no named streams: a stream
# open makes a plain file "name:stream:$DATA", so such files show where a restore wrote.
set -euo pipefail
shopt -s inherit_errexit

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR EXPECTED_CODE_PAGE (65001 or 932)" >&2
    exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
EXPECTED_ACP=$2
WORK_PREFIX=qelvor-codepage
# shellcheck source=wine_common.sh
source "$(dirname "$0")/wine_common.sh"

# A name as the program writes it into a dump: UTF-8 under every code page.
as_dump_bytes() { cat; }

# Wine takes its code page from the Unix locale, which glibc must know: without the ja_JP
# locale glibc falls back to ASCII, Wine then reads Unix file names as ASCII too, and the code
# page stays 1252. The locale is compiled into the work directory (LOCPATH), so the machine's
# own locales are left as they are.
make_japanese_locale() {
    mkdir -p "$WORK/locale"
    localedef -i ja_JP -f UTF-8 "$WORK/locale/ja_JP.UTF-8"
}

wine_japanese() { LOCPATH=$WORK/locale LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$WINE" "$@"; }

# The program's output without CR. Its exit status is 1 wherever a record ends with an error,
# which under Wine is every file (Wine has no backup interface); 2 or more is a real failure.
qelvor() {
    local status=0
    wine_japanese "$BUILD_DIR/qelvor.exe" "$@" >"$WORK/run.out" 2>&1 || status=$?
    tr -d '\r' <"$WORK/run.out"
    [ "$status" -le 1 ] || fail "qelvor $* ended with status $status"
}

# Every file and directory below a tree, one relative path a line.
listing() { (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort); }

# The tree: each directory's own entries, UTF-8 on the Unix side. 日本 has no 0x5C trail byte.
make_tree() {
    local root=$1
    mkdir -p "$root/予定表" "$root/ソフト/表"
    for name in 予定表.txt ソフト.txt 表.txt 日本.txt; do echo data >"$root/予定表/$name"; done
    echo data >"$root/ソフト/表/表.txt"
    echo data >"$root/ソフト/a.txt"
    echo data >"$root/表.txt"
}

# The entries of one directory of the tree, as its dump must list them.
expected_entries() {
    case $1 in
        .) printf '%s\n' 表.txt ;;
        予定表) printf '%s\n' 予定表.txt ソフト.txt 表.txt 日本.txt ;;
        ソフト) printf '%s\n' a.txt ;;
        ソフト/表) printf '%s\n' 表.txt ;;
    esac
}

# Checks the file lines of the dump in one directory against its entries.
check_dump() {
    local root=$1 dir=$2 what=$3
    local dump="$root/$dir/qelvor.shd"
    if [ ! -f "$dump" ]; then
        fail "$what: no dump in $dir"
        return
    fi
    local got expected
    got=$(grep -a '^<' "$dump" | tr -d '\r' | LC_ALL=C sort | od -An -tx1)
    expected=$(expected_entries "$dir" | as_dump_bytes | LC_ALL=C sed 's/.*/<&>/' | LC_ALL=C sort | od -An -tx1)
    if [ "$got" != "$expected" ]; then
        fail "$what: the file lines of $dir/qelvor.shd are not its entries"
        grep -a '^<' "$dump" | tr -d '\r' | iconv -f "$(dump_charset)" -t UTF-8 -c >&2 || true
    fi
}

dump_charset() { echo UTF-8; }

# No dump may stand anywhere but in the directories named.
check_no_stray_dumps() {
    local root=$1 what=$2
    shift 2
    local got expected
    got=$(cd "$root" && find . -name '*qelvor.shd' -printf '%P\n' | LC_ALL=C sort)
    expected=$(for dir in "$@"; do
        if [ "$dir" = . ]; then echo qelvor.shd; else echo "$dir/qelvor.shd"; fi
    done | LC_ALL=C sort)
    if [ "$got" != "$expected" ]; then
        fail "$what: dumps at the wrong places"
        diff <(echo "$expected") <(echo "$got") >&2 || true
    fi
}

# A dump that gives every entry of a directory the stream "tag" holding "hello". The names are
# written in `charset`: UTF-8 as both builds write them, or CP932 as a legacy Windows dump.
write_stream_dump() {
    local dump=$1 dir=$2 charset=$3
    {
        printf '[StreamDumpFileCreatedByQELVOR]\r\n'
        expected_entries "$dir" | while IFS= read -r name; do
            printf '<%s>\r\n' "$(printf '%s' "$name" | iconv -f UTF-8 -t "$charset")"
            printf '# Stream 1. alternate data\r\n'
            printf '@ 04 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00\r\n'
            printf '@ 14 00 00 00\r\n'
            printf '$ 3a 00 74 00 61 00 67 00 3a 00 24 00 44 00 41 00 54 00 41 00\r\n'
            printf '%% 68 65 6c 6c 6f\r\n'
            printf '#\r\n'
        done
    } >"$dump"
}

# Restores the stream dumps on a fresh tree: each entry, and nothing else, must get its stream
# (under Wine the plain file "name:tag:$DATA" beside it, holding "hello").
check_stream_restore() {
    local charset=$1
    local root=$WORK/streams-$charset
    make_tree "$root"
    local before
    before=$(listing "$root")
    local dir
    for dir in . 予定表 ソフト ソフト/表; do write_stream_dump "$root/$dir/qelvor.shd" "$dir" "$charset"; done
    local output
    output=$(qelvor /R /S "$(windows_path "$root")")
    local expected got
    expected=$( {
        echo "$before"
        for dir in . 予定表 ソフト ソフト/表; do
            expected_entries "$dir" | while IFS= read -r name; do
                if [ "$dir" = . ]; then echo "$name:tag:\$DATA"; else echo "$dir/$name:tag:\$DATA"; fi
            done
            if [ "$dir" = . ]; then echo qelvor.shd; else echo "$dir/qelvor.shd"; fi
        done
    } | LC_ALL=C sort)
    got=$(listing "$root")
    if [ "$got" != "$expected" ]; then
        fail "restore of $charset dumps: streams missing or on wrong files (< missing, > wrong)"
        diff <(echo "$expected") <(echo "$got") >&2 || true
        echo "$output" | iconv -f "$(dump_charset)" -t UTF-8 -c | sed 's/^/    console: /' >&2 || true
        return
    fi
    local stream
    while IFS= read -r stream; do
        [ "$(cat "$root/$stream")" = hello ] || fail "restore of $charset dumps: $stream does not hold the stream's data"
    done < <(grep ':tag:\$DATA$' <<<"$got")
}

# The file lines of a dump, as bytes.
file_lines() { grep -a '^<' "$1" | tr -d '\r' | LC_ALL=C sort | od -An -tx1; }

# With QELVOR_POSIX_BINARY (the Linux build's qelvor): the Linux build's dumps of the same tree
# have the same file lines, and it restores the Windows dumps of `windows_tree` under the same
# names, putting nothing on a file (the dumps hold no stream).
check_dumps_move_between_systems() {
    local windows_tree=$1
    local linux_tree=$WORK/linux-tree
    make_tree "$linux_tree"
    "$QELVOR_POSIX_BINARY" /B /S "$linux_tree" >/dev/null
    local dir
    for dir in . 予定表 ソフト ソフト/表; do
        if [ "$(file_lines "$linux_tree/$dir/qelvor.shd")" != "$(file_lines "$windows_tree/$dir/qelvor.shd")" ]; then
            fail "the file lines of $dir/qelvor.shd differ between the Linux and the Windows build"
        fi
    done
    local copy=$WORK/windows-dumps-on-linux
    cp -a "$windows_tree" "$copy"
    local before
    before=$(listing "$copy")
    local output
    output=$("$QELVOR_POSIX_BINARY" /R /S "$copy" | tr -d '\r')
    local got expected
    got=$(sed -n 's/^    //p' <<<"$output" | LC_ALL=C sort)
    expected=$(for dir in . 予定表 ソフト ソフト/表; do expected_entries "$dir"; done | LC_ALL=C sort)
    if [ "$got" != "$expected" ]; then
        fail "the Linux build does not read the Windows dumps' names as the entries"
        diff <(echo "$expected") <(echo "$got") >&2 || true
    fi
    [ "$(listing "$copy")" = "$before" ] || fail "the Linux restore of the Windows dumps changed the tree"
}

main() {
    make_japanese_locale
    "${WINE%/*}/wineserver" -p 2>/dev/null || true
    local acp
    acp=$(wine_japanese "$BUILD_DIR/qelvor_code_page_probe.exe" | tr -d '\r' | sed -n 's/^GetACP //p')
    echo "GetACP() under this locale: $acp"
    if [ "$acp" != "$EXPECTED_ACP" ]; then
        echo "FAIL: the build in $BUILD_DIR runs with code page $acp, not $EXPECTED_ACP" >&2
        exit 1
    fi

    # One directory: its dump in the directory itself, never beside it.
    local single=$WORK/single
    make_tree "$single"
    qelvor /B "$(windows_path "$single/予定表")" >"$WORK/single.out"
    check_dump "$single" 予定表 "/B of 予定表"
    check_no_stray_dumps "$single" "/B of 予定表" 予定表

    # The whole tree.
    local tree=$WORK/tree
    make_tree "$tree"
    qelvor /B /S "$(windows_path "$tree")" >"$WORK/tree.out"
    local dir
    for dir in . 予定表 ソフト ソフト/表; do check_dump "$tree" "$dir" "/B /S"; done
    check_no_stray_dumps "$tree" "/B /S" . 予定表 ソフト ソフト/表

    # A restore of those dumps on a copy (they hold no stream under Wine) changes nothing.
    local copy=$WORK/copy
    cp -a "$tree" "$copy"
    local before
    before=$(listing "$copy")
    qelvor /R /S "$(windows_path "$copy")" >"$WORK/copy.out"
    if [ "$(listing "$copy")" != "$before" ]; then
        fail "/R /S of the program's own dumps made or removed files"
        diff <(echo "$before") <(listing "$copy") >&2 || true
    fi

    # Dumps with streams: UTF-8 names (as both builds write them) and CP932 names (a dump made
    # where the system ignored the manifest).
    check_stream_restore UTF-8
    check_stream_restore CP932

    if [ -n "${QELVOR_POSIX_BINARY:-}" ] && [ "$EXPECTED_ACP" = 65001 ]; then
        check_dumps_move_between_systems "$tree"
    fi

    if [ $FAILURES -ne 0 ]; then
        echo "code page $EXPECTED_ACP: $FAILURES checks failed" >&2
        exit 1
    fi
    echo "code page $EXPECTED_ACP: dumps in the right directories with the right file lines, restores on the right files"
}

main
