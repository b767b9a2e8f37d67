# The 64-bit ARM sysroot: Debian 12's arm64 packages named in arm64-sysroot.packages, with their
# dependencies, unpacked side by side into a folder of the user's cache. apt runs on a private state
# (its own lists, archive cache and an empty package status, arm64 as the only architecture), so
# this machine's package configuration and installed packages stay as they are.
#
# TARNVEIL_ARM64_CACHE sets the cache folder (default ~/.cache/tarnveil/arm64); the sysroot is
# made again when the package list changes.

arm64_cache="${TARNVEIL_ARM64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnveil/arm64}"
arm64_sysroot="$arm64_cache/sysroot"
arm64_build="${TARNVEIL_ARM64_BUILD_DIR:-$root/build-arm64}"
arm64_package_list="$root/scripts/lib/arm64-sysroot.packages"
# What the build machine needs for the cross build and the emulated runs.
arm64_host_packages=(cmake make pkg-config g++-aarch64-linux-gnu qemu-user juce-modules-source juce-tools
    nlohmann-json3-dev libeigen3-dev ca-certificates)
# glibc's and the kernel's headers and link files come with the cross compiler; a second copy on
# the include path would stand ahead of the C++ library's own wrappers of the C headers.
arm64_skipped_packages=" libc6-dev linux-libc-dev libcrypt-dev libnsl-dev libtirpc-dev rpcsvc-proto libc-dev-bin "

make_arm64_sysroot() {
    local stamp="$arm64_sysroot/.packages"
    if [ -f "$stamp" ] && cmp -s "$stamp" "$arm64_package_list"; then
        return 0
    fi
    local apt="$arm64_cache/apt"
    rm -rf "$arm64_sysroot" "$apt"
    mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/preferences.d" "$arm64_sysroot"
    : >"$apt/status"
    # As root apt fetches as its own user, who cannot write into a user's cache: it fetches as the
    # caller instead (a user other than root fetches as itself anyway).
    local options=(-o Dir::State="$apt/state" -o Dir::State::status="$apt/status" -o Dir::Cache="$apt/cache"
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts="$apt/preferences.d"
        -o APT::Architecture=arm64 -o APT::Architectures::=arm64 -o Debug::NoLocking=1
        -o APT::Install-Recommends=0 -o Acquire::Languages=none -o APT::Sandbox::User=root -qq)
    local packages
    packages=$(grep -v '^\s*#' "$arm64_package_list" | xargs)
    echo "arm64 sysroot: downloading $packages and what they depend on"
    apt-get "${options[@]}" update
    apt-get "${options[@]}" install --download-only -y $packages >/dev/null
    local deb name
    for deb in "$apt/cache/archives/"*.deb; do
        name=$(dpkg-deb -f "$deb" Package)
        case "$arm64_skipped_packages" in *" $name "*) continue ;; esac
        dpkg-deb -x "$deb" "$arm64_sysroot"
        # Which package each file came from, to name the packages a program needs on a board.
        dpkg-deb -c "$deb" | awk -v p="$name" '{ sub(/^\./, "", $6); print p, $6 }' >>"$arm64_sysroot/.contents"
    done
    # Links written for an installed system point at /: inside the sysroot they must stay inside.
    local link target
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        case "$target" in
            /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$arm64_sysroot$target")" "$link" ;;
        esac
    done < <(find "$arm64_sysroot" -type l -print0)
    rm -rf "$apt/cache/archives"
    cp "$arm64_package_list" "$stamp"
    echo "arm64 sysroot: $arm64_sysroot ($(du -sh "$arm64_sysroot" | cut -f1))"
}

# Runs an arm64 program with the sysroot's libraries.
arm64_run() {
    qemu-aarch64 -L "$arm64_sysroot" "$@"
}

# The shared libraries the given arm64 programs link (needed) or open themselves when present
# (opened: the framework's JACK and X11 extensions), one soname a line.
arm64_needed_libraries() {
    aarch64-linux-gnu-readelf -d "$@" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u
}
arm64_opened_libraries() {
    strings -a "$@" | grep -E '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' | sort -u | comm -23 - <(arm64_needed_libraries "$@")
}

# Each soname read from the standard input with the Debian package (arm64) that holds it.
arm64_library_packages() {
    local lib
    while read -r lib; do
        printf '%-24s %s\n' "$lib" "$(awk -v l="/$lib" 'substr($2, length($2) - length(l) + 1) == l { print $1; exit }' \
            "$arm64_sysroot/.contents")"
    done
}

# Runs the arm64 build's CTest entries (through the emulator the toolchain file names) with the
# given selection, then prints what each model's output differs from its reference by on ARM
# (the conformance tests print it, when the vectors are beside the repository).
arm64_ctest() {
    local conformance
    conformance="$(cd "$root/.." && pwd)/shared/nam-conformance"
    [ -d "$conformance" ] || echo "arm64: no conformance vectors at $conformance; their tests skip" >&2
    ctest --test-dir "$arm64_build" --output-on-failure -j"$jobs" --timeout 1800 "$@"
    grep -hE '\.nam +[^ ]+\.out\.f64 +max ' "$arm64_build/Testing/Temporary/LastTest.log" | sort -u || true
}
