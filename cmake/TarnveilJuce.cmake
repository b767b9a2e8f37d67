# JUCE's module sources are INTERFACE sources: every target linking them would compile them again.
# They are compiled once here; only include directories and definitions are passed on.
# Device types: JACK and ALSA on Linux; on Windows the framework's defaults, WASAPI and DirectSound
# (ASIO needs Steinberg's SDK under a licence of its own, which this project does not ship).
if(WIN32)
    set(tarnveil_image_libs tarnveil_image_libs)
    set(tarnveil_device_types "")
else()
    set(tarnveil_image_libs juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    set(tarnveil_device_types JUCE_JACK=1 JUCE_ALSA=1)
endif()
add_library(tarnveil_juce STATIC)
target_link_libraries(tarnveil_juce
    PRIVATE juce::juce_audio_utils juce::juce_dsp
    PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags
           ${tarnveil_image_libs} tarnveil_flags)
target_compile_definitions(tarnveil_juce
    PUBLIC
        JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0
        ${tarnveil_device_types} JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_MODAL_LOOPS_PERMITTED=0 JUCE_JACK_CLIENT_NAME="TARNVEIL"
    INTERFACE $<TARGET_PROPERTY:tarnveil_juce,COMPILE_DEFINITIONS>)
target_include_directories(tarnveil_juce INTERFACE $<TARGET_PROPERTY:tarnveil_juce,INCLUDE_DIRECTORIES>)
target_compile_options(tarnveil_juce PUBLIC $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
set_target_properties(tarnveil_juce PROPERTIES POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)

# Under the sanitizers the framework's window, graphics, audio-device, file-format and DSP modules
# are compiled plainly at -O1: the sanitizer suites and the state fuzzer are after the project's
# own code and what a saved state reaches in the framework (core, data structures, audio basics
# and processors), which stay instrumented. The plain modules are most of the framework's compile
# time under the sanitizers.
if(TARNVEIL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    foreach(module juce_gui_basics juce_graphics juce_gui_extra juce_audio_utils juce_audio_devices
                   juce_audio_formats juce_events juce_dsp)
        set_source_files_properties(${JUCE_MODULES_DIR}/${module}/${module}.cpp
            PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-O1")
    endforeach()
endif()

# Most of a test's or an engine unit's compile time is spent reading the framework's headers;
# targets with many such units read them once, from a precompiled header.
function(tarnveil_precompile_framework target)
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h> <juce_dsp/juce_dsp.h>
        <juce_gui_basics/juce_gui_basics.h> ${ARGN})
endfunction()
