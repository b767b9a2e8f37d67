// TARNVEIL as a VST3 plug-in: the framework's own VST3 client around the same processor the LV2
// layer hosts. The client is compiled here, in this one unit, because it needs the plug-in's
// identity macros (given by plugin/CMakeLists.txt for this file only); the framework's modules it
// builds on come from the project's one JUCE build. Only the VST3 entry points leave the module
// (vst3-exports.map).

// The client's factory under another name: the module's own, below, puts each component it makes
// behind the channel matching of Vst3ChannelMatch.h.
#define GetPluginFactory frameworkPluginFactory
#if defined(_WIN32)
// A Windows DLL exports whatever is marked for export, and the client marks its factory so: renamed,
// it would leave the module beside the real entry point. Its marking is emptied for the client's
// code and restored for the module's own factory below.
#include <pluginterfaces/base/fplatform.h>
#undef SMTG_EXPORT_SYMBOL
#define SMTG_EXPORT_SYMBOL
#endif
// First (on Linux): the client asks for the framework's X11 declarations before any of its headers is read.
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
#undef GetPluginFactory
#if defined(_WIN32)
#undef SMTG_EXPORT_SYMBOL
#define SMTG_EXPORT_SYMBOL __declspec(dllexport)
#endif

#include "plugin/Vst3ChannelMatch.h"
#include "plugin/Vst3Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new Vst3Processor(); }

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return mire::vst3::ChannelMatchingFactory::shared(&frameworkPluginFactory);
}
