#!/usr/bin/env bash
# Builds QELVOR and runs every test:
#   native    the POSIX build and the benchmarks, every test through CTest (as root)
#   sanitize  the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      the tests of /MT built with ThreadSanitizer
#   windows   the MinGW-w64 cross build; the portable tests and the program run under Wine
#   deb       the Debian package: built, linted, extracted and run; the install rules
#   zip       the Windows zip: built from the cross build, extracted, its program run under Wine
#   user      the suite once more as an ordinary user, without the tests labelled root
#   fuzz      the fuzz targets
# With no arguments every stage runs, in that order; otherwise the stages named. Missing Debian
# packages are installed first (as root). Any failure, warning or sanitizer report fails the run.
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
source scripts/packages.sh

JOBS=$(nproc)
SUMMARY=()

# Configures (Ninja, warnings as errors) and builds one build directory.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DQELVOR_WERROR=ON "$@"
    cmake --build "$dir" -j "$JOBS"
}

# Runs CTest in a build directory, leaving its output in $dir/ctest.log; prints "passed skipped".
run_ctest() {
    local dir=$1 status=0
    (cd "$dir" && ctest --output-on-failure -j "$JOBS") >"$dir/ctest.log" 2>&1 || status=$?
    grep -E 'tests passed|tests failed|Skipped|\*\*\*' "$dir/ctest.log" >&2 || true
    if [ $status -ne 0 ]; then
        cat "$dir/ctest.log" >&2
        echo "ctest failed in $dir" >&2
        return $status
    fi
    local total skipped
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log")
    skipped=$(grep -c '(Skipped)' "$dir/ctest.log" || true)
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "no tests ran in $dir" >&2
        return 1
    fi
    echo "$((total - skipped)) $skipped"
}

stage_native() {
    ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev attr ntfs-3g groff-base
    # The folders of src/ include only downwards.
    bash scripts/check_layers.sh
    # The benchmarks are built (not run) so that they keep compiling.
    build build-ci -DQELVOR_BENCH=ON
    local counts
    counts=$(run_ctest build-ci)
    SUMMARY+=("native:   ${counts% *} passed, ${counts#* } skipped")
}

