#!/usr/bin/env bash
# Compares the program with getfattr and setfattr on cached trees and prints one table.
#
#   bench/compare.sh [--quick] [--binary PATH] [--rounds N] [--cache DIR]
#
# Without --binary it first builds the program (Release) in build-compare/ at the top of the
# source tree. The trees are made once in the cache directory (/tmp/qelvor-bench-cache) and
# reused by later runs. Missing Debian packages (attr, g++, python3, the build tools) are installed.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
take_binary_option "$@"

ensure_packages attr g++      # g++ builds the measuring launcher, also with --binary
command -v python3 >/dev/null || ensure_packages python3

build_unless_given build-compare

exec python3 "$here/compare.py" --binary "$binary" "${arguments[@]}"
