#include "engine/Reverb.h"

#include <algorithm>

namespace mire
{
namespace
{
// Line lengths at 44.1 kHz; the right side's are longer by a fixed spread.
constexpr int combTunings[Reverb::combsPerSide] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allPassTunings[Reverb::allPassesPerSide] = {556, 441, 341, 225};
constexpr int stereoSpread = 23;

int lineLength(int rate, int tuning) noexcept { return (rate * tuning) / 44100; }

// Flushes values too small for the damping filters' recursion the way JUCE's reverb does on the
// processors it does it on, which rounds every sample of the tail the same way.
inline float undenormalised(float x) noexcept
{
    JUCE_UNDENORMALISE(x);
    return x;
}
} // namespace

Reverb::Reverb()
{
    setParameters(Parameters{});
    setSampleRate(44100.0);
}

void Reverb::setParameters(const Parameters& p) noexcept
{
    const bool frozen = p.freezeMode >= 0.5f;
    const float wet = p.wetLevel * 3.0f;
    dryGain.setTargetValue(p.dryLevel * 2.0f);
    wetGain1.setTargetValue(0.5f * wet * (1.0f + p.width));
    wetGain2.setTargetValue(0.5f * wet * (1.0f - p.width));
    gain = frozen ? 0.0f : 0.015f;
    damping.setTargetValue(frozen ? 0.0f : p.damping * 0.4f);
    feedback.setTargetValue(frozen ? 1.0f : p.roomSize * 0.28f + 0.7f);
}

void Reverb::setSampleRate(double sampleRate)
{
    const int rate = (int) sampleRate;
    int total = 0;
    const auto place = [&total](Line& line, int size) {
        line.base = total;
        line.size = std::max(1, size);
        line.at = 0;
        total += line.size;
    };
    for (int side = 0; side < 2; ++side)
    {
        for (int j = 0; j < combsPerSide; ++j)
            place(comb[(size_t) (side * combsPerSide + j)], lineLength(rate, combTunings[j] + side * stereoSpread));
        for (int j = 0; j < allPassesPerSide; ++j)
            place(allPass[(size_t) (side * allPassesPerSide + j)],
                  lineLength(rate, allPassTunings[j] + side * stereoSpread));
    }
    memory.assign((size_t) total, 0.0f);
    last.fill(0.0f);

    for (auto* s : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
        s->reset(sampleRate, 0.01);
}

void Reverb::reset() noexcept
{
    std::fill(memory.begin(), memory.end(), 0.0f);
    last.fill(0.0f);
}

template <int sides>
void Reverb::run(float* left, float* right, int n) noexcept
{
    constexpr int active = sides * combsPerSide;
    float* const mem = memory.data();
    for (int i = 0; i < n; ++i)
    {
        const float input = (sides == 2 ? left[i] + right[i] : left[i]) * gain;
        const float damp = damping.getNextValue();
        const float fb = feedback.getNextValue();

        std::array<float, (size_t) active> out;
        for (int j = 0; j < active; ++j)
        {
            Line& c = comb[(size_t) j];
            float* const at = mem + c.base + c.at;
            const float o = *at;
            const float l = undenormalised(o * (1.0f - damp) + last[(size_t) j] * damp);
            last[(size_t) j] = l;
            *at = undenormalised(input + l * fb);
            if (++c.at == c.size)
                c.at = 0;
            out[(size_t) j] = o;
        }

        std::array<float, (size_t) sides> wet;
        for (int s = 0; s < sides; ++s)
        {
            float y = 0.0f;
            for (int j = 0; j < combsPerSide; ++j)
                y += out[(size_t) (s * combsPerSide + j)];
            for (int j = 0; j < allPassesPerSide; ++j)
            {
                Line& a = allPass[(size_t) (s * allPassesPerSide + j)];
                float* const at = mem + a.base + a.at;
                const float held = *at;
                *at = undenormalised(y + held * 0.5f);
                if (++a.at == a.size)
                    a.at = 0;
                y = held - y;
            }
            wet[(size_t) s] = y;
        }

        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        if constexpr (sides == 2)
        {
            const float wet2 = wetGain2.getNextValue();
            left[i] = wet[0] * wet1 + wet[1] * wet2 + left[i] * dry;
            right[i] = wet[1] * wet1 + wet[0] * wet2 + right[i] * dry;
        }
        else
        {
            left[i] = wet[0] * wet1 + left[i] * dry;
        }
    }
}

void Reverb::processStereo(float* left, float* right, int n) noexcept { run<2>(left, right, n); }

void Reverb::processMono(float* samples, int n) noexcept { run<1>(samples, nullptr, n); }
} // namespace mire
