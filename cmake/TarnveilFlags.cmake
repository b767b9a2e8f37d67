# Architecture and sanitizer flags shared by every target of the project.
add_library(tarnveil_flags INTERFACE)

# x86-64 builds without TARNVEIL_NATIVE run on any x86-64-v2 CPU (SSE4.2, 2009 on) and carry the
# model kernels three times, for x86-64-v2, AVX2+FMA and AVX-512, choosing one when the first model
# is built (nam/kernels.h). TARNVEIL_NATIVE builds everything for the build machine only.
set(TARNVEIL_X86_64 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(TARNVEIL_X86_64 ON)
endif()
set(TARNVEIL_KERNEL_DISPATCH OFF)
if(TARNVEIL_X86_64 AND NOT TARNVEIL_NATIVE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(TARNVEIL_KERNEL_DISPATCH ON)
endif()
# Added to the baseline flags for each dispatched kernel set.
set(TARNVEIL_KERNEL_FLAGS_baseline "")
set(TARNVEIL_KERNEL_FLAGS_avx2 -mavx2 -mfma)
set(TARNVEIL_KERNEL_FLAGS_avx512 -mavx2 -mfma -mavx512f -mavx512bw -mavx512dq -mavx512vl)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    if(TARNVEIL_NATIVE)
        target_compile_options(tarnveil_flags INTERFACE -march=native)
    elseif(TARNVEIL_X86_64)
        target_compile_options(tarnveil_flags INTERFACE -march=x86-64-v2)
    endif()
endif()

if(TARNVEIL_SANITIZE)
    target_compile_options(tarnveil_flags INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tarnveil_flags INTERFACE -fsanitize=address,undefined)
endif()

if(TARNVEIL_TSAN)
    target_compile_options(tarnveil_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(tarnveil_flags INTERFACE -fsanitize=thread)
endif()
