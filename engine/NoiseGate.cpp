/*
 * Turns the input level into a smoothed gain per sample. A peak envelope is compared with the
 * threshold and half of it, the open state and hold counter pick a target of 0 or 1, and the gain
 * glides towards that target. Envelope, gain, hold and state persist between calls, so consecutive
 * chunks behave like one stream.
 */
#include "engine/NoiseGate.h"

#include <cmath>

namespace mire
{
void NoiseGate::reset(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    envelope = 0.0f;
    gain = 1.0f;
    holdCount = 0;
    open = false;
}

void NoiseGate::computeGains(const float* input, float* gains, int n, float thresholdDb, float releaseMs) noexcept
{
    if (n <= 0)
        return;

    const double fs = sampleRate;
    const double release = static_cast<double>(releaseMs);
    const float threshold = std::pow(10.0f, thresholdDb / 20.0f);
    const float half = 0.5f * threshold;
    // Detector: 0.5 ms attack, release at 0.24 of the gate's; the gain opens in
    // 0.8 ms and closes with the user's release. The hold (0.32 of the release)
    // bridges the gaps between picked notes.
    const auto detectAttack = static_cast<float>(std::exp(-1.0 / (0.0005 * fs)));
    // Each coefficient is the share of the old value kept per sample, so a longer time gives one
    // closer to 1.
    const auto detectRelease = static_cast<float>(std::exp(-1.0 / (0.00024 * release * fs)));
    const auto gainOpen = static_cast<float>(std::exp(-1.0 / (0.0008 * fs)));
    const auto gainClose = static_cast<float>(std::exp(-1.0 / (0.001 * release * fs)));
    // A release of 65 ms at 48 kHz holds for 998 samples.
    const auto hold = static_cast<int>(release * 0.00032 * fs);

    float env = envelope;
    float g = gain;
    int count = holdCount;
    bool isOpen = open;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::fabs(input[i]);
        const float k = a > env ? detectAttack : detectRelease;
        env = env * k + (1.0f - k) * a;

        float target;
        if (env > threshold)
        {
            isOpen = true;
            count = hold;
            target = 1.0f;
        }
        else if (env < half)
        {
            // The hold runs down only below half the threshold; between the two levels both the
            // count and the state stay as they are.
            if (count > 0)
            {
                --count;
                target = isOpen ? 1.0f : 0.0f;
            }
            else
            {
                isOpen = false;
                target = 0.0f;
            }
        }
        else
        {
            target = isOpen ? 1.0f : 0.0f;
        }

        const float kg = target > g ? gainOpen : gainClose;
        g = g * kg + target * (1.0f - kg);
        gains[i] = g;
    }
    envelope = env;
    gain = g;
    holdCount = count;
    open = isOpen;
}
} // namespace mire
