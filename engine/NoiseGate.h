#pragma once

// Gain computer of the input noise gate: a peak envelope follower with 6 dB of
// hysteresis and a hold that scales with the release. It only computes gains;
// the chain applies them after the tone stack, so echoes and reverb tails are
// keyed by the clean input but never chopped by it.
//
// Audio thread only: no allocation, lock or throw.

namespace mire
{
class NoiseGate
{
public:
    // The state after prepareToPlay: open gain over a closed gate, so a reset in
    // silence fades out with the release time instead of starting shut.
    void reset(double newSampleRate) noexcept;

    // One gain per input sample. thresholdDb and releaseMs are the live
    // parameter values; n <= 0 leaves everything untouched.
    void computeGains(const float* input, float* gains, int n, float thresholdDb, float releaseMs) noexcept;

    double sampleRate = 48000.0;
    float envelope = 0.0f;
    float gain = 1.0f;
    int holdCount = 0;
    bool open = false;

private:
    // The coefficients of the last call's rate and settings: a setting that did not move costs
    // no exponentials in the next block. Compared bit for bit (a release of -0 is not one of +0).
    struct Coefficients
    {
        double sampleRate = 0.0;
        float thresholdDb = 0.0f, releaseMs = 0.0f;
        float threshold = 0.0f, half = 0.0f, detectAttack = 0.0f, detectRelease = 0.0f, gainOpen = 0.0f,
              gainClose = 0.0f;
        int hold = 0;
        bool valid = false;
    };
    const Coefficients& coefficients(float thresholdDb, float releaseMs) noexcept;
    Coefficients cached;
};
} // namespace mire
