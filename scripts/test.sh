#!/usr/bin/env bash
# Builds QELVOR and runs every test:
#   native    the POSIX build and the benchmarks, every test through CTest (as root)
#   sanitize  the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#   windows   the MinGW-w64 cross build; the portable tests and the program run under Wine
#   fuzz      the fuzz targets
# With no arguments every stage runs, in that order; otherwise the stages named. Missing Debian
# packages are installed first (as root). Any failure, warning or sanitizer report fails the run.
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
source scripts/packages.sh

JOBS=$(nproc)
SUMMARY=()

# Configures (Ninja, warnings as errors) and builds one build directory.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DQELVOR_WERROR=ON "$@"
    cmake --build "$dir" -j "$JOBS"
}

# Runs CTest in a build directory, leaving its output in $dir/ctest.log; prints "passed skipped".
run_ctest() {
    local dir=$1 status=0
    (cd "$dir" && ctest --output-on-failure -j "$JOBS") >"$dir/ctest.log" 2>&1 || status=$?
    grep -E 'tests passed|tests failed|Skipped|\*\*\*' "$dir/ctest.log" >&2 || true
    if [ $status -ne 0 ]; then
        cat "$dir/ctest.log" >&2
        echo "ctest failed in $dir" >&2
        return $status
    fi
    local total skipped
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
    skipped=$(grep -c '(Skipped)' "$dir/ctest.log" || true)
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "no tests ran in $dir" >&2
        return 1
    fi
    echo "$((total - skipped)) $skipped"
}

stage_native() {
    ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev attr ntfs-3g
    # The benchmarks are built (not run) so that they keep compiling.
    build build-ci -DQELVOR_BENCH=ON
    local counts
    counts=$(run_ctest build-ci)
    SUMMARY+=("native:   ${counts% *} passed, ${counts#* } skipped")
}

stage_sanitize() {
    ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev attr ntfs-3g
    build build-asan -DQELVOR_SANITIZE=ON
    # Every report of every sanitized process (the tests and each program they start) lands in
    # a file of its own here, so a report from a child process fails the stage as well.
    local reports
    reports=$(mktemp -d /tmp/qelvor-sanitizer.XXXXXX)
    local counts status=0
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
    counts=$(run_ctest build-asan) || status=$?
    unset ASAN_OPTIONS UBSAN_OPTIONS
    if [ -n "$(ls -A "$reports")" ]; then
        echo "sanitizer reports:" >&2
        cat "$reports"/* >&2
        status=1
    fi
    rm -rf "$reports"
    [ $status -eq 0 ] || return $status
    SUMMARY+=("sanitize: ${counts% *} passed, ${counts#* } skipped (ASan+LSan+UBSan, no reports)")
}

WINE=/usr/lib/wine/wine64

# Runs a Windows program under Wine in the prefix $WINEPREFIX.
wine_run() {
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" "$@"
}

# The help that a run without arguments prints must reach standard output as CR LF lines.
check_windows_banner() {
    local out=$1
    wine_run build-win/qelvor.exe >"$out"
    local lines crlf
    lines=$(wc -l <"$out")
    crlf=$(grep -c $'\r$' "$out" || true)
    if [ "$lines" -eq 0 ] || [ "$lines" -ne "$crlf" ]; then
        echo "qelvor.exe: $crlf of $lines lines end in CR LF" >&2
        od -c "$out" | head -20 >&2
        return 1
    fi
    if ! head -n 1 "$out" | grep -q 'QELVOR' ||
       ! grep -q $'^QELVOR is a utility program dealing with named alternate data streams that\r$' "$out"; then
        echo "qelvor.exe printed no banner and help:" >&2
        cat "$out" >&2
        return 1
    fi
    echo "qelvor.exe: banner and help, $lines lines, all CR LF"
}

stage_windows() {
    ensure_packages "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix googletest wine64
    build build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
    local prefix status=0
    prefix=$(mktemp -d /tmp/qelvor-wine.XXXXXX)
    export WINEPREFIX=$prefix
    wine_run build-win/qelvor_tests.exe --gtest_color=no >build-win/wine-tests.log 2>&1 || status=$?
    if [ $status -eq 0 ]; then
        check_windows_banner build-win/wine-banner.txt || status=$?
    else
        cat build-win/wine-tests.log >&2
        echo "qelvor_tests.exe failed under Wine (exit $status)" >&2
    fi
    # The prefix's wineserver lingers after the last program; stop it before removing the prefix.
    "${WINE%/*}/wineserver" -k 2>/dev/null || true
    unset WINEPREFIX
    rm -rf "$prefix"
    [ $status -eq 0 ] || return $status
    # Windows programs end their lines in CR LF.
    local log passed skipped
    log=$(tr -d '\r' <build-win/wine-tests.log)
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' <<<"$log")
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?.*/\1/p' <<<"$log")
    grep -E '^\[(  PASSED  |  SKIPPED |==========)\]' <<<"$log" >&2 || true
    if [ -z "$passed" ] || [ "$passed" -eq 0 ]; then
        echo "no tests passed under Wine" >&2
        return 1
    fi
    SUMMARY+=("windows:  ${passed} passed, ${skipped:-0} skipped (under Wine)")
}

# ---- Fuzzing ------------------------------------------------------------------------------
# scripts/fuzz.sh builds the libFuzzer targets of tests/fuzz (clang with libclang-rt-14-dev) in
# build-fuzz and runs each for QELVOR_FUZZ_SECONDS (default 30); any finding fails the stage.
stage_fuzz() {
    ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
    local log status=0
    log=$(mktemp /tmp/qelvor-fuzz.XXXXXX)
    bash scripts/fuzz.sh "${QELVOR_FUZZ_SECONDS:-30}" 2>&1 | tee "$log" || status=$?
    local targets
    targets=$(grep -c ', no failure$' "$log" || true)
    rm -f "$log"
    [ $status -eq 0 ] || return $status
    SUMMARY+=("fuzz:     ${targets} targets, ${QELVOR_FUZZ_SECONDS:-30} s each, no failure")
}

main() {
    local stages=("$@")
    [ ${#stages[@]} -gt 0 ] || stages=(native sanitize windows fuzz)
    local stage started total_started=$SECONDS
    for stage in "${stages[@]}"; do
        case $stage in
            native | sanitize | windows | fuzz) ;;
            *) echo "unknown stage: $stage (native, sanitize, windows, fuzz)" >&2; exit 2 ;;
        esac
        echo "== $stage"
        started=$SECONDS
        "stage_$stage"
        SUMMARY[${#SUMMARY[@]} - 1]+=" in $((SECONDS - started)) s"
    done
    echo "== summary ($JOBS jobs, $((SECONDS - total_started)) s)"
    printf '%s\n' "${SUMMARY[@]}"
}

main "$@"
