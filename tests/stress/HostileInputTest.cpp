// Input no interface should deliver but a misbehaving plug-in before this one can: finite
// samples near the float limit.

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Unbounded, the sum of two channels (or the input gain) would overflow a finite sample above about
// 1.7e38 / 2 into infinity; the filters would turn that into NaN, and the chain would stay NaN
// until the next prepareToPlay.
TEST(HostileInput, SamplesNearTheFloatLimitDoNotPoisonTheChain)
{
    for (const auto& layout : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        MirelithProcessor p;
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(layout);
        buses.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(p.setBusesLayout(buses));
        p.prepareToPlay(48000, 256);
        juce::AudioBuffer<float> audio(2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    audio.setSample(ch, i,
                                    block == 1 ? (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max()
                                               : 0.2f * std::sin(0.05f * (float) i));
            p.processBlock(audio, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE(std::isfinite(audio.getSample(ch, i))) << "block " << block << ", " << layout.getDescription();
        }
    }
}
} // namespace
