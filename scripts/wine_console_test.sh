#!/usr/bin/env bash
# Runs the Windows program under Wine where its standard output is a console, a file and NUL,
# and checks the bytes that arrive: UTF-8 names (café.txt, 中文.txt) and the Japanese help in
# UTF-8 everywhere, the console's code page left as it is.
#
#   scripts/wine_console_test.sh BUILD_DIR
#
# Wine gives a program a console when it runs on a terminal: here the pseudo-terminal of
# script(1). Its console keeps its own code page (437 under an English locale), which has no
# CJK: only text written as UTF-16 (WriteConsoleW) reaches the terminal whole, converted by Wine
# to the terminal's UTF-8. Redirected to a file the bytes are the program's own. NUL, a device
# that is no console, is reached through cmd's "> NUL" from a batch file (the arguments of
# `wine cmd /c` are quoted again on their way in). The batch file also gives an operand that
# ends in \" as cmd hands it over, to show that the C runtime's wide parser keeps the
# trailing-quote rule.
set -euo pipefail
shopt -s inherit_errexit

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
WORK_PREFIX=qelvor-console
# shellcheck source=wine_common.sh
source "$(dirname "$0")/wine_common.sh"

EXE=$(windows_path "$BUILD_DIR/qelvor.exe")
JAPANESE_LINE='使い方: qelvor <操作> [<スイッチ> ...] <ディレクトリ> ...'

# A directory with a Latin and a CJK name in it.
make_directory() {
    mkdir -p "$1"
    echo data >"$1/café.txt"
    echo data >"$1/中文.txt"
}

# What a terminal showed: without CR, cursor and colour sequences.
terminal_text() { sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'; }

# The status of a run: under Wine every file's backup ends in an error (no backup interface), so
# 1 is what a backup gives; 2 or more is a real failure.
check_status() {
    local status=$1 what=$2
    [ "$status" -le 1 ] || fail "$what ended with status $status"
}

# Each of `lines` must stand in `file` as a line of its own, byte for byte.
expect_lines() {
    local file=$1 what=$2
    shift 2
    local line
    for line in "$@"; do
        grep -qxF -- "$line" "$file" || fail "$what: no line \"$line\" ($(od -An -c "$file" | head -c 600))"
    done
}

expect_utf8() {
    local file=$1 what=$2
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$what: the output is not UTF-8"
}

# The names of the directory's entries as a backup lists them (an error line each under Wine).
name_lines() { printf 'error 2008 at : %s\n' café.txt 中文.txt; }

check_console() {
    local failedBefore=$FAILURES
    local dir=$WORK/console/día-中文
    make_directory "$dir"
    local out=$WORK/console.out status=0
    script -qec "$(printf '%q ' env LANG=C.UTF-8 "$WINE" "$BUILD_DIR/qelvor.exe" /B \
        "$(windows_path "$dir")")" /dev/null | terminal_text >"$out" || status=$?
    check_status "$status" "/B on a console"
    mapfile -t names < <(name_lines)
    expect_lines "$out" "/B on a console" "$(windows_path "$dir")" "${names[@]}"
    [ -f "$dir/qelvor.shd" ] || fail "/B on a console: the operand día-中文 did not arrive whole"
    script -qec "$(printf '%q ' env LANG=C.UTF-8 "$WINE" "$BUILD_DIR/qelvor.exe" /? /J)" \
        /dev/null | terminal_text >"$WORK/help.out"
    expect_lines "$WORK/help.out" "the Japanese help on a console" "$JAPANESE_LINE"
    local codePage
    codePage=$(script -qec "$(printf '%q ' env LANG=C.UTF-8 "$WINE" \
        "$BUILD_DIR/qelvor_code_page_probe.exe")" /dev/null | terminal_text |
        sed -n 's/^GetConsoleOutputCP *\([0-9]*\)$/\1/p')
    [ "$FAILURES" -eq "$failedBefore" ] || return 0
    echo "console: names and the Japanese help whole, on a console of code page $codePage"
}

check_file() {
    local failedBefore=$FAILURES
    local dir=$WORK/file/día-中文
    make_directory "$dir"
    local out=$WORK/file.out status=0
    LANG=C.UTF-8 "$WINE" "$BUILD_DIR/qelvor.exe" /B "$(windows_path "$dir")" >"$WORK/raw.out" ||
        status=$?
    check_status "$status" "/B into a file"
    tr -d '\r' <"$WORK/raw.out" >"$out"
    expect_utf8 "$out" "/B into a file"
    mapfile -t names < <(name_lines)
    expect_lines "$out" "/B into a file" "$(windows_path "$dir")" "${names[@]}"
    LANG=C.UTF-8 "$WINE" "$BUILD_DIR/qelvor.exe" /? /J | tr -d '\r' >"$WORK/help-file.out"
    expect_utf8 "$WORK/help-file.out" "the Japanese help in a file"
    expect_lines "$WORK/help-file.out" "the Japanese help in a file" "$JAPANESE_LINE"
    [ "$FAILURES" -eq "$failedBefore" ] || return 0
    echo "file: names and the Japanese help in UTF-8"
}

check_nul_and_trailing_quote() {
    local failedBefore=$FAILURES
    local nul=$WORK/batch/nul\ dir quoted=$WORK/batch/quote\ dir
    make_directory "$nul"
    make_directory "$quoted"
    local batch=$WORK/batch/run.cmd
    {
        printf '@echo off\r\n'
        printf '%s /B "%s" > NUL\r\n' "$EXE" "$(windows_path "$nul")"
        printf 'echo nul %%ERRORLEVEL%%\r\n'
        # The redirection first: the line then ends at the quote, as a typed one does.
        printf '> %s %s /B "%s\\"\r\n' "$(windows_path "$WORK/quote.out")" "$EXE" \
            "$(windows_path "$quoted")"
        printf 'echo quote %%ERRORLEVEL%%\r\n'
    } >"$batch"
    local out
    # cmd ends with the last program's status; the batch file prints each one.
    out=$({ "$WINE" cmd /c "$(windows_path "$batch")" || true; } | tr -d '\r')
    local nulStatus quoteStatus
    nulStatus=$(sed -n 's/^nul \([0-9]*\)$/\1/p' <<<"$out")
    quoteStatus=$(sed -n 's/^quote \([0-9]*\)$/\1/p' <<<"$out")
    if grep -qv '^\(nul\|quote\) [0-9]*$' <<<"$out"; then
        fail "> NUL: output arrived beside the statuses: $out"
    fi
    check_status "${nulStatus:-9}" "/B > NUL"
    [ -f "$nul/qelvor.shd" ] || fail "/B > NUL: no dump was written"
    check_status "${quoteStatus:-9}" "/B \"...\\quote dir\\\""
    [ -f "$quoted/qelvor.shd" ] || fail "/B \"...\\quote dir\\\": no dump in quote dir"
    [ "$FAILURES" -eq "$failedBefore" ] || return 0
    echo "NUL: status $nulStatus, nothing shown, the dump written; \"...\\quote dir\\\": its dump written"
}

main() {
    "${WINE%/*}/wineserver" -p 2>/dev/null || true
    check_console
    check_file
    check_nul_and_trailing_quote
    if [ $FAILURES -ne 0 ]; then
        echo "console: $FAILURES checks failed" >&2
        exit 1
    fi
    echo "console, file and NUL: every byte as it should be"
}

main
