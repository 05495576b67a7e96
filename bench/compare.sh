#!/usr/bin/env bash
# Compares the program with getfattr and setfattr on cached trees and prints one table.
#
#   bench/compare.sh [--quick] [--binary PATH] [--rounds N] [--cache DIR]
#
# Without --binary it first builds the program (Release) in build-compare/ at the top of the
# source tree. The trees are made once in the cache directory (/tmp/qelvor-bench-cache) and
# reused by later runs. Missing Debian packages (attr, g++, python3, the build tools) are installed.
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

ensure_packages attr g++      # g++ builds the measuring launcher, also with --binary
command -v python3 >/dev/null || ensure_packages python3

if [ -z "$binary" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}"
    cmake -S "$top" -B "$top/build-compare" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQELVOR_TESTS=OFF >/dev/null
    cmake --build "$top/build-compare" --target qelvor -j 6 >/dev/null
    binary=$top/build-compare/qelvor
fi

exec python3 "$here/compare.py" --binary "$binary" "${arguments[@]}"
