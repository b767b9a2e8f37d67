# The build without the application framework (-DTARNVEIL_ENGINE_ONLY=ON): the model engine (nam/,
# resampling/), the chain units that need no framework (filters, noise gate, pitch detector, the
# capture warmer), tarnveil-nam and the tests of all of them. It builds where the framework does not,
# such as 64-bit ARM with cmake/aarch64-linux-gnu.cmake and no sysroot (scripts/build-arm64 builds the
# whole tree for ARM instead).
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

include(TarnveilFlags)

add_subdirectory(nam)
target_link_libraries(tarnveil_nam PUBLIC tarnveil_flags)

add_library(tarnveil_engine_units STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/CaptureWarmer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/ChainKernels.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/NoiseGate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/engine/PitchDetector.cpp)
target_include_directories(tarnveil_engine_units PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnveil_engine_units PUBLIC tarnveil_nam tarnveil_flags Threads::Threads)
tarnveil_add_kernel_sets(tarnveil_engine_units engine/kernels/ChainKernels.cpp TARNVEIL_KERNEL_SET)

file(GLOB TARNVEIL_NAM_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/nam-cli/*.cpp)
add_executable(tarnveil-nam ${TARNVEIL_NAM_CLI_SOURCES})
target_link_libraries(tarnveil-nam PRIVATE tarnveil_nam)

if(NOT TARNVEIL_TESTS)
    return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB TARNVEIL_ENGINE_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/nam/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/resampling/*.cpp)
list(APPEND TARNVEIL_ENGINE_TEST_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/capture/ShippedCapturesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/BiquadCascadeTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/CaptureWarmerTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/NoiseGateTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/PitchDetectorTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/AllocationCounter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/AllocationCounterTest.cpp)

add_executable(tarnveil_engine_tests ${TARNVEIL_ENGINE_TEST_SOURCES})
target_include_directories(tarnveil_engine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(tarnveil_engine_tests PRIVATE tarnveil_engine_units GTest::gtest_main)
target_compile_definitions(tarnveil_engine_tests PRIVATE
    TARNVEIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNVEIL_SHARED_DIR="${TARNVEIL_SHARED_DIR}")

# The command-line tests start tarnveil-nam themselves (through the emulator in a cross build).
add_dependencies(tarnveil_engine_tests tarnveil-nam)
include(TarnveilLaunchers)
tarnveil_program_launcher(tarnveil-nam tarnveil_nam_launch)
target_compile_definitions(tarnveil_engine_tests PRIVATE TARNVEIL_NAM_EXE="${tarnveil_nam_launch}")

gtest_discover_tests(tarnveil_engine_tests
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS engine TIMEOUT 900)
