// The whole processing path against its formulas, written out independently, with stand-in
// captures that pass their input through: filters in their order and with their constants, the
// gate gain after the equaliser and before the delay, the delay's interpolation, damping, feedback
// and mix, the reverb's routing for mono and stereo outputs, the output gain and the clipper.

#include "ChainReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using chainref::Filter;
using chainref::Shape;
using chainref::Width;

constexpr double fs = 48000.0;
constexpr int block = 256;
constexpr int length = 94 * block; // about half a second
// Block 20 starts at sample 5120, just after the pluck ends at 4800, so the glide sweeps the read
// position while the line still holds the pluck's last part.
constexpr int glideBlock = 20; // the block at which the delay time changes
// Read by both configure and reference. All eight values differ, so a gain landing on the wrong
// band changes the output.
constexpr float eqGains[8] = {-3, 2, -1, 4, -2, 3, -4, 1};

// The settings of this test, in the parameters' own units.
void configure(MirelithProcessor& p)
{
    // The reference repeats these values as plain numbers, so a change here needs its match there:
    // gain 2 and pregain 3, for instance, return as a drive of 5 dB.
    const std::pair<int, float> settings[] = {
        {mire::row::input, 2.0f},     {mire::row::gateon, 1.0f},    {mire::row::gateth, -50.0f},
        {mire::row::release, 40.0f},  {mire::row::boost, 1.0f},     {mire::row::pregain, 3.0f},
        {mire::row::prebass, -5.0f},  {mire::row::premid, 4.0f},    {mire::row::bright, 3.0f},
        {mire::row::gain, 2.0f},      {mire::row::resonance, 2.0f}, {mire::row::bass, -3.0f},
        {mire::row::mid, 5.0f},       {mire::row::treble, -4.0f},   {mire::row::presence, 6.0f},
        {mire::row::lowcut, 90.0f},   {mire::row::highcut, 7000.0f}, {mire::row::eq, 1.0f},
        {mire::row::delay, 1.0f},     {mire::row::delayms, 40.0f},  {mire::row::feedback, 0.5f},
        {mire::row::echo, 0.4f},      {mire::row::reverb, 1.0f},    {mire::row::size, 0.6f},
        {mire::row::space, 0.3f},     {mire::row::master, 4.0f},
    };
    for (const auto& [row, value] : settings)
        p.change(row, value, false);
    // Relies on the eight band rows being consecutive from geq0.
    for (int b = 0; b < 8; ++b)
        p.change(mire::row::geq0 + b, eqGains[b], false);
}

// A 110 Hz pluck for 100 ms, then silence: the gate closes while echoes and the reverb ring on.
float input(int n)
{
    // 100 ms holds exactly 11 cycles of 110 Hz, so the cut falls on a zero crossing and adds no
    // click, though the envelope is still at about 0.22.
    if (n >= 4800)
        return 0.0f;
    const double t = n / fs;
    return (float) (0.5 * std::exp(-8.0 * t) * std::sin(2.0 * 3.141592653589793 * 110.0 * t));
}

// The framework's linear ramp: a fixed step per sample, landing exactly on the target.
struct Ramp
{
    float value, target, step = 0.0f;
    int left = 0;
    explicit Ramp(float v) : value(v), target(v) {}
    void aim(float t, int steps)
    {
        target = t;
        left = steps;
        // Starts from the current value, so a new target causes no jump; steps must be above zero.
        step = (target - value) / (float) steps;
    }
    float next()
    {
        // The last step assigns the target instead of adding, which drops any accumulated
        // rounding. From 0 to 4 in four steps gives 1, 2, 3, then exactly 4.
        if (left > 0 && --left > 0)
            value += step;
        else
            value = target;
        return value;
    }
};

