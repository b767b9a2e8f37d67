# Shared by scripts/build-windows and the Windows checks: the cross toolchain, the third-party
# libraries cross-built for 64-bit Windows from Debian 12's source packages, and the build.
#
# The libraries live in a cache outside the source tree, one folder per source version, so a
# rebuild of the project never rebuilds them and the machine's installed packages stay as they are:
# the sources come through apt with a private configuration and state folder (deb-src lines of
# Debian 12 and its updates), never through /etc/apt.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

windows_packages=(cmake make pkg-config dpkg-dev patch debian-archive-keyring g++-mingw-w64-x86-64-posix mingw-w64-tools
    libz-mingw-w64-dev juce-modules-source juce-tools libeigen3-dev nlohmann-json3-dev nsis)
# Running what was built: the 64-bit Wine loader, a display for windows, screenshots.
windows_test_packages=(wine wine64 xvfb x11-apps imagemagick xdotool python3)

windows_triple=x86_64-w64-mingw32
windows_toolchain="$root/cmake/$windows_triple.cmake"
windows_cache="${TARNVEIL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnveil}/$windows_triple"
windows_build="${TARNVEIL_WINDOWS_BUILD_DIR:-$root/build-windows}"
# The Debian source packages, and the folder of the prefix their builds go to.
windows_sources=(fftw3 libpng1.6 libjpeg-turbo)
windows_deps="$windows_cache/deps"

# The same flags as the toolchain file gives the project: see there why.
windows_cflags="-O2 -Wa,-muse-unaligned-vector-move"

# Downloads and unpacks one Debian source package into $windows_cache/src; prints its folder.
windows_fetch_source() {
    local package="$1" apt_dir="$windows_cache/apt"
    mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$windows_cache/src"
    cat >"$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
    local apt=(apt-get -qq -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::Etc::PreferencesParts=$apt_dir/parts" -o "Dir::Etc::Preferences=$apt_dir/none"
        -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
        -o APT::Sandbox::User="$(id -un)")
    if [ ! -f "$apt_dir/updated" ]; then
        "${apt[@]}" update >&2
        touch "$apt_dir/updated"
    fi
    (cd "$windows_cache/src" && "${apt[@]}" source --download-only "$package" >&2)
    local dsc
    dsc=$(ls -t "$windows_cache/src/${package}"_*.dsc | head -1)
    local folder="$windows_cache/src/$(basename "$dsc" .dsc)"
    if [ ! -d "$folder" ]; then
        dpkg-source --no-check -x "$dsc" "$folder.tmp" >&2
        mv "$folder.tmp" "$folder"
    fi
    echo "$folder"
}

windows_build_fftw() {
    local src="$1" work="$windows_cache/work/fftw"
    rm -rf "$work" && mkdir -p "$work"
    # Single precision, static, its own threads library (the cabinet convolution's planner lock),
    # and the SIMD codelets Debian's amd64 package has (SSE, AVX; chosen at run time), so the
    # planner picks the same plans as on Linux and the output is the same to the bit.
    # --with-our-malloc: the C runtime's malloc gives no alignment the SIMD codelets can rely on.
    (cd "$work" && "$src/configure" --host=$windows_triple --prefix="$windows_deps" \
        --enable-float --enable-threads --enable-static --disable-shared --disable-fortran \
        --enable-sse --enable-avx --with-our-malloc \
        CC=$windows_triple-gcc-posix CFLAGS="$windows_cflags" >/dev/null &&
        make -j"$jobs" >/dev/null && make install >/dev/null)
}

windows_build_cmake_library() {
    local name="$1" src="$2"
    shift 2
    local work="$windows_cache/work/$name"
    rm -rf "$work"
    cmake -S "$src" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$windows_deps" -DCMAKE_C_FLAGS="-Wa,-muse-unaligned-vector-move" "$@" >/dev/null
    cmake --build "$work" -j"$jobs" >/dev/null
    cmake --install "$work" >/dev/null
}

# Builds whatever of the three libraries the cache lacks.
windows_ensure_deps() {
    local package folder stamp
    for package in "${windows_sources[@]}"; do
        stamp="$windows_deps/.built-$package"
        [ -f "$stamp" ] && continue
        echo "build-windows: cross-building $package from Debian's source package"
        folder=$(windows_fetch_source "$package")
        case "$package" in
            fftw3) windows_build_fftw "$folder" ;;
            libpng1.6)
                windows_build_cmake_library libpng "$folder" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
                    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=ON \
                    -DZLIB_LIBRARY=/usr/$windows_triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$windows_triple/include ;;
            libjpeg-turbo)
                # No SIMD (it would need nasm): the framework reads JPEGs only when asked to.
                windows_build_cmake_library libjpeg "$folder" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
                    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
                # The framework's JPEG reader includes the library's private header too.
                cp "$folder/jpegint.h" "$windows_deps/include/"
                # The Windows jconfig.h declares `boolean` only when windows.h has not, but the
                # framework reads jpeglib.h inside a namespace of its own after windows.h and expects
                # the typedef there (as its bundled copy has it). rpcndr.h's is the same type.
                sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* declared in every scope that includes it */|' \
                    "$windows_deps/include/jconfig.h"
                grep -q '^#if 1 /\* declared in every scope' "$windows_deps/include/jconfig.h" ;;
        esac
        # The installer's licence page reproduces each library's notices.
        mkdir -p "$windows_deps/share/licenses"
        cp "$folder/debian/copyright" "$windows_deps/share/licenses/$package.copyright"
        basename "$folder" >"$stamp"
    done
}

# Configures and builds the project for Windows; further arguments are build targets.
windows_build_project() {
    cmake -S "$root" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DTARNVEIL_WINDOWS_DEPS="$windows_deps" \
        -DTARNVEIL_TESTS=OFF -DTARNVEIL_BENCH=OFF >/dev/null
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$windows_build" -j"$jobs" "${targets[@]}"
}

# pluginval.exe, cross-built once per cache from the shared tool's sources with the same compiler.
# Beside the repository, as for the Linux checks (TARNVEIL_PLUGINVAL_DIR names another place).
pluginval_tool="${TARNVEIL_PLUGINVAL_DIR:-$(cd "$root/.." && pwd)/shared/tools/pluginval}"
windows_pluginval="$windows_cache/pluginval/pluginval.exe"
windows_ensure_pluginval() {
    [ -f "$windows_pluginval" ] && return 0
    if [ ! -f "$pluginval_tool/pluginval-1.0.3-src.tar.gz" ]; then
        echo "windows: no pluginval sources at $pluginval_tool" >&2
        return 1
    fi
    echo "windows: cross-building pluginval"
    local work="$windows_cache/work/pluginval"
    rm -rf "$work" && mkdir -p "$work/src"
    tar xzf "$pluginval_tool/pluginval-1.0.3-src.tar.gz" -C "$work/src"
    (cd "$work/src" && patch -s -p1 <"$pluginval_tool/lv2-uri.patch")
    cmake -S "$root/cmake/windows/pluginval" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DTARNVEIL_WINDOWS_DEPS="$windows_deps" \
        -DPLUGINVAL_TOOL_DIR="$pluginval_tool" -DPLUGINVAL_SOURCE="$work/src" >/dev/null
    cmake --build "$work/build" -j"$jobs" >/dev/null
    mkdir -p "$(dirname "$windows_pluginval")"
    cp "$(find "$work/build" -name pluginval.exe -type f | head -1)" "$windows_pluginval"
}
