# JUCE's module sources are INTERFACE sources: every target linking them would compile them again.
# They are compiled once here; only include directories and definitions are passed on.
# JUCE's own FFT stays under the cabinet convolutions: through JUCE's FFTW binding, FFTW's
# buffered in-place transforms allocate scratch memory on every execution, on the audio thread.
add_library(tarnveil_juce STATIC)
target_link_libraries(tarnveil_juce
    PRIVATE juce::juce_audio_utils juce::juce_dsp
    PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags
           juce::pkgconfig_JUCE_IMG_LINUX_DEPS tarnveil_flags)
target_compile_definitions(tarnveil_juce
    PUBLIC
        JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0
        JUCE_JACK=1 JUCE_ALSA=1 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_MODAL_LOOPS_PERMITTED=0 JUCE_JACK_CLIENT_NAME="TARNVEIL"
    INTERFACE $<TARGET_PROPERTY:tarnveil_juce,COMPILE_DEFINITIONS>)
target_include_directories(tarnveil_juce INTERFACE $<TARGET_PROPERTY:tarnveil_juce,INCLUDE_DIRECTORIES>)
target_compile_options(tarnveil_juce PUBLIC $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
set_target_properties(tarnveil_juce PROPERTIES POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
