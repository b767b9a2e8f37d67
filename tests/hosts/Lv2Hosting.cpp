// JUCE's LV2 hosting, compiled here on its own. The project's one JUCE build (tarnveil_juce) is
// made without JUCE_PLUGINHOST_LV2, as the plug-in and the app must be, so the host checks add
// only the LV2 format and the lilv libraries it needs on top of that build instead of compiling
// the whole of juce_audio_processors a second time. Nothing else in JUCE changes with the flag.

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_LV2PluginFormat.cpp>
