// The chain's reverb must sound exactly as JUCE's Reverb, whose arithmetic it keeps: every output
// float the same, across rates, call sizes (wraps of every line inside a call among them), mono
// and stereo, and settings that move while it plays (the smoothed gains and room mid-ramp).

#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct Case
{
    double rate;
    int call; // 0: a varying call size
    bool stereo;
};

class ReverbMatchesJuce : public ::testing::TestWithParam<Case>
{
};

TEST_P(ReverbMatchesJuce, EveryFloat)
{
    const Case c = GetParam();
    juce::ScopedNoDenormals noDenormals;
    mire::Reverb ours;
    juce::Reverb theirs;
    ours.setSampleRate(c.rate);
    theirs.setSampleRate(c.rate);
    ours.reset();
    theirs.reset();

    const auto apply = [&](float size, float damping, float wet, float dry, float width) {
        mire::Reverb::Parameters a;
        juce::Reverb::Parameters b;
        a.roomSize = b.roomSize = size;
        a.damping = b.damping = damping;
        a.wetLevel = b.wetLevel = wet;
        a.dryLevel = b.dryLevel = dry;
        a.width = b.width = width;
        ours.setParameters(a);
        theirs.setParameters(b);
    };
    apply(0.5f, 0.61f, 0.34f, 0.0f, 1.0f);

    const int total = (int) (c.rate * 0.6);
    std::vector<float> l1(4096), r1(4096), l2(4096), r2(4096);
    int done = 0, calls = 0;
    std::uint32_t seed = 12345u;
    while (done < total)
    {
        seed = seed * 1664525u + 1013904223u;
        const int call = c.call > 0 ? c.call : 1 + (int) (seed >> 20) % 700;
        const int n = std::min(call, total - done);
        for (int i = 0; i < n; ++i)
        {
            const double t = (done + i) / c.rate;
            // A plucked note, then silence so the tail decays towards the undenormalised floor.
            const float x = t < 0.15 ? (float) (0.5 * std::sin(6.2831853 * 196.0 * t) * std::exp(-t * 20.0)) : 0.0f;
            l1[(size_t) i] = l2[(size_t) i] = x;
            r1[(size_t) i] = r2[(size_t) i] = 0.7f * x;
        }
        if (c.stereo)
        {
            ours.processStereo(l1.data(), r1.data(), n);
            theirs.processStereo(l2.data(), r2.data(), n);
        }
        else
        {
            ours.processMono(l1.data(), n);
            theirs.processMono(l2.data(), n);
        }
        ASSERT_EQ(0, std::memcmp(l1.data(), l2.data(), sizeof(float) * (size_t) n)) << "at sample " << done;
        if (c.stereo)
        {
            ASSERT_EQ(0, std::memcmp(r1.data(), r2.data(), sizeof(float) * (size_t) n)) << "at sample " << done;
        }
        done += n;
        // Settings that move while sound is in the tank: room, damping, levels, width, freezing.
        if (++calls == 7)
            apply(0.9f, 0.2f, 0.5f, 0.3f, 0.4f);
        if (calls == 15)
            apply(0.1f, 0.9f, 0.2f, 0.0f, 1.0f);
        if (calls == 23)
        {
            mire::Reverb::Parameters a;
            juce::Reverb::Parameters b;
            a.freezeMode = b.freezeMode = 1.0f;
            ours.setParameters(a);
            theirs.setParameters(b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverbMatchesJuce,
                         ::testing::Values(Case{48000.0, 64, true}, Case{48000.0, 256, true}, Case{44100.0, 0, true},
                                           Case{96000.0, 0, true}, Case{48000.0, 0, false}, Case{22050.0, 1, true},
                                           Case{8000.0, 97, false}));
} // namespace
