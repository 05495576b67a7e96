#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs each for a bounded time:
#   scripts/fuzz.sh [seconds per target, default 30]
# Each target starts from the corpus in the repository (tests/fuzz/corpus/<target>) and every
# input that once failed (tests/fuzz/regressions/<target>); inputs it finds go to
# build-fuzz/corpus/<target>, never into the repository. A crash, a sanitizer report, a hang or a
# change outside the scratch directory stops the run with the failing input saved as
# build-fuzz/artifacts/<target>/crash-* (or timeout-*, leak-*): copy it to
# tests/fuzz/regressions/<target>/ so that the tests replay it from then on.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_PER_TARGET=${1:-30}
BUILD=$ROOT/build-fuzz

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQELVOR_FUZZ=ON -DQELVOR_TESTS=OFF \
    -DQELVOR_WERROR=ON >/dev/null
cmake --build "$BUILD" --target dump_reader_fuzz command_line_fuzz >&2

# The targets act in scratch directories of their own; the run's current directory is a fresh
# one as well, so that nothing a target might leave behind lands in the checkout.
RUN_DIR=$(mktemp -d /tmp/qelvor-fuzz-run.XXXXXX)
trap 'rm -rf "$RUN_DIR"' EXIT

status=0
for target in dump_reader command_line; do
    work=$BUILD/corpus/$target
    artifacts=$BUILD/artifacts/$target
    # Git keeps no empty folder: the regressions folder exists only once it holds an input.
    mkdir -p "$work" "$artifacts" "$ROOT/tests/fuzz/regressions/$target"
    log=$BUILD/$target.log
    echo "== fuzz $target for ${SECONDS_PER_TARGET} s"
    (cd "$RUN_DIR" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$BUILD/${target}_fuzz" "$work" "$ROOT/tests/fuzz/corpus/$target" \
        "$ROOT/tests/fuzz/regressions/$target" \
        -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=24576 \
        -artifact_prefix="$artifacts/" -print_final_stats=1) >"$log" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
        tail -n 60 "$log" >&2
        echo "fuzz target $target failed; input kept in $artifacts" >&2
        exit $status
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
    echo "$target: ${runs:-?} runs, ${speed:-?} per second, ${cov:-cov: ?}, no failure"
done
