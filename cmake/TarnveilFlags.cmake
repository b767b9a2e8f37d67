# Architecture and sanitizer flags shared by every target of the project.
add_library(tarnveil_flags INTERFACE)

# The -march levels are x86-64 ones; other processors (64-bit ARM) build for their base level.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    if(TARNVEIL_NATIVE)
        target_compile_options(tarnveil_flags INTERFACE -march=native)
    else()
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
