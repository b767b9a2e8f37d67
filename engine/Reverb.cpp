#include "engine/Reverb.h"

#include <algorithm>
#include <cstring>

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
    parameters = p;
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

namespace
{
using Quad = float __attribute__((vector_size(16)));
constexpr int lanes = 4;
constexpr int stretch = 64; // samples staged at a time

inline Quad splat(float v) noexcept { return Quad{v, v, v, v}; }

inline Quad undenormalised(Quad x) noexcept
{
#if JUCE_INTEL
    const Quad tenth = splat(0.1f);
    x += tenth;
    x -= tenth;
#endif
    return x;
}
} // namespace

// In stretches in which no line wraps, so every line is read and written at consecutive positions:
// the combs run as vector lanes, four at a time (their damping filters are independent; every lane
// does the per-sample arithmetic of one comb, so the results are the same), each lane reading and
// writing its own line directly. Their outputs are kept for the sums, which still add each side's
// combs in comb order; the all-passes run in series.
template <int sides>
void Reverb::run(float* left, float* right, int n) noexcept
{
    constexpr int active = sides * combsPerSide;
    constexpr int quads = active / lanes;
    float* const mem = memory.data();

    alignas(16) float heard[(size_t) stretch][(size_t) active];
    float input[stretch], damp[stretch], fb[stretch];

    for (int done = 0; done < n;)
    {
        int len = std::min(n - done, stretch);
        for (int j = 0; j < active; ++j)
            len = std::min(len, comb[(size_t) j].size - comb[(size_t) j].at);
        for (int s = 0; s < sides; ++s)
            for (int j = 0; j < allPassesPerSide; ++j)
            {
                const Line& a = allPass[(size_t) (s * allPassesPerSide + j)];
                len = std::min(len, a.size - a.at);
            }
        float* const l = left + done;
        float* const r = sides == 2 ? right + done : nullptr;

        for (int i = 0; i < len; ++i)
        {
            input[i] = (sides == 2 ? l[i] + r[i] : l[i]) * gain;
            damp[i] = damping.getNextValue();
            fb[i] = feedback.getNextValue();
        }

        float* lines[(size_t) active];
        for (int j = 0; j < active; ++j)
        {
            Line& c = comb[(size_t) j];
            lines[j] = mem + c.base + c.at;
            c.at += len;
            if (c.at == c.size)
                c.at = 0;
        }

        Quad state[(size_t) quads];
        for (int q = 0; q < quads; ++q)
            std::memcpy(&state[q], last.data() + q * lanes, sizeof(Quad));
        for (int i = 0; i < len; ++i)
        {
            const Quad d = splat(damp[i]), keep = splat(1.0f - damp[i]), f = splat(fb[i]), x = splat(input[i]);
            for (int q = 0; q < quads; ++q)
            {
                float* const* const from = lines + q * lanes;
                const Quad o = {from[0][i], from[1][i], from[2][i], from[3][i]};
                std::memcpy(&heard[i][q * lanes], &o, sizeof(Quad));
                const Quad filtered = undenormalised(o * keep + state[q] * d);
                state[q] = filtered;
                const Quad w = undenormalised(x + filtered * f);
                for (int k = 0; k < lanes; ++k)
                    from[k][i] = w[k];
            }
        }
        for (int q = 0; q < quads; ++q)
            std::memcpy(last.data() + q * lanes, &state[q], sizeof(Quad));

        float wet[2][stretch];
        for (int s = 0; s < sides; ++s)
        {
            float* passes[allPassesPerSide];
            for (int j = 0; j < allPassesPerSide; ++j)
            {
                Line& a = allPass[(size_t) (s * allPassesPerSide + j)];
                passes[j] = mem + a.base + a.at;
                a.at += len;
                if (a.at == a.size)
                    a.at = 0;
            }
            for (int i = 0; i < len; ++i)
            {
                float y = 0.0f;
                for (int j = 0; j < combsPerSide; ++j)
                    y += heard[i][s * combsPerSide + j];
                for (int j = 0; j < allPassesPerSide; ++j)
                {
                    const float held = passes[j][i];
                    passes[j][i] = undenormalised(y + held * 0.5f);
                    y = held - y;
                }
                wet[s][i] = y;
            }
        }

        for (int i = 0; i < len; ++i)
        {
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            if constexpr (sides == 2)
            {
                const float wet2 = wetGain2.getNextValue();
                const float a = wet[0][i], b = wet[1][i];
                l[i] = a * wet1 + b * wet2 + l[i] * dry;
                r[i] = b * wet1 + a * wet2 + r[i] * dry;
            }
            else
            {
                l[i] = wet[0][i] * wet1 + l[i] * dry;
            }
        }
        done += len;
    }
}

void Reverb::processStereo(float* left, float* right, int n) noexcept { run<2>(left, right, n); }

void Reverb::processMono(float* samples, int n) noexcept { run<1>(samples, nullptr, n); }
} // namespace mire