std::vector<std::vector<float>> reference(int outputs)
{
    std::vector<Filter> pre, post;
    const auto add = [](std::vector<Filter>& chain, Shape shape, double f0, Width width, double dB) {
        chain.push_back({chainref::design(shape, f0, width, dB, fs)});
    };
    // Fixed corner frequencies with the gains of prebass, premid and bright from configure.
    add(pre, Shape::highPass, 26, {Width::divisor, 1.414}, 0);
    add(pre, Shape::lowShelf, 180, {Width::shelf, 0}, -5);
    add(pre, Shape::peak, 850, {Width::divisor, 1.8}, 4);
    add(pre, Shape::highShelf, 3500, {Width::shelf, 0}, 3);
    Filter post15{chainref::design(Shape::highPass, 15, {Width::divisor, 1.414}, 0, fs)};
    // Resonance, bass, mid, treble and presence come first, then the low and high cuts, then the
    // eight bands. The widths keep their own forms because 1/1.414 is 0.70721, not quite
    // 0.70710678.
    add(post, Shape::peak, 94, {Width::factor, 0.5}, 2);
    add(post, Shape::lowShelf, 145, {Width::shelf, 0}, -3);
    add(post, Shape::peak, 690, {Width::divisor, 1.56}, 5);
    add(post, Shape::highShelf, 2750, {Width::shelf, 0}, -4);
    add(post, Shape::highShelf, 5100, {Width::shelf, 0}, 6);
    add(post, Shape::highPass, 90, {Width::divisor, 1.414}, 0);
    add(post, Shape::lowPass, 7000, {Width::factor, 0.70710678}, 0);
    const double centres[8] = {60, 120, 250, 500, 1000, 2000, 4000, 8000};
    for (int b = 0; b < 8; ++b)
        add(post, Shape::peak, centres[b], {Width::divisor, 2.72}, eqGains[b]);

    const float inputGain = chainref::gain(2.0f), drive = chainref::gain(2.0f + 3.0f);
    const float outputGain = chainref::gain(4.0f);
    const float feedback = 0.5f, mix = 0.4f, reverbMix = 0.3f;
    // About 0.577 at 48 kHz, so the damping filter moves roughly 0.423 of the way to each new tap.
    const float damping = (float) std::exp(-26389.0 / fs);

    mire::NoiseGate gate; // its gain computer has tests of its own; here only where its gain goes
    gate.reset(fs);

    // One second plus a few spare samples, well beyond the 1968 samples of the longest delay used
    // here and the extra neighbour that interpolation reads.
    std::vector<float> line((size_t) fs + 4, 0.0f);
    int write = 0;
    float damp = 0.0f;
    Ramp delayTime((float) fs * (0.001f * 40.0f));

    juce::Reverb reverb;
    reverb.setSampleRate(fs);
    reverb.reset();
    juce::Reverb::Parameters settings;
    settings.roomSize = 0.15f + 0.73f * 0.6f;
    settings.damping = 0.61f;
    settings.wetLevel = 0.34f;
    // The reverb returns only its wet signal; the dry part is added back from y in the output sum.
    settings.dryLevel = 0.0f;
    settings.width = 1.0f;
    reverb.setParameters(settings);

    std::vector<std::vector<float>> out((size_t) outputs, std::vector<float>(length));
    std::vector<float> x(block), gains(block), left(block), right(block), y(block);
    for (int start = 0, b = 0; start < length; start += block, ++b)
    {
        // From about 1920 to 1968 samples in 1200 steps, or 0.04 samples per step, so the read
        // position passes through many fractions. It must be aimed before this block's samples, as
        // processed changes the parameter before its own block 20.
        if (b == glideBlock)
            delayTime.aim((float) fs * (0.001f * 41.0f), 1200);
        for (int i = 0; i < block; ++i)
            x[(size_t) i] = input(start + i) * inputGain;
        // The gate listens to the signal after the input gain but before any filter, while its
        // gains are applied only after the equaliser.
        gate.computeGains(x.data(), gains.data(), block, -50.0f, 40.0f);
        for (int i = 0; i < block; ++i)
        {
            float s = x[(size_t) i];
            for (auto& f : pre)
                s = f.run(s);
            const double amp = (double) (s * drive); // the identity capture at unity level
            s = post15.run((float) amp);
            for (auto& f : post)
                s = f.run(s);
            const float dry = s * gains[(size_t) i];

            const float t = delayTime.next();
            const int k = (int) t;
            const float fraction = t - (float) k;
            const int lineLength = (int) line.size();
            // Wraps a read position that falls before the start of the line: with write at 100 and
            // k at 1920, r is 46184.
            const int r = write - k < 0 ? write - k + lineLength : write - k;
            const int older = r == 0 ? lineLength - 1 : r - 1;
            // The neighbour is one sample older, so a fraction of 0.25 takes three quarters of
            // line[r] and one quarter of it.
            const float tap = line[(size_t) r] + (line[(size_t) older] - line[(size_t) r]) * fraction;
            damp = damp + (tap - damp) * (1.0f - damping);
            // The gate gain is already in dry, so a closed gate stops new sound entering the line
            // but leaves the stored echoes to repeat. Feedback takes the damped tap, so each
            // repeat is duller than the last.
            line[(size_t) write] = damp * feedback + dry;
            write = (write + 1) % lineLength;
            y[(size_t) i] = damp * mix + dry;
            // The reverb works in place on left and right, so y keeps the signal without reverb
            // for the final sum.
            left[(size_t) i] = right[(size_t) i] = y[(size_t) i];
        }
        if (outputs == 2)
            reverb.processStereo(left.data(), right.data(), block);
        else
            reverb.processMono(left.data(), block);
        for (int i = 0; i < block; ++i)
        {
            // Output gain covers both reverb and dry signal, and the clipper comes last.
            out[0][(size_t) (start + i)] = chainref::softClip((left[(size_t) i] * reverbMix + y[(size_t) i]) * outputGain);
            if (outputs == 2)
                out[1][(size_t) (start + i)] =
                    chainref::softClip((right[(size_t) i] * reverbMix + y[(size_t) i]) * outputGain);
        }
    }
    return out;
}

