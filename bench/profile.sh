#!/usr/bin/env bash
# Profiles a backup, a restore and a verify of the 200 × 100 tree against getfattr, setfattr and
# (for the verify) the backup: system calls per file (strace), the calls of single entries, perf
# samples by symbol (when perf works here) and user instructions by function (callgrind).
#
#   bench/profile.sh [--binary PATH] [--cache DIR] [--out DIR] [--against OLD [--against-only]]
#
# --against OLD adds a table of the instructions and system calls of this build and of the
# binary OLD, measured one after the other in the same run; --against-only prints only that.
#
# Without --binary it builds the program (Release with debug information, so that perf and
# callgrind name its functions) in build-profile/ at the top of the source tree. The tree is
# the one bench/compare.sh uses, made in the cache directory when it is missing.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
take_binary_option "$@"
case " ${arguments[*]} " in
*" --out "* | *" --out="*) ;;
*) arguments+=(--out "/tmp/qelvor-profile-$(date +%Y%m%d-%H%M%S)") ;;
esac

ensure_packages attr strace valgrind
command -v python3 >/dev/null || ensure_packages python3
command -v perf >/dev/null || ensure_packages linux-perf || echo "no perf: callgrind only" >&2

build_unless_given build-profile -DCMAKE_CXX_FLAGS=-g

exec python3 "$here/profile.py" --binary "$binary" "${arguments[@]}"
