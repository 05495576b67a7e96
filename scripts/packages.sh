# Sourced by the other scripts: installs the Debian packages a step needs, and nothing else.
#
# A package that dpkg already reports as installed is never handed to apt, so on a machine that
# has everything the scripts start at once; `apt-get update` runs only when something is missing.

# True when every package named is installed.
packages_installed() {
    local package status
    for package in "$@"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        [ "$status" = installed ] || return 1
    done
}

# Installs the packages among those named that are not installed yet.
ensure_packages() {
    local package missing=()
    for package in "$@"; do
        packages_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages: ${missing[*]} (run as root, or install them first)" >&2
        return 1
    fi
    echo "== installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${missing[@]}"
}

# What every build needs (make for a plain `cmake -S . -B build`, which uses Makefiles).
BUILD_PACKAGES=(cmake ninja-build make g++)
