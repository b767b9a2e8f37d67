# Shared by scripts/run and scripts/test: package installation and the build.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TARNVEIL_BUILD_DIR:-$root/build}"
jobs="${TARNVEIL_JOBS:-$(nproc)}"

build_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source juce-tools libjack-jackd2-dev libeigen3-dev nlohmann-json3-dev libfftw3-dev lv2-dev)
test_packages=(jackd2 xvfb xdotool x11-apps imagemagick jalv lilv-utils sordi sox ardour valgrind gdb qemu-user
    clang-14 libclang-rt-14-dev python3-numpy
    pipewire pipewire-bin wireplumber pipewire-pulse pipewire-alsa pipewire-jack pulseaudio-utils dbus-daemon)

# Installs whichever of the given Debian packages are missing; via sudo when not root.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The AddressSanitizer build: clang, because libFuzzer comes with clang only and one instrumented
# build then serves both the sanitizer suites and the saved-state fuzzer (the framework is compiled
# once for both, with coverage feedback, instead of once per purpose); clang also compiles it in
# about a third of the time gcc takes with the sanitizers on. The LV2 plug-in built here too
# (scripts/sanitize hosts) links clang's shared runtime, which a host then preloads.
sanitizer_build_dir="${SANITIZE_ASAN_DIR:-$root/build-asan}"
configure_sanitizer_build() {
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$sanitizer_build_dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS=-g1 -DTARNVEIL_BENCH=OFF -DTARNVEIL_PLUGIN=ON \
        -DTARNVEIL_SANITIZE=ON -DTARNVEIL_TSAN=OFF -DTARNVEIL_FUZZ=ON >/dev/null
}

configure_and_build() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$build" -j"$jobs"
}
