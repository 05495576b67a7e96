#!/usr/bin/env bash
# Profiles a backup and a restore of the 200 × 100 tree against getfattr and setfattr:
# system calls per file (strace), the calls of single entries, perf samples by symbol (when
# perf works here) and user instructions by function (callgrind).
#
#   bench/profile.sh [--binary PATH] [--cache DIR] [--out DIR]
#
# Without --binary it builds the program (Release with debug information, so that perf and
# callgrind name its functions) in build-profile/ at the top of the source tree. The tree is
# the one bench/compare.sh uses, made in the cache directory when it is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
source "$top/scripts/packages.sh"

binary=
arguments=()
while [ $# -gt 0 ]; do
    case $1 in
    --binary) binary=$2; shift 2 ;;
    --binary=*) binary=${1#--binary=}; shift ;;
    *) arguments+=("$1"); shift ;;
    esac
done
case " ${arguments[*]} " in
*" --out "* | *" --out="*) ;;
*) arguments+=(--out "/tmp/qelvor-profile-$(date +%Y%m%d-%H%M%S)") ;;
esac

ensure_packages attr strace valgrind
command -v python3 >/dev/null || ensure_packages python3
command -v perf >/dev/null || ensure_packages linux-perf || echo "no perf: callgrind only" >&2

if [ -z "$binary" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}"
    cmake -S "$top" -B "$top/build-profile" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS=-g -DQELVOR_TESTS=OFF >/dev/null
    cmake --build "$top/build-profile" --target qelvor -j 6 >/dev/null
    binary=$top/build-profile/qelvor
fi

exec python3 "$here/profile.py" --binary "$binary" "${arguments[@]}"
