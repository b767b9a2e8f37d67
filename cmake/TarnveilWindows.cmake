# What a 64-bit Windows build (cmake/x86_64-w64-mingw32.cmake) needs before the framework and the
# libraries are found. Debian's JUCE, Eigen and nlohmann_json packages are the build machine's:
# the framework's CMake package brings its build-time tools (which run here) and its module sources,
# the other two are header-only.
set(JUCE_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" CACHE PATH "Debian's JUCE CMake package")
set(Eigen3_DIR "/usr/share/eigen3/cmake" CACHE PATH "Debian's Eigen CMake package")

if(NOT TARNVEIL_WINDOWS_DEPS OR NOT EXISTS "${TARNVEIL_WINDOWS_DEPS}/lib/pkgconfig/fftw3f.pc")
    message(FATAL_ERROR "TARNVEIL_WINDOWS_DEPS must name the prefix of the cross-built FFTW, libpng and "
                        "libjpeg (scripts/build-windows makes it)")
endif()

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${TARNVEIL_WINDOWS_DEPS}/lib/pkgconfig:/usr/${TARNVEIL_CROSS_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# nlohmann_json's CMake package names /usr/include, which would put the build machine's C library
# headers ahead of MinGW's: a folder holding only its headers stands in.
set(tarnveil_json_include "${CMAKE_BINARY_DIR}/nlohmann-json-include")
file(MAKE_DIRECTORY "${tarnveil_json_include}")
file(CREATE_LINK /usr/include/nlohmann "${tarnveil_json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${tarnveil_json_include}")

# Debian's framework is built to use the system's zlib, libpng and libjpeg, not its bundled copies;
# on Windows they are the cross-built ones (zlib is Debian's libz-mingw-w64-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARNVEIL_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
add_library(tarnveil_image_libs INTERFACE)
target_link_libraries(tarnveil_image_libs INTERFACE PkgConfig::TARNVEIL_IMAGE_LIBS)
