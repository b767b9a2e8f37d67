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
if(TARNVEIL_KERNEL_DISPATCH)
    set(TARNVEIL_KERNEL_SETS baseline avx2 avx512)
elseif(TARNVEIL_NATIVE)
    set(TARNVEIL_KERNEL_SETS native)
else()
    set(TARNVEIL_KERNEL_SETS baseline)
endif()
# The shared test material (the model conformance vectors, ../shared/nam-conformance) for the tests
# and benchmarks; a checkout that is not next to it names it here.
get_filename_component(TARNVEIL_SHARED_DIR_DEFAULT "${PROJECT_SOURCE_DIR}/../shared" ABSOLUTE)
set(TARNVEIL_SHARED_DIR "${TARNVEIL_SHARED_DIR_DEFAULT}" CACHE PATH "Folder holding nam-conformance/")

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

# Compiles SOURCE into TARGET once per kernel set, each copy in an object library of its own with
# MACRO defined to the set's name (the namespace the copy puts everything in) and the set's flags
# added to the target's; further arguments are compile options for every copy. TARGET gets
# TARNVEIL_KERNELS_DISPATCH when it carries the three x86-64 sets, or TARNVEIL_KERNEL_SET=NAME
# when it carries one. The copies' objects are listed in the global property TARNVEIL_KERNEL_OBJECTS
# for the build check that they share nothing (tests/build/dispatched-isa-check).
function(tarnveil_add_kernel_sets target source macro)
    if(TARNVEIL_KERNEL_DISPATCH)
        target_compile_definitions(${target} PRIVATE TARNVEIL_KERNELS_DISPATCH)
    else()
        target_compile_definitions(${target} PRIVATE TARNVEIL_KERNEL_SET=${TARNVEIL_KERNEL_SETS})
    endif()
    get_filename_component(stem ${source} NAME_WE)
    foreach(set IN LISTS TARNVEIL_KERNEL_SETS)
        set(library ${target}_${stem}_${set})
        add_library(${library} OBJECT ${source})
        target_include_directories(${library} PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${library} PRIVATE tarnveil_flags)
        target_compile_definitions(${library} PRIVATE ${macro}=${set})
        target_compile_options(${library} PRIVATE ${ARGN} ${TARNVEIL_KERNEL_FLAGS_${set}})
        set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
        set_property(GLOBAL APPEND PROPERTY TARNVEIL_KERNEL_OBJECTS $<TARGET_OBJECTS:${library}>)
    endforeach()
endfunction()
