#!/usr/bin/env bash
# Runs the Windows program under Wine on names that the ANSI calls could not carry, and checks
# that each is recorded under its own name and nothing else.
#
#   scripts/wine_names_test.sh long BUILD_DIR
#       names of 100 CJK characters and of 70 emoji (300 and 280 UTF-8 bytes, within NTFS's 255
#       UTF-16 units; ext4 keeps 255 bytes, so the tree lives on an ntfs-3g loop mount: needs
#       root, mkntfs, ntfs-3g and /dev/fuse), as files and as a directory the walk enters,
#       with a later sibling; a backup lists them whole.
#   scripts/wine_names_test.sh best-fit BUILD_DIR LOCALE CODE_PAGE
#       the build without the UTF-8 manifest under a locale whose ANSI code page is CODE_PAGE
#       (1252 for en_US, 932 for ja_JP): names whose characters the code page lacks or would
#       best-fit to others (a／b.txt to a/b.txt, 10：30.txt to 10:30.txt, café.txt to
#       cafe.txt under 932), beside the files those would name; the backup records each under
#       its own name, the operand typed with such a character names its own directory, and
#       a restore never puts a stream on the other file.
#
# Wine has no backup interface (every record ends with an error, so the exit status is 1) and
# keeps a stream as a plain file "name:stream:$DATA", which shows where a restore wrote.
set -euo pipefail
shopt -s inherit_errexit

MODE=${1:-}
BUILD_DIR=$(cd "${2:?usage: $0 long BUILD_DIR | best-fit BUILD_DIR LOCALE CODE_PAGE}" && pwd)
WORK_PREFIX=qelvor-names
# shellcheck source=wine_common.sh
source "$(dirname "$0")/wine_common.sh"

LOCALE=C.UTF-8

wine_in_locale() { LOCPATH=$WORK/locale LANG=$LOCALE LC_ALL=$LOCALE "$WINE" "$@"; }

# The program's output without CR; status 1 is Wine's missing backup interface, more a failure.
qelvor() {
    local status=0
    wine_in_locale "$BUILD_DIR/qelvor.exe" "$@" >"$WORK/run.out" 2>&1 || status=$?
    tr -d '\r' <"$WORK/run.out"
    [ "$status" -le 1 ] || fail "qelvor $* ended with status $status"
}

# The names of a dump's file lines, sorted, one a line.
recorded_names() { grep -a '^<' "$1" | tr -d '\r' | sed 's/^<\(.*\)>$/\1/' | LC_ALL=C sort; }

# Fails unless the dump in `dir` records exactly the names given after it.
expect_records() {
    local dir=$1 what=$2
    shift 2
    if [ ! -f "$dir/qelvor.shd" ]; then
        fail "$what: no dump in ${dir#"$WORK"/}"
        return
    fi
    local expected
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    if [ "$(recorded_names "$dir/qelvor.shd")" != "$expected" ]; then
        fail "$what: ${dir#"$WORK"/}/qelvor.shd does not record its entries under their own names"
        diff <(echo "$expected") <(recorded_names "$dir/qelvor.shd") >&2 || true
    fi
}

# Fails unless `file` holds `value`.
expect_content() {
    local file=$1 value=$2 what=$3
    if [ ! -f "$file" ]; then
        fail "$what: no ${file#"$WORK"/}"
    elif [ "$(cat "$file")" != "$value" ]; then
        fail "$what: ${file#"$WORK"/} holds $(cat "$file") instead of $value"
    fi
}

repeat() { local i out=; for ((i = 0; i < $2; i++)); do out+=$1; done; printf '%s' "$out"; }

# ---- Long names on an NTFS volume -----------------------------------------------------------

MOUNT=
DAEMON=

unmount_volume() {
    [ -n "$MOUNT" ] || return 0
    umount "$MOUNT" 2>/dev/null || fusermount -u "$MOUNT" 2>/dev/null || true
    [ -z "$DAEMON" ] || wait "$DAEMON" 2>/dev/null || true
    MOUNT=
}

mount_volume() {
    local problem=
    if [ "$(id -u)" -ne 0 ]; then
        problem="needs root to mount an NTFS image"
    elif ! command -v mkntfs >/dev/null || ! command -v ntfs-3g >/dev/null; then
        problem="no mkntfs or ntfs-3g (Debian's ntfs-3g)"
    elif [ ! -w /dev/fuse ]; then
        problem="/dev/fuse cannot be used"
    fi
    if [ -n "$problem" ]; then
        if [ "${CI:-}" = true ]; then
            echo "FAIL: long names: $problem" >&2
            exit 1
        fi
        echo "long names: skipped ($problem)"
        exit 0
    fi
    truncate -s 64M "$WORK/volume.img"
    mkntfs -F -Q -f -q "$WORK/volume.img"
    mkdir "$WORK/mnt"
    ntfs-3g -o no_detach "$WORK/volume.img" "$WORK/mnt" >"$WORK/ntfs-3g.log" 2>&1 &
    DAEMON=$!
    local i
    for ((i = 0; i < 500; i++)); do
        mountpoint -q "$WORK/mnt" && break
        sleep 0.02
    done
    mountpoint -q "$WORK/mnt" || { cat "$WORK/ntfs-3g.log" >&2; echo "FAIL: ntfs-3g did not mount" >&2; exit 1; }
    MOUNT=$WORK/mnt
    trap 'unmount_volume; cleanup' EXIT
}