std::vector<std::vector<float>> processed(int outputs)
{
    MirelithProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(outputs == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono());
    EXPECT_TRUE(p.setBusesLayout(layout));
    chainref::useStandInModels(p);
    // Settings go in before prepareToPlay so that playback starts with them at rest; the reference
    // likewise begins with its delay settled at 40 ms.
    configure(p);
    p.prepareToPlay(fs, block);

    std::vector<std::vector<float>> out((size_t) outputs, std::vector<float>(length));
    juce::AudioBuffer<float> buffer(outputs, block);
    juce::MidiBuffer midi;
    for (int start = 0, b = 0; start < length; start += block, ++b)
    {
        if (b == glideBlock)
            p.change(mire::row::delayms, 41.0f, false);
        // The buffer still holds the previous block's output, which must not leak into this
        // block's input.
        buffer.clear();
        for (int i = 0; i < block; ++i)
            buffer.setSample(0, i, input(start + i));
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < outputs; ++ch)
            for (int i = 0; i < block; ++i)
                out[(size_t) ch][(size_t) (start + i)] = buffer.getSample(ch, i);
    }
    return out;
}

class ChainFormula : public ::testing::TestWithParam<int>
{
};

TEST_P(ChainFormula, OutputFollowsTheFormulasStageByStage)
{
    // The parameter is the number of output channels; the input is mono in both cases.
    const int outputs = GetParam();
    const auto expected = reference(outputs);
    const auto actual = processed(outputs);
    ASSERT_EQ(actual.size(), expected.size());
    float largest = 0.0f, clipped = 0.0f;
    for (size_t ch = 0; ch < expected.size(); ++ch)
        for (int i = 0; i < length; ++i)
        {
            ASSERT_NEAR(actual[ch][(size_t) i], expected[ch][(size_t) i], 2e-5f) << "channel " << ch << ", sample " << i;
            largest = std::max(largest, std::abs(expected[ch][(size_t) i]));
            if (std::abs(expected[ch][(size_t) i]) > 0.8f)
                ++clipped;
        }
    // The fixture reaches every stage: the clipper's knee, and echoes after the gate has shut.
    EXPECT_GT(clipped, 0.0f);
    // Near full scale the clipper would flatten differences from earlier stages and weaken the
    // comparison above.
    EXPECT_LT(largest, 0.99f);
    float lateEcho = 0.0f;
    // Sample 12000 is 150 ms after the pluck ends, more than three delay times, so what is heard
    // there comes from repeats and the reverb tail.
    for (int i = 12000; i < length; ++i)
        lateEcho = std::max(lateEcho, std::abs(expected[0][(size_t) i]));
    EXPECT_GT(lateEcho, 1e-3f);
    if (outputs == 2)
    {
        EXPECT_NE(expected[0], expected[1]); // the reverb's two returns differ
    }
}

// Test names must be unique, and any count other than 2 is labelled MonoOut, so another value
// would need its own name.
INSTANTIATE_TEST_SUITE_P(Outputs, ChainFormula, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 2 ? "StereoOut" : "MonoOut"; });
} // namespace