stage_sanitize() {
    ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev attr ntfs-3g groff-base
    build build-asan -DQELVOR_SANITIZE=ON
    # Every report of every sanitized process (the tests and each program they start) lands in
    # a file of its own here, so a report from a child process fails the stage as well.
    local reports
    reports=$(mktemp -d /tmp/qelvor-sanitizer.XXXXXX)
    local counts status=0
    export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
    counts=$(run_ctest build-asan) || status=$?
    unset ASAN_OPTIONS UBSAN_OPTIONS
    if [ -n "$(ls -A "$reports")" ]; then
        echo "sanitizer reports:" >&2
        cat "$reports"/* >&2
        status=1
    fi
    rm -rf "$reports"
    [ $status -eq 0 ] || return $status
    SUMMARY+=("sanitize: ${counts% *} passed, ${counts#* } skipped (ASan+LSan+UBSan, no reports)")
}

# The tests of /MT built with ThreadSanitizer: the in-process runs and every program they start
# (the child runs report into the same directory, so a race in a child fails the stage too).
TSAN_TESTS='Workers/*:OrderedConsole*:DirectoryQueue*:ParallelSwitch*:ParallelKillSafety*'
stage_tsan() {
    ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev attr
    build build-tsan -DQELVOR_TSAN=ON
    local reports status=0
    reports=$(mktemp -d /tmp/qelvor-tsan.XXXXXX)
    chmod 1777 "$reports"  # runs as an ordinary user write their reports here as well
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan" \
        build-tsan/qelvor_tests --gtest_filter="$TSAN_TESTS" --gtest_color=no \
        >build-tsan/tsan-tests.log 2>&1 || status=$?
    if [ -n "$(ls -A "$reports")" ]; then
        echo "ThreadSanitizer reports:" >&2
        cat "$reports"/* >&2
        status=1
    fi
    rm -rf "$reports"
    if [ $status -ne 0 ]; then
        cat build-tsan/tsan-tests.log >&2
        return $status
    fi
    local passed
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' build-tsan/tsan-tests.log)
    if [ -z "$passed" ] || [ "$passed" -eq 0 ]; then
        echo "no /MT tests ran under ThreadSanitizer" >&2
        return 1
    fi
    SUMMARY+=("tsan:     ${passed} passed (ThreadSanitizer, the /MT tests, no reports)")
}

WINE=/usr/lib/wine/wine64

# Runs a Windows program under Wine in the prefix $WINEPREFIX.
wine_run() {
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" "$@"
}

# The help that a run of `exe` without arguments prints must reach standard output as CR LF
# lines, in the file `out`.
check_windows_banner() {
    local exe=$1 out=$2
    wine_run "$exe" >"$out"
    local lines crlf
    lines=$(wc -l <"$out")
    crlf=$(grep -c $'\r$' "$out" || true)
    if [ "$lines" -eq 0 ] || [ "$lines" -ne "$crlf" ]; then
        echo "qelvor.exe: $crlf of $lines lines end in CR LF" >&2
        od -c "$out" | head -20 >&2
        return 1
    fi
    if ! head -n 1 "$out" | grep -q 'QELVOR' ||
       ! grep -q $'^QELVOR is a utility program dealing with named alternate data streams that\r$' "$out"; then
        echo "qelvor.exe printed no banner and help:" >&2
        cat "$out" >&2
        return 1
    fi
    echo "qelvor.exe: banner and help, $lines lines, all CR LF"
}

stage_windows() {
    ensure_packages "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix googletest wine64 locales ntfs-3g
    build build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
    # The same program without the UTF-8 manifest, for the legacy code page's fallback.
    build build-win-legacy -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQELVOR_UTF8_MANIFEST=OFF
    local prefix status=0
    prefix=$(mktemp -d /tmp/qelvor-wine.XXXXXX)
    export WINEPREFIX=$prefix
    wine_run build-win/qelvor_tests.exe --gtest_color=no >build-win/wine-tests.log 2>&1 || status=$?
    if [ $status -eq 0 ]; then
        check_windows_banner build-win/qelvor.exe build-win/wine-banner.txt || status=$?
    else
        cat build-win/wine-tests.log >&2
        echo "qelvor_tests.exe failed under Wine (exit $status)" >&2
    fi
    # The prefix's wineserver lingers after the last program; stop it before removing the prefix.
    "${WINE%/*}/wineserver" -k 2>/dev/null || true
    unset WINEPREFIX
    rm -rf "$prefix"
    [ $status -eq 0 ] || return $status
    # Code pages under a Japanese locale: as shipped (UTF-8 by the manifest) and without it
    # (CP932), names with 0x5C trail bytes, and dumps exchanged with the Linux build.
    QELVOR_POSIX_BINARY=$([ -x build-ci/qelvor ] && echo "$PWD/build-ci/qelvor") \
        bash scripts/wine_codepage_test.sh build-win 65001
    bash scripts/wine_codepage_test.sh build-win-legacy 932
    # Names the ANSI calls could not carry: best fit under 1252 and 932 in the legacy build.
    bash scripts/wine_names_test.sh best-fit build-win-legacy en_US.UTF-8 1252
    bash scripts/wine_names_test.sh best-fit build-win-legacy ja_JP.UTF-8 932
    # Standard output on a console (script's pseudo-terminal), in a file and on NUL: UTF-8 names
    # and help, the console's code page left alone; the wide command line's trailing-quote rule.
    bash scripts/wine_console_test.sh build-win
    # Trees deeper than MAX_PATH and than 1,000 units: a backup, a restore of the Linux build's
    # dump at the deepest directory, and the walk going on past the deep chain.
    QELVOR_POSIX_BINARY=$([ -x build-ci/qelvor ] && echo "$PWD/build-ci/qelvor") \
        bash scripts/wine_long_paths_test.sh build-win
    # Names of 100 CJK characters and 70 emoji (more bytes than MAX_PATH) on an NTFS loop mount.
    bash scripts/wine_names_test.sh long build-win
    # Windows programs end their lines in CR LF.
    local log passed skipped
    log=$(tr -d '\r' <build-win/wine-tests.log)
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' <<<"$log")
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?.*/\1/p' <<<"$log")
    grep -E '^\[(  PASSED  |  SKIPPED |==========)\]' <<<"$log" >&2 || true
    if [ -z "$passed" ] || [ "$passed" -eq 0 ]; then
        echo "no tests passed under Wine" >&2
        return 1
    fi
    SUMMARY+=("windows:  ${passed} passed, ${skipped:-0} skipped (under Wine)")
}