check_long_names() {
    mount_volume
    local cjk emoji root=$MOUNT/tree
    cjk=$(repeat 漢 100)
    emoji=$(repeat 😀 70)
    mkdir -p "$root/$cjk" "$root/zz-after"
    echo data >"$root/$cjk.txt"
    echo data >"$root/$emoji"
    echo data >"$root/$cjk/$emoji.txt"
    echo data >"$root/zz-after/later.txt"
    local output
    output=$(qelvor /B /S "$(windows_path "$root")")
    [ -z "${SHOW:-}" ] || echo "$output" >&2
    expect_records "$root" "/B /S" "$cjk.txt" "$emoji"
    expect_records "$root/$cjk" "/B /S" "$emoji.txt"
    expect_records "$root/zz-after" "/B /S" later.txt
    if grep -Eq 'error (3201|3204|3208|3212|5001|5003|2011)' <<<"$output"; then
        fail "/B /S: a long name was refused"
        grep -E 'error (3201|3204|3208|3212|5001|5003|2011)' <<<"$output" >&2
    fi
    # No restore here: Wine keeps a stream as the plain file "name:stream:$DATA", and cuts such
    # a file's name where it passes 255 bytes, while reporting success.
    unmount_volume
    [ $FAILURES -eq 0 ] || { echo "long names: $FAILURES checks failed" >&2; exit 1; }
    echo "long names: 100 CJK characters and 70 emoji backed up whole on NTFS, the walk entered and went on"
}

# ---- Best fit under a legacy code page --------------------------------------------------------

make_locale() {
    mkdir -p "$WORK/locale"
    localedef -i "${LOCALE%%.*}" -f UTF-8 "$WORK/locale/$LOCALE"
}

# A dump that gives each named entry the stream "tag" holding its own name.
write_tag_dump() {
    local dump=$1
    shift
    {
        printf '[StreamDumpFileCreatedByQELVOR]\r\n'
        local name
        for name in "$@"; do
            local value length
            value=$(printf '%s' "$name" | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
            length=$(printf '%s' "$name" | wc -c)
            printf '<%s>\r\n' "$name"
            printf '# Stream 1. alternate data\r\n'
            printf '@ 04 00 00 00 00 00 00 00 %02x 00 00 00 00 00 00 00\r\n' "$length"
            printf '@ 14 00 00 00\r\n'
            printf '$ 3a 00 74 00 61 00 67 00 3a 00 24 00 44 00 41 00 54 00 41 00\r\n'
            printf '%% %s\r\n' "$value"
            printf '#\r\n'
        done
    } >"$dump"
}

check_best_fit() {
    local code_page=$1
    make_locale
    "${WINE%/*}/wineserver" -p 2>/dev/null || true
    local acp
    acp=$(wine_in_locale "$BUILD_DIR/qelvor_code_page_probe.exe" | tr -d '\r' | sed -n 's/^GetACP //p')
    if [ "$acp" != "$code_page" ]; then
        echo "FAIL: the build in $BUILD_DIR runs with code page $acp under $LOCALE, not $code_page" >&2
        exit 1
    fi
    # The names, and the files that their best-fit forms would name: a／b.txt would be a/b.txt,
    # the file b.txt in the directory a; 10：30.txt would be the stream 30.txt of the file 10.
    local root=$WORK/tree
    local names=(a／b.txt 10：30.txt café.txt)
    mkdir -p "$root/a" "$root/d／x"
    local name
    for name in "${names[@]}" cafe.txt 10; do echo data >"$root/$name"; done
    echo data >"$root/a/b.txt"
    echo data >"$root/d／x/in.txt"
    qelvor /B /S "$(windows_path "$root")" >"$WORK/backup.out"
    expect_records "$root" "/B /S under $code_page" "${names[@]}" cafe.txt 10
    expect_records "$root/a" "/B /S under $code_page" b.txt
    expect_records "$root/d／x" "/B /S under $code_page" in.txt
    # The operand typed with U+FF0F names its own directory, never d/x.
    rm -f "$root/d／x/qelvor.shd"
    qelvor /B "$(windows_path "$root/d／x")" >"$WORK/operand.out"
    expect_records "$root/d／x" "/B of d／x under $code_page" in.txt
    [ ! -e "$root/d/x" ] || fail "/B of d／x under $code_page wrote into d/x"

    # A restore puts each name's stream on its own file and on no other.
    qelvor /C /S "$(windows_path "$root")" >/dev/null
    write_tag_dump "$root/qelvor.shd" "${names[@]}"
    qelvor /R "$(windows_path "$root")" >"$WORK/restore.out"
    for name in "${names[@]}"; do
        expect_content "$root/$name:tag:\$DATA" "$name" "/R under $code_page"
    done
    local wrong
    for wrong in "cafe.txt:tag:\$DATA" "10:tag:\$DATA" "a/b.txt:tag:\$DATA" "10:30.txt"; do
        [ ! -e "$root/$wrong" ] || fail "/R under $code_page put a stream on $wrong"
    done
    [ $FAILURES -eq 0 ] || { echo "best fit under $code_page: $FAILURES checks failed" >&2; exit 1; }
    echo "best fit under $code_page: every name recorded and restored as itself, the operand too"
}

case $MODE in
    long) check_long_names ;;
    best-fit)
        LOCALE=${3:?the locale, e.g. en_US.UTF-8}
        check_best_fit "${4:?the code page}"
        ;;
    *)
        echo "usage: $0 long BUILD_DIR | best-fit BUILD_DIR LOCALE CODE_PAGE" >&2
        exit 2
        ;;
esac
