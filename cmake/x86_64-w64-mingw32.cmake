# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the POSIX
# thread model, which the framework's std::thread and std::mutex need):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#       -DTARNVEIL_WINDOWS_DEPS=<prefix of the cross-built FFTW, libpng and libjpeg>
# scripts/build-windows does all of it. Every program and module links the compiler's runtime
# statically, so what is built needs nothing on Windows but Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TARNVEIL_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNVEIL_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNVEIL_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNVEIL_CROSS_TRIPLE}-windres)

# The 64-bit Windows ABI keeps the stack 16-byte aligned and GCC cannot align a spilled AVX or
# AVX-512 register beyond that, yet may write it with an aligned move (GCC bug 54412), which faults
# on a CPU taking the wide kernel sets. Today's kernels spill none (no aligned 256- or 512-bit move
# addresses the stack); the assembler writes every vector move in its unaligned form anyway, as
# fast on aligned data, so no later kernel can bring the fault in.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Release files carry no symbol table (the static runtime's would be most of it).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")

# TARNVEIL_WINDOWS_DEPS: the prefix of the cross-built FFTW, libpng and libjpeg.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNVEIL_CROSS_TRIPLE} ${TARNVEIL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# CMake package files may be the build machine's: the framework's (its tools run here) and the
# header-only Eigen's, whose folders the project names itself (cmake/TarnveilWindows.cmake).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

