#pragma once

// The chain's room: eight parallel damped combs into four series all-passes per side, with JUCE's
// Reverb for its arithmetic (same tunings, gains, smoothing and the same rounding of every sample),
// so sessions sound as they always did. What differs is only how it walks its delay lines: all the
// combs of both sides advance together per sample with their positions wrapped by comparison, where
// a modulo per line and sample (24 integer divisions per sample) used to cost more than the filters.
//
// setSampleRate() allocates; the process calls neither allocate nor lock.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace mire
{
class Reverb
{
public:
    struct Parameters
    {
        float roomSize = 0.5f;
        float damping = 0.5f;
        float wetLevel = 0.33f;
        float dryLevel = 0.4f;
        float width = 1.0f;
        float freezeMode = 0.0f;
    };

    Reverb();

    void setParameters(const Parameters& p) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }
    void setSampleRate(double sampleRate);
    void reset() noexcept;

    void processStereo(float* left, float* right, int n) noexcept;
    void processMono(float* samples, int n) noexcept;

    static constexpr int combsPerSide = 8;
    static constexpr int allPassesPerSide = 4;

private:
    static constexpr int combs = 2 * combsPerSide; // left side's first, then the right side's

    // One circular line: `base` into `memory`, `size` samples, next position `at`.
    struct Line
    {
        int base = 0, size = 0, at = 0;
    };

    template <int sides>
    void run(float* left, float* right, int n) noexcept;

    std::vector<float> memory;
    std::array<Line, combs> comb{};
    std::array<Line, 2 * allPassesPerSide> allPass{};
    std::array<float, combs> last{}; // each comb's damping filter
    Parameters parameters;
    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
} // namespace mire
