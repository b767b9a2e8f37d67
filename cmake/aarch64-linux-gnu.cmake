# Cross-compiling for 64-bit ARM Linux with Debian's cross toolchain (g++-aarch64-linux-gnu):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTARNVEIL_ENGINE_ONLY=ON
# The target is plain ARMv8-A, whose Advanced SIMD (NEON) every 64-bit ARM core has, so the build
# runs on any such board. Programs built here run on this machine through qemu-aarch64 when it is
# installed (ctest and test discovery use it as the emulator).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARNVEIL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TARNVEIL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNVEIL_CROSS_TRIPLE}-g++)

# Libraries come from the target's root only; headers and CMake package files may also be the
# host's, for the header-only packages (nlohmann-json, Eigen) that install no per-architecture copy.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNVEIL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(TARNVEIL_QEMU_AARCH64 qemu-aarch64)
if(TARNVEIL_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNVEIL_QEMU_AARCH64} -L /usr/${TARNVEIL_CROSS_TRIPLE})
endif()
