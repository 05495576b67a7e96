# Sourced by bench/compare.sh and bench/profile.sh: the source tree, the package helper, the
# --binary option, and the program built when none is given.

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
source "$top/scripts/packages.sh"

# Takes --binary PATH (or --binary=PATH) out of the arguments into $binary; the others go to
# the array `arguments`.
binary=
arguments=()
take_binary_option() {
    while [ $# -gt 0 ]; do
        case $1 in
        --binary) binary=$2; shift 2 ;;
        --binary=*) binary=${1#--binary=}; shift ;;
        *) arguments+=("$1"); shift ;;
        esac
    done
}

# Builds the program (Release, with the extra CMake arguments given) in $top/<build dir> unless
# --binary named one, and sets $binary to it.
build_unless_given() {
    local dir=$1
    shift
    [ -n "$binary" ] && return 0
    ensure_packages "${BUILD_PACKAGES[@]}"
    cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELVOR_TESTS=OFF \
        "$@" >/dev/null
    cmake --build "$top/$dir" --target qelvor -j 6 >/dev/null
    binary=$top/$dir/qelvor
}
