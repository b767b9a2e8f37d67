// The factory JUCE's plug-in wrappers call for each new instance. The standalone application
// builds its processor directly and never links this unit.

#include "engine/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MirelithProcessor();
}