# ---- Packages -----------------------------------------------------------------------------

# The version given to project(), as the configured build directory `dir` records it.
project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# Makes the package of the configured build directory `dir` with the CPack generator `generator`.
make_package() {
    local dir=$1 generator=$2
    if ! (cd "$dir" && cpack -G "$generator") >"$dir/cpack.log" 2>&1; then
        cat "$dir/cpack.log" >&2
        echo "cpack -G $generator failed in $dir" >&2
        return 1
    fi
}

# Fails, showing both, when the file list `actual` is not `expected` (one path a line, sorted).
same_files() {
    local what=$1 actual=$2 expected=$3
    if [ "$actual" != "$expected" ]; then
        echo "$what holds other files than it should:" >&2
        diff <(echo "$expected") <(echo "$actual") >&2 || true
        return 1
    fi
}

# The user attributes of one file, one "name=value" line each in hex, in name order.
user_attributes() {
    getfattr --absolute-names -d -m '^user\.' -e hex "$1" 2>/dev/null | sed '/^#/d; /^$/d' | sort
}

# A directory `dir` with a subdirectory and files carrying user attributes: text, binary,
# empty.
make_sample() {
    local dir=$1
    mkdir -p "$dir/sub" &&
        echo 'Meeting moved to ten.' >"$dir/notes.txt" &&
        setfattr -n user.author -v 'Ada Lovelace' "$dir/notes.txt" &&
        setfattr -n user.binary -v 0x00ff0d0a "$dir/notes.txt" &&
        : >"$dir/empty-value" &&
        setfattr -n user.empty "$dir/empty-value" &&
        echo 'deep' >"$dir/sub/deep.txt" &&
        setfattr -n user.tag -v 'in a subdirectory' "$dir/sub/deep.txt"
}

SAMPLE_FILES=(notes.txt empty-value sub/deep.txt)

# The steps of check_round_trip in the scratch directory `work`; the first that fails ends them.
# (Written with explicit returns: errexit does not hold inside a function called with ||.)
round_trip_in() {
    local work=$1 qelvor=$2 file
    make_sample "$work/docs" || return 1
    "$qelvor" /B /S "$work/docs" >"$work/backup.log" || return 1
    cp -r "$work/docs" "$work/copy" || return 1
    if [ -n "$(user_attributes "$work/copy/notes.txt")" ]; then
        echo "cp -r kept the attributes; the round trip would show nothing" >&2
        return 1
    fi
    "$qelvor" /R /S "$work/copy" >"$work/restore.log" || return 1
    for file in "${SAMPLE_FILES[@]}"; do
        if [ "$(user_attributes "$work/copy/$file")" != \
             "$(user_attributes "$work/docs/$file")" ]; then
            echo "$file: the restored attributes differ from the original's" >&2
            diff <(user_attributes "$work/docs/$file") <(user_attributes "$work/copy/$file") >&2
            return 1
        fi
    done
    # The comparison above must have compared something.
    user_attributes "$work/copy/notes.txt" | grep -q '^user.author=0x416461204c6f76656c616365$'
}

