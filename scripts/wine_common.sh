# What the Wine test scripts share, sourced after they set WORK_PREFIX (the name of their work
# directory under /tmp): Wine's loader, a fresh prefix in the work directory that is removed
# with it at the exit, failures counted, and the Windows form of a Unix path.
WINE=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WORK=$(mktemp -d "/tmp/$WORK_PREFIX.XXXXXX")
export WINEPREFIX=$WORK/prefix
FAILURES=0

cleanup() {
    "${WINE%/*}/wineserver" -k 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# The Windows form of a Unix path (Wine's drive Z: is the Unix root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
