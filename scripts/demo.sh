#!/usr/bin/env bash
# A short tour of QELVOR on Linux: give files named streams (user extended attributes), back
# them up into the directory's dump file, copy the directory with a tool that drops them, and
# restore them in the copy from the dump file that came along.
# Builds build/qelvor first (set QELVOR_BUILD_DIR for another build directory).
set -euo pipefail

cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" attr

build=${QELVOR_BUILD_DIR:-build}
echo "== building $build/qelvor"
# A new build directory gets the program alone; an existing one keeps its generator and options.
options=()
[ -f "$build/CMakeCache.txt" ] || options=(-G Ninja -DQELVOR_TESTS=OFF)
if ! log=$( { cmake -S . -B "$build" "${options[@]}" &&
              cmake --build "$build" --target qelvor; } 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
fi
qelvor=$(cd "$build" && pwd)/qelvor

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
show() { printf '$ %s\n' "$*"; "$@"; }
# The user.* attributes of every file of a directory, names sorted, as getfattr prints them.
attributes() { (cd "$1" && getfattr --dump --absolute-names -- * 2>/dev/null) || true; }

demo=$(mktemp -d /tmp/qelvor-demo.XXXXXX)
cd "$demo"

step "A directory whose files carry named streams"
mkdir docs
printf 'Meeting moved to ten.\n' >docs/notes.txt
setfattr -n user.author -v 'Ada Lovelace' docs/notes.txt
setfattr -n user.reviewed -v '2024-05-01' docs/notes.txt
printf 'not really a picture\n' >docs/logo.png
setfattr -n user.thumbnail -v 0x89504e470d0a1a0a00ff docs/logo.png
printf 'no streams here\n' >docs/plain.txt
show getfattr --dump docs/notes.txt docs/logo.png docs/plain.txt

step "Back them up: qelvor /B writes docs/qelvor.shd"
show "$qelvor" /B docs

step "The dump file (text, CR LF lines; the files' main data is never in it)"
show cat docs/qelvor.shd

step "Copy the directory with cp -r, which copies no extended attributes"
show cp -r docs copy
show getfattr --dump copy/notes.txt copy/logo.png copy/plain.txt
echo "(nothing: the copy has lost every stream, but qelvor.shd came along)"

step "Restore them in the copy: qelvor /R"
show "$qelvor" /R copy
show getfattr --dump copy/notes.txt copy/logo.png copy/plain.txt

step "Compare with the original"
if diff <(attributes docs) <(attributes copy); then
    echo "the copy's streams equal the original's"
else
    echo "the copy's streams differ from the original's" >&2
    exit 1
fi

step "Clean up the dump file: qelvor /C"
show "$qelvor" /C copy
show ls -A copy

printf '\nThe sample stays in %s\n' "$demo"
