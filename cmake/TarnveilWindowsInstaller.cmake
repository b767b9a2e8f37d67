# The Windows installer (NSIS, cmake/windows/TARNVEIL.nsi) over the three shipped files: the app,
# the renderer and the VST3 bundle, staged with the licence page in <build>/installer/stage.
find_program(TARNVEIL_MAKENSIS makensis REQUIRED)

# The licence page: what is linked into the files, then each part's notices as Debian ships them.
# The third-party versions are those the cross-built libraries came from (their build stamps).
foreach(part fftw3 libpng1.6 libjpeg-turbo)
    file(READ "${TARNVEIL_WINDOWS_DEPS}/.built-${part}" stamp)
    string(REGEX REPLACE "^[^_]*_([0-9][0-9.]*[0-9]).*" "\\1" version "${stamp}")
    string(TOUPPER "${part}" key)
    set(tarnveil_${key}_version ${version})
endforeach()
set(TARNVEIL_FFTW_VERSION ${tarnveil_FFTW3_version})
set(TARNVEIL_PNG_VERSION ${tarnveil_LIBPNG1.6_version})
set(TARNVEIL_JPEG_VERSION ${tarnveil_LIBJPEG-TURBO_version})
set(tarnveil_stage "${CMAKE_BINARY_DIR}/installer/stage")
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/LICENSE-header.txt.in "${CMAKE_BINARY_DIR}/installer/LICENSE-header.txt")
set(tarnveil_licence_parts
    "${CMAKE_BINARY_DIR}/installer/LICENSE-header.txt"
    /usr/share/doc/juce-modules-source/copyright
    "${TARNVEIL_WINDOWS_DEPS}/share/licenses/fftw3.copyright"
    "${TARNVEIL_WINDOWS_DEPS}/share/licenses/libpng1.6.copyright"
    "${TARNVEIL_WINDOWS_DEPS}/share/licenses/libjpeg-turbo.copyright"
    /usr/share/doc/libz-mingw-w64/copyright
    /usr/share/doc/gcc-mingw-w64-base/copyright
    /usr/share/doc/mingw-w64-common/copyright
    /usr/share/common-licenses/GPL-3)
set(tarnveil_licence "${CMAKE_BINARY_DIR}/installer/LICENSE.txt")
file(WRITE "${tarnveil_licence}" "")
foreach(part IN LISTS tarnveil_licence_parts)
    file(READ "${part}" text)
    file(APPEND "${tarnveil_licence}" "${text}\n\n")
endforeach()

get_property(tarnveil_vst3_bundle GLOBAL PROPERTY TARNVEIL_VST3_BUNDLE)
set(tarnveil_installer "${CMAKE_BINARY_DIR}/TARNVEIL-${PROJECT_VERSION}-setup.exe")
add_custom_command(OUTPUT "${tarnveil_installer}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${tarnveil_stage}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${tarnveil_stage}"
    COMMAND ${CMAKE_COMMAND} -E copy "${tarnveil_licence}" "${tarnveil_stage}/LICENSE.txt"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:TARNVEIL> $<TARGET_FILE:tarnveil-render> "${tarnveil_stage}/"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${tarnveil_vst3_bundle}" "${tarnveil_stage}/TARNVEIL.vst3"
    COMMAND ${TARNVEIL_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} "-DSTAGE=${tarnveil_stage}"
            "-DOUTFILE=${tarnveil_installer}" ${CMAKE_CURRENT_LIST_DIR}/windows/TARNVEIL.nsi
    DEPENDS TARNVEIL tarnveil-render TarnveilPlugin_VST3 ${CMAKE_CURRENT_LIST_DIR}/windows/TARNVEIL.nsi
            "${tarnveil_licence}"
    VERBATIM)
add_custom_target(tarnveil_installer DEPENDS "${tarnveil_installer}")