# Backs up a sample directory with the program `qelvor`, copies it with `cp -r` (which drops the
# attributes), restores the copy and compares every file's attributes with the original's.
check_round_trip() {
    local qelvor=$1 work status=0
    work=$(mktemp -d /tmp/qelvor-sample.XXXXXX)
    round_trip_in "$work" "$qelvor" || status=$?
    if [ $status -ne 0 ]; then
        cat "$work"/*.log >&2 2>/dev/null || true
        echo "$qelvor: back up, cp -r, restore did not bring the attributes back" >&2
    fi
    rm -rf "$work"
    return $status
}

# `--help` prints what `/?` prints and `--version` the banner's first line, each with status 0.
check_gnu_options() {
    local qelvor=$1 version=$2 help banner out
    help=$("$qelvor" /?) || { echo "$qelvor /?: status $?" >&2; return 1; }
    banner=$(head -n 1 <<<"$help" | tr -d '\r')
    if [[ $banner != "QELVOR $version "* ]]; then
        echo "$qelvor: the banner \"$banner\" does not name version $version" >&2
        return 1
    fi
    if ! out=$("$qelvor" --help) || [ "$out" != "$help" ]; then
        echo "$qelvor --help: not what /? prints, or not status 0" >&2
        return 1
    fi
    out=$("$qelvor" --version | tr -d '\r') || {
        echo "$qelvor --version: status $?" >&2
        return 1
    }
    if [ "$out" != "$banner" ]; then
        echo "$qelvor --version printed \"$out\", not \"$banner\"" >&2
        return 1
    fi
}

# Each compressed page below `mandir` is gzip -9n output, renders without a groff warning, and
# `man -l` shows it.
check_man_pages() {
    local mandir=$1 page shown warnings
    for page in man1/qelvor.1.gz ja/man1/qelvor.1.gz; do
        # gzip header: deflate, no flags (no name), time stamp 0, maximum compression.
        if [ "$(od -An -tx1 -N9 "$mandir/$page" | tr -d ' \n')" != 1f8b08000000000002 ]; then
            echo "$page is not compressed with gzip -9n" >&2
            return 1
        fi
        warnings=$(zcat "$mandir/$page" | groff -ww -z -mandoc -K utf8 -Tutf8 2>&1)
        if [ -n "$warnings" ]; then
            echo "$page: $warnings" >&2
            return 1
        fi
        shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l "$mandir/$page" 2>&1)
        if ! grep -q '^QELVOR(1)' <<<"$shown"; then
            echo "man -l $page shows:" >&2
            echo "$shown" | head -20 >&2
            return 1
        fi
    done
    if ! LC_ALL=C.UTF-8 MANPAGER=cat man -l "$mandir/ja/man1/qelvor.1.gz" | grep -q '^名前'; then
        echo "man -l shows the Japanese page without its Japanese headings" >&2
        return 1
    fi
}

# The package's control fields: a version, Depends from dpkg-shlibdeps, the maintainer, and a
# description whose synopsis and body differ; the changelog's newest entry names the version.
check_deb_control() {
    local deb=$1 version=$2 field
    for field in Package Version Architecture Maintainer Depends Section Description; do
        if [ -z "$(dpkg-deb -f "$deb" "$field")" ]; then
            echo "$deb: no $field field" >&2
            return 1
        fi
    done
    if [ "$(dpkg-deb -f "$deb" Version)" != "$version" ]; then
        echo "$deb: not version $version" >&2
        return 1
    fi
    if ! dpkg-deb -f "$deb" Depends | grep -q 'libc6'; then
        echo "$deb: Depends lacks libc6" >&2
        return 1
    fi
    local synopsis body
    synopsis=$(dpkg-deb -f "$deb" Description | head -n 1)
    body=$(dpkg-deb -f "$deb" Description | sed -n '2s/^ //p')
    if [ -z "$body" ] || [ "$body" = "$synopsis" ]; then
        echo "$deb: the description's body must follow and differ from its synopsis" >&2
        return 1
    fi
    local logged
    logged=$(dpkg-parsechangelog -l packaging/changelog -S Version)
    if [ "$logged" != "$version" ]; then
        echo "packaging/changelog is at $logged, not $version" >&2
        return 1
    fi
}

# Lintian: no error and no warning; the informational tags are listed.
run_lintian() {
    local deb=$1 report status=0
    report=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || status=$?
    grep -v '^running with root privileges' <<<"$report" >&2 || true
    if [ $status -ne 0 ]; then
        echo "lintian found errors or warnings in $deb" >&2
        return 1
    fi
}

# With `prefix`/bin on the PATH, as ~/.local/bin is for many users, the shell finds the program
# and man finds both pages.
check_found_on_path() {
    local prefix=$1 want found
    local on_path=(env PATH="$prefix/bin:$PATH")
    found=$("${on_path[@]}" bash -c 'command -v qelvor')
    want=$prefix/bin/qelvor
    [ "$found" = "$want" ] || { echo "PATH finds \"$found\", not $want" >&2; return 1; }
    found=$("${on_path[@]}" man -w qelvor 2>&1)
    want=$prefix/share/man/man1/qelvor.1.gz
    [ "$found" = "$want" ] || { echo "man -w qelvor: $found, not $want" >&2; return 1; }
    found=$("${on_path[@]}" man -w -L ja qelvor 2>&1)
    want=$prefix/share/man/ja/man1/qelvor.1.gz
    [ "$found" = "$want" ] || { echo "man -w -L ja qelvor: $found, not $want" >&2; return 1; }
}

# The installed bash completion, sourced in a plain bash, offers --backup for --ba.
check_completion() {
    local script=$1 offered
    # shellcheck disable=SC2016  # the inner bash expands its own variables
    offered=$(bash --norc --noprofile -c 'source "$1"; COMP_LINE="qelvor --ba";
        COMP_POINT=${#COMP_LINE}; _qelvor; printf "%s\n" "${COMPREPLY[@]}"' bash "$script")
    if [ "$offered" != "--backup" ]; then
        echo "$script offers \"$offered\" for --ba, not --backup" >&2
        return 1
    fi
}

# A `cmake --install` of the build directory `dir` into a new prefix installs exactly these
# files, and the program runs from there.
check_install() {
    local dir=$1 prefix status=0
    prefix=$(mktemp -d /tmp/qelvor-prefix.XXXXXX)
    cmake --install "$dir" --prefix "$prefix" >/dev/null || status=$?
    local installed
    installed=$(cd "$prefix" && find . -type f -o -type l | sort)
    [ $status -ne 0 ] || same_files "cmake --install" "$installed" \
"./bin/qelvor
./share/bash-completion/completions/qelvor
./share/doc/qelvor/LICENSE
./share/doc/qelvor/README.md
./share/man/ja/man1/qelvor.1.gz
./share/man/man1/qelvor.1.gz" || status=$?
    [ $status -ne 0 ] || check_round_trip "$prefix/bin/qelvor" || status=$?
    [ $status -ne 0 ] || check_found_on_path "$prefix" || status=$?
    [ $status -ne 0 ] || check_completion "$prefix/share/bash-completion/completions/qelvor" ||
        status=$?
    rm -rf "$prefix"
    return $status
}

stage_deb() {
    ensure_packages "${BUILD_PACKAGES[@]}" dpkg-dev lintian attr groff-base man-db file
    local dir=build-deb
    # Debian's hardening flags, as a package build uses them.
    local buildflags=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get) flags
    flags="$("${buildflags[@]}" CXXFLAGS) $("${buildflags[@]}" CPPFLAGS)"
    build "$dir" -DCMAKE_BUILD_TYPE=Release -DQELVOR_TESTS=OFF -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$("${buildflags[@]}" LDFLAGS)"
    rm -f "$dir"/*.deb
    make_package "$dir" DEB
    local version deb
    version=$(project_version "$dir")
    deb=$dir/qelvor_${version}_amd64.deb
    [ -f "$deb" ] || { echo "no $deb" >&2; return 1; }
    check_deb_control "$deb" "$version"
    same_files "$deb" "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)" \
"./usr/bin/qelvor
./usr/share/bash-completion/completions/qelvor
./usr/share/doc/qelvor/LICENSE
./usr/share/doc/qelvor/README.md
./usr/share/doc/qelvor/changelog.gz
./usr/share/doc/qelvor/copyright
./usr/share/man/ja/man1/qelvor.1.gz
./usr/share/man/man1/qelvor.1.gz"
    run_lintian "$deb"
    local root status=0
    root=$(mktemp -d /tmp/qelvor-deb.XXXXXX)
    dpkg-deb -x "$deb" "$root"
    if file "$root/usr/bin/qelvor" | grep -q 'not stripped'; then
        echo "$deb: usr/bin/qelvor is not stripped" >&2
        status=1
    fi
    [ $status -ne 0 ] || check_round_trip "$root/usr/bin/qelvor" || status=$?
    [ $status -ne 0 ] || check_gnu_options "$root/usr/bin/qelvor" "$version" || status=$?
    [ $status -ne 0 ] || check_man_pages "$root/usr/share/man" || status=$?
    [ $status -ne 0 ] ||
        check_completion "$root/usr/share/bash-completion/completions/qelvor" || status=$?
    rm -rf "$root"
    [ $status -eq 0 ] || return $status
    check_install "$dir"
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    SUMMARY+=("deb:      ${deb##*/} (Depends: $depends): lintian clean, extracted, run")
}

