/*
 * Turns the level of the input into one smoothed gain per sample. A peak envelope is compared with
 * the threshold and with half of it, which sets a target of 0 or 1, and a one-pole smoother moves
 * the gain towards that target. Envelope, gain, hold count and the open flag live in the object
 * between calls, so consecutive blocks behave like one long signal. The coefficients are derived
 * from the sample rate given to reset() and the settings of each call, and are reused until one of
 * these changes.
 */
#include "engine/NoiseGate.h"

#include <cmath>
#include <cstring>

namespace mire
{
// The cached coefficients need no clearing here, because the sample rate is part of their key.
void NoiseGate::reset(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    envelope = 0.0f;
    gain = 1.0f;
    holdCount = 0;
    open = false;
}

const NoiseGate::Coefficients& NoiseGate::coefficients(float thresholdDb, float releaseMs) noexcept
{
    const double fs = sampleRate;
    if (cached.valid && std::memcmp(&cached.sampleRate, &fs, sizeof fs) == 0
        && std::memcmp(&cached.thresholdDb, &thresholdDb, sizeof thresholdDb) == 0
        && std::memcmp(&cached.releaseMs, &releaseMs, sizeof releaseMs) == 0)
        return cached;
    const double release = static_cast<double>(releaseMs);
    // A threshold of -60 dB becomes 0.001 and half becomes 0.0005, the level the envelope must
    // fall below before the gate can close.
    cached.threshold = std::pow(10.0f, thresholdDb / 20.0f);
    cached.half = 0.5f * cached.threshold;
    // Detector: 0.5 ms attack, release at 0.24 of the gate's; the gain opens in
    // 0.8 ms and closes with the user's release. The hold (0.32 of the release)
    // bridges the gaps between picked notes.
    cached.detectAttack = static_cast<float>(std::exp(-1.0 / (0.0005 * fs)));
    cached.detectRelease = static_cast<float>(std::exp(-1.0 / (0.00024 * release * fs)));
    cached.gainOpen = static_cast<float>(std::exp(-1.0 / (0.0008 * fs)));
    cached.gainClose = static_cast<float>(std::exp(-1.0 / (0.001 * release * fs)));
    // Whole samples, rounded down: a release of 65 ms at 48 kHz holds for 998 samples.
    cached.hold = static_cast<int>(release * 0.00032 * fs);
    cached.sampleRate = fs;
    cached.thresholdDb = thresholdDb;
    cached.releaseMs = releaseMs;
    cached.valid = true;
    return cached;
}

void NoiseGate::computeGains(const float* input, float* gains, int n, float thresholdDb, float releaseMs) noexcept
{
    if (n <= 0)
        return;

    const Coefficients& c = coefficients(thresholdDb, releaseMs);
    const float threshold = c.threshold, half = c.half;
    const float detectAttack = c.detectAttack, detectRelease = c.detectRelease;
    const float gainOpen = c.gainOpen, gainClose = c.gainClose;
    const int hold = c.hold;

    float env = envelope;
    float g = gain;
    int count = holdCount;
    bool isOpen = open;
    for (int i = 0; i < n; ++i)
    {
        // The input sample is read before gains[i] is written, so both pointers may name the same
        // buffer.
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
            // The hold runs down only while the envelope is below half. Rising above the threshold
            // refills it, and in the band between the two it stands still.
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
            // Between half and the threshold the gate keeps its last state, so a level hovering
            // around the threshold does not make it flutter.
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
