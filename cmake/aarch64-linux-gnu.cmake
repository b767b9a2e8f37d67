# Cross-compiling for 64-bit ARM Linux with Debian's cross toolchain (g++-aarch64-linux-gnu).
#
# The model engine alone needs nothing else:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DTARNVEIL_ENGINE_ONLY=ON
# The whole tree (app, plug-ins, renderer, tests) is built against an arm64 sysroot, Debian's arm64
# libraries unpacked into a folder (scripts/build-arm64 makes one), named by TARNVEIL_ARM64_SYSROOT
# (a cache variable or the environment's).
#
# The target is plain ARMv8-A, whose Advanced SIMD (NEON) every 64-bit ARM core has, so the build
# runs on any such board. Programs built here run on this machine through qemu-aarch64 when it is
# installed: ctest, test discovery and build steps that run a program the build made use it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARNVEIL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TARNVEIL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNVEIL_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARNVEIL_CROSS_TRIPLE})

if(NOT TARNVEIL_ARM64_SYSROOT AND DEFINED ENV{TARNVEIL_ARM64_SYSROOT})
    set(TARNVEIL_ARM64_SYSROOT "$ENV{TARNVEIL_ARM64_SYSROOT}")
endif()
# try_compile projects read this file again and see the sysroot only if it is passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNVEIL_ARM64_SYSROOT)

# Libraries come from the target's roots only; headers and CMake package files may also be the
# host's, for the header-only packages (nlohmann-json, Eigen) that install no per-architecture copy.
# The cross compiler's own root holds the C and C++ libraries.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNVEIL_CROSS_TRIPLE})
set(TARNVEIL_CROSS_RUN_ROOT /usr/${TARNVEIL_CROSS_TRIPLE})
if(TARNVEIL_ARM64_SYSROOT)
    set(TARNVEIL_CROSS_RUN_ROOT ${TARNVEIL_ARM64_SYSROOT})
    list(PREPEND CMAKE_FIND_ROOT_PATH ${TARNVEIL_ARM64_SYSROOT})

    # pkg-config reads the sysroot's module files only and prefixes their paths with the sysroot.
    set(ENV{PKG_CONFIG_LIBDIR}
        "${TARNVEIL_ARM64_SYSROOT}/usr/lib/${TARNVEIL_CROSS_TRIPLE}/pkgconfig:${TARNVEIL_ARM64_SYSROOT}/usr/share/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TARNVEIL_ARM64_SYSROOT}")

    # The compiler keeps its own C library and headers; the sysroot adds the other libraries'
    # headers (as system headers, which they are: the compiler then counts their folders among its
    # own, as it does /usr/include natively), and the linker finds there the libraries those
    # libraries need.
    foreach(lang C CXX)
        string(APPEND CMAKE_${lang}_FLAGS_INIT
            " -isystem ${TARNVEIL_ARM64_SYSROOT}/usr/include/${TARNVEIL_CROSS_TRIPLE}"
            " -isystem ${TARNVEIL_ARM64_SYSROOT}/usr/include")
    endforeach()
    # Its library folders are searched as the system's are natively: pkg-config leaves them out of
    # what it prints as it would /usr/lib/<triple>.
    foreach(kind EXE SHARED MODULE)
        foreach(dir lib usr/lib)
            string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT
                " -L${TARNVEIL_ARM64_SYSROOT}/${dir}/${TARNVEIL_CROSS_TRIPLE}"
                " -Wl,-rpath-link,${TARNVEIL_ARM64_SYSROOT}/${dir}/${TARNVEIL_CROSS_TRIPLE}")
        endforeach()
    endforeach()

    # Debian's JUCE package is the build machine's (modules, CMake functions, and helpers such as
    # juceaide that run here); it lives under the host's architecture folder.
    if(NOT JUCE_DIR)
        file(GLOB TARNVEIL_HOST_JUCE_DIRS /usr/lib/*-linux-gnu/cmake/JUCE-*)
        if(TARNVEIL_HOST_JUCE_DIRS)
            list(GET TARNVEIL_HOST_JUCE_DIRS 0 JUCE_DIR)
        endif()
    endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(TARNVEIL_QEMU_AARCH64 qemu-aarch64)
if(TARNVEIL_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNVEIL_QEMU_AARCH64} -L ${TARNVEIL_CROSS_RUN_ROOT})
endif()