stage_zip() {
    ensure_packages "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix wine64 unzip
    local dir=build-winzip
    build "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DQELVOR_TESTS=OFF
    rm -f "$dir"/*.zip
    make_package "$dir" ZIP
    local version zip top
    version=$(project_version "$dir")
    top=qelvor-${version}-win64
    zip=$dir/$top.zip
    [ -f "$zip" ] || { echo "no $zip" >&2; return 1; }
    same_files "$zip" "$(unzip -Z1 "$zip" | grep -v '/$' | sort)" \
"$top/LICENSE
$top/README.md
$top/qelvor.exe"
    local root status=0
    root=$(mktemp -d /tmp/qelvor-zip.XXXXXX)
    unzip -q "$zip" -d "$root"
    if x86_64-w64-mingw32-objdump -h "$root/$top/qelvor.exe" | grep -q '\.debug'; then
        echo "$zip: qelvor.exe is not stripped" >&2
        status=1
    fi
    export WINEPREFIX=$root/wine
    if [ $status -eq 0 ]; then
        check_windows_banner "$root/$top/qelvor.exe" "$root/banner.txt" || status=$?
    fi
    if [ $status -eq 0 ] && [[ $(head -n 1 "$root/banner.txt") != "QELVOR $version "* ]]; then
        echo "the zip's qelvor.exe does not show version $version" >&2
        status=1
    fi
    "${WINE%/*}/wineserver" -k 2>/dev/null || true
    unset WINEPREFIX
    rm -rf "$root"
    [ $status -eq 0 ] || return $status
    SUMMARY+=("zip:      ${zip##*/}: qelvor.exe, README.md, LICENSE; qelvor.exe run under Wine")
}

