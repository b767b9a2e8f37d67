# TARNVEIL as a VST3 plug-in, beside the LV2 bundle: the framework's VST3 client over tarnveil_core.
# The client is one unit (Vst3Plugin.cpp) compiled with the plug-in's identity; the framework's
# modules are the project's one build, so the VST3 costs that unit and a link. Debian's JUCE leaves
# out the VST2 headers, so the VST3 cannot stand in for a VST2 of the same id.

# Major, minor and patch in the bytes of one number, as the client reports it.
math(EXPR tarnveil_version_code "(${PROJECT_VERSION_MAJOR} << 16) + (${PROJECT_VERSION_MINOR} << 8) + ${PROJECT_VERSION_PATCH}" OUTPUT_FORMAT HEXADECIMAL)

add_library(TarnveilPlugin_VST3 MODULE Vst3Plugin.cpp Vst3Processor.cpp Vst3Processor.h)
target_link_libraries(TarnveilPlugin_VST3 PRIVATE tarnveil_core)
set_source_files_properties(Vst3Plugin.cpp PROPERTIES COMPILE_DEFINITIONS
    "JucePlugin_Build_VST3=1;JucePlugin_Build_VST=0;JucePlugin_Build_AU=0;JucePlugin_Build_AUv3=0;\
JucePlugin_Build_AAX=0;JucePlugin_Build_RTAS=0;JucePlugin_Build_Standalone=0;JucePlugin_Build_Unity=0;\
JucePlugin_Build_LV2=0;JucePlugin_Enable_ARA=0;JUCE_VST3_CAN_REPLACE_VST2=0;\
JucePlugin_Name=\"TARNVEIL\";JucePlugin_Desc=\"Two-channel high-gain guitar amplifier\";\
JucePlugin_Manufacturer=\"Tarnveil Audio\";JucePlugin_ManufacturerWebsite=\"https://tarnveil.audio\";\
JucePlugin_ManufacturerEmail=\"\";JucePlugin_ManufacturerCode=0x54727661;JucePlugin_PluginCode=0x546e766c;\
JucePlugin_VSTUniqueID=JucePlugin_PluginCode;JucePlugin_IsSynth=0;JucePlugin_WantsMidiInput=1;\
JucePlugin_ProducesMidiOutput=0;JucePlugin_IsMidiEffect=0;JucePlugin_EditorRequiresKeyboardFocus=0;\
JucePlugin_VersionString=\"${PROJECT_VERSION}\";\
JucePlugin_VersionCode=${tarnveil_version_code};JucePlugin_Vst3Category=\"Fx|Distortion\";\
JucePlugin_Vst3ComponentFlags=0")

# The bundle as VST3 hosts look for it: TARNVEIL.vst3/Contents/<arch>-linux/TARNVEIL.so on Linux,
# TARNVEIL.vst3/Contents/x86_64-win/TARNVEIL.vst3 on Windows, at the fixed place <build>/plugin/vst3
# so tests and validators find it.
set(tarnveil_vst3_suffix .so)
if(WIN32)
    set(tarnveil_vst3_arch x86_64-win)
    set(tarnveil_vst3_suffix .vst3)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(tarnveil_vst3_arch x86_64-linux)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(tarnveil_vst3_arch aarch64-linux)
else()
    set(tarnveil_vst3_arch ${CMAKE_SYSTEM_PROCESSOR}-linux)
endif()
set(tarnveil_vst3_folder "${CMAKE_CURRENT_BINARY_DIR}/vst3")
set(tarnveil_vst3_bundle "${tarnveil_vst3_folder}/TARNVEIL.vst3")
set_target_properties(TarnveilPlugin_VST3 PROPERTIES OUTPUT_NAME TARNVEIL PREFIX "" SUFFIX ${tarnveil_vst3_suffix}
    LIBRARY_OUTPUT_DIRECTORY "${tarnveil_vst3_bundle}/Contents/${tarnveil_vst3_arch}"
    VISIBILITY_INLINES_HIDDEN ON CXX_VISIBILITY_PRESET hidden)
set_property(GLOBAL PROPERTY TARNVEIL_VST3_BUNDLE "${tarnveil_vst3_bundle}")
set_property(GLOBAL PROPERTY TARNVEIL_VST3_ARCH "${tarnveil_vst3_arch}")

# A Windows DLL exports only what the client marks for export (GetPluginFactory, InitDll, ExitDll)
# and binds to nothing of another module at load: the rest is for ELF and Linux hosts.
if(WIN32)
    return()
endif()

# On X11 the editor leaves the keyboard with the host it is embedded in, through the same
# HostFocus as the LV2 UI (plugin/CMakeLists.txt builds it with the VST3's watch on its editor).
target_link_libraries(TarnveilPlugin_VST3 PRIVATE tarnveil_host_focus)

# As for the LV2 module: the entry points and nothing else, so two JUCE plug-ins in one host never
# bind to each other's framework or standard-library symbols.
target_link_options(TarnveilPlugin_VST3 PRIVATE
    "LINKER:--exclude-libs,ALL"
    "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/vst3-exports.map"
    "LINKER:--no-undefined")
set_property(TARGET TarnveilPlugin_VST3 APPEND PROPERTY LINK_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/vst3-exports.map")

# <prefix>/lib/vst3 is where VST3 hosts look system-wide (/usr/lib/vst3, /usr/local/lib/vst3); a
# single user copies the bundle into ~/.vst3 instead.
install(DIRECTORY "${tarnveil_vst3_bundle}" DESTINATION lib/vst3 COMPONENT vst3
    FILE_PERMISSIONS OWNER_READ GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_EXECUTE OWNER_WRITE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
