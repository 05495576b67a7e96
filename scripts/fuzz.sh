#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz and runs them for a bounded time, in one of two forms:
#   scripts/fuzz.sh [seconds per target, default 30]
#       each target in turn, one process; the first failure stops the run (the CI form)
#   scripts/fuzz.sh --campaign SECONDS JOBS [target, default dump_reader]
#       one target in JOBS processes at once for SECONDS, sharing one corpus; a process that
#       finds a failure is started again with the time left, so the campaign goes on. At the
#       end it prints the executions in total, the executions per second and the coverage of
#       the corpus it reached, and lists the failing inputs; it fails when there is any.
# Each target starts from the corpus in the repository (tests/fuzz/corpus/<target>) and every
# input that once failed (tests/fuzz/regressions/<target>); inputs it finds go to
# build-fuzz/corpus/<target>, never into the repository. A crash, a sanitizer report, a hang or a
# change outside the scratch directory is saved as build-fuzz/artifacts/<target>/crash-* (or
# timeout-*, leak-*, oom-*): copy it to tests/fuzz/regressions/<target>/ so that the tests
# replay it from then on.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-fuzz
# QELVOR_FUZZ_MAX_LEN bounds the inputs: the restore's time grows with them.
FUZZ_FLAGS=(-timeout=10 -rss_limit_mb=2048 -max_len="${QELVOR_FUZZ_MAX_LEN:-24576}")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

campaign=0
if [ "${1:-}" = "--campaign" ]; then
    if [ $# -lt 3 ]; then
        echo "usage: scripts/fuzz.sh --campaign SECONDS JOBS [target]" >&2
        exit 2
    fi
    campaign=1
    CAMPAIGN_SECONDS=$2
    CAMPAIGN_JOBS=$3
    CAMPAIGN_TARGET=${4:-dump_reader}
else
    SECONDS_PER_TARGET=${1:-30}
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQELVOR_FUZZ=ON -DQELVOR_TESTS=OFF \
    -DQELVOR_WERROR=ON >/dev/null
cmake --build "$BUILD" --target dump_reader_fuzz command_line_fuzz >&2

# The targets act in scratch directories of their own; the run's current directory is a fresh
# one as well, so that nothing a target might leave behind lands in the checkout.
RUN_DIR=$(mktemp -d /tmp/qelvor-fuzz-run.XXXXXX)
trap 'rm -rf "$RUN_DIR"' EXIT

# Creates the folders of a target; sets work, artifacts and the inputs it starts from.
prepare() {
    work=$BUILD/corpus/$1
    artifacts=$BUILD/artifacts/$1
    # Git keeps no empty folder: the regressions folder exists only once it holds an input.
    mkdir -p "$work" "$artifacts" "$ROOT/tests/fuzz/regressions/$1"
    seeds=("$ROOT/tests/fuzz/corpus/$1" "$ROOT/tests/fuzz/regressions/$1")
}

# One process of a campaign: runs the target until the deadline, again after each failure.
campaign_worker() {
    local target=$1 index=$2 deadline=$3 attempt=0 left
    while left=$((deadline - $(date +%s))); [ "$left" -gt 0 ]; do
        attempt=$((attempt + 1))
        (cd "$RUN_DIR" && "$BUILD/${target}_fuzz" "$work" "${seeds[@]}" -max_total_time="$left" \
            "${FUZZ_FLAGS[@]}" -seed=$((index * 1000 + attempt)) -artifact_prefix="$artifacts/" \
            -print_final_stats=1) >"$BUILD/campaign/$target.$index.$attempt.log" 2>&1 || true
    done
}

if [ $campaign -eq 1 ]; then
    target=$CAMPAIGN_TARGET
    prepare "$target"
    rm -rf "$BUILD/campaign"
    mkdir -p "$BUILD/campaign"
    found_before=$(find "$artifacts" -type f | wc -l)
    echo "== fuzz $target for ${CAMPAIGN_SECONDS} s in ${CAMPAIGN_JOBS} processes"
    start=$(date +%s)
    deadline=$((start + CAMPAIGN_SECONDS))
    for index in $(seq 1 "$CAMPAIGN_JOBS"); do
        campaign_worker "$target" "$index" "$deadline" &
    done
    wait
    elapsed=$(($(date +%s) - start))
    # A process that ended on a failure prints its statistics too; one that could not is
    # counted by the last executions line of its log.
    runs=0
    for log in "$BUILD/campaign/$target".*.log; do
        count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        [ -n "$count" ] || count=$(grep -a -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
        runs=$((runs + ${count:-0}))
    done
    # The coverage of the corpus reached: every input of it run once, in one process.
    cov=$(cd "$RUN_DIR" && "$BUILD/${target}_fuzz" "$work" "${seeds[@]}" -runs=0 "${FUZZ_FLAGS[@]}" 2>&1 |
          grep -a -o 'INITED cov: [0-9]* ft: [0-9]* corp: [0-9]*' | tail -n 1 || true)
    echo "$target: $runs runs in ${elapsed} s with ${CAMPAIGN_JOBS} processes," \
         "$((runs / (elapsed > 0 ? elapsed : 1))) per second, ${cov#INITED }"
    found=$(find "$artifacts" -type f | wc -l)
    if [ "$found" -gt "$found_before" ]; then
        echo "$((found - found_before)) failing inputs, kept in $artifacts:" >&2
        ls -t "$artifacts" | head -n $((found - found_before)) >&2
        exit 1
    fi
    echo "$target: no failure"
    exit 0
fi

status=0
for target in dump_reader command_line; do
    prepare "$target"
    log=$BUILD/$target.log
    echo "== fuzz $target for ${SECONDS_PER_TARGET} s"
    (cd "$RUN_DIR" && "$BUILD/${target}_fuzz" "$work" "${seeds[@]}" \
        -max_total_time="$SECONDS_PER_TARGET" "${FUZZ_FLAGS[@]}" \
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