# ---- As an ordinary user ------------------------------------------------------------------

# The account that builds and tests without root.
CI_USER="qelvor-ci"

# The tests in the CTest log `log` that skipped because they need root: each of them must
# carry the label root, which `ctest -LE root` leaves out.
unlabelled_root_tests() {
    awk '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
         /^(needs root|NTFS volume unavailable)/ { print test }' "$1" | sort -u
}

stage_user() {
    ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev attr ntfs-3g groff-base
    local work
    work=$(mktemp -d /tmp/qelvor-user.XXXXXX)
    # A copy of the tree without build directories, in a directory that the user owns.
    mkdir "$work/src"
    tar -C . --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/src" -xf -
    local run=() who
    who=$(id -un)
    if [ "$(id -u)" -eq 0 ]; then
        who=$CI_USER
        id "$CI_USER" >/dev/null 2>&1 ||
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
                "$CI_USER"
        chown -R "$CI_USER:" "$work"
        chmod 755 "$work"
        run=(runuser -u "$CI_USER" --)
    fi
    local status=0
    # shellcheck disable=SC2016  # the script expands its own arguments
    "${run[@]}" env HOME="$work" bash -c '
        set -euo pipefail
        cd "$1"
        cmake -S src -B build -G Ninja -DQELVOR_WERROR=ON >configure.log
        cmake --build build -j "$2" >build.log
        cd build && ctest -LE root --output-on-failure -j "$2" >ctest.log 2>&1
    ' qelvor-user "$work" "$JOBS" || status=$?
    local log=$work/build/ctest.log
    if [ $status -ne 0 ]; then
        cat "$work"/*.log "$log" >&2 2>/dev/null || true
        echo "the suite failed as $who" >&2
    else
        local unlabelled
        unlabelled=$(unlabelled_root_tests "$work/build/Testing/Temporary/LastTest.log")
        if [ -n "$unlabelled" ]; then
            echo "these tests need root but lack the label root (tests/CMakeLists.txt):" >&2
            echo "$unlabelled" >&2
            status=1
        fi
    fi
    local total skipped
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" 2>/dev/null)
    skipped=$(grep -c '(Skipped)' "$log" 2>/dev/null || true)
    grep -E 'tests passed|tests failed' "$log" >&2 2>/dev/null || true
    rm -rf "$work"
    [ $status -eq 0 ] || return $status
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "no tests ran as an ordinary user" >&2
        return 1
    fi
    SUMMARY+=("user:     $((total - skipped)) passed, $skipped skipped (as $who, ctest -LE root)")
}

# ---- Fuzzing ------------------------------------------------------------------------------
# scripts/fuzz.sh builds the libFuzzer targets of tests/fuzz (clang with libclang-rt-14-dev) in
# build-fuzz and runs each for QELVOR_FUZZ_SECONDS (default 30); any finding fails the stage.
stage_fuzz() {
    ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
    local log status=0
    log=$(mktemp /tmp/qelvor-fuzz.XXXXXX)
    bash scripts/fuzz.sh "${QELVOR_FUZZ_SECONDS:-30}" 2>&1 | tee "$log" || status=$?
    local targets
    targets=$(grep -c ', no failure$' "$log" || true)
    rm -f "$log"
    [ $status -eq 0 ] || return $status
    SUMMARY+=("fuzz:     ${targets} targets, ${QELVOR_FUZZ_SECONDS:-30} s each, no failure")
}

main() {
    local stages=("$@")
    [ ${#stages[@]} -gt 0 ] || stages=(native sanitize tsan windows deb zip user fuzz)
    local stage started total_started=$SECONDS
    for stage in "${stages[@]}"; do
        case $stage in
            native | sanitize | tsan | windows | deb | zip | user | fuzz) ;;
            *) echo "unknown stage: $stage (native, sanitize, tsan, windows, deb, zip, user, fuzz)" >&2
               exit 2 ;;
        esac
        echo "== $stage"
        started=$SECONDS
        "stage_$stage"
        SUMMARY[${#SUMMARY[@]} - 1]+=" in $((SECONDS - started)) s"
    done
    echo "== summary ($JOBS jobs, $((SECONDS - total_started)) s)"
    printf '%s\n' "${SUMMARY[@]}"
}

main "$@"
