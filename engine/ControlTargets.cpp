// Parameter values to smoothed targets, filter coefficients and reverb settings. Runs at the start
// of every processed block; the designs run only when some value moved since the last design.

#include "engine/PluginProcessor.h"

// With snap each smoothed value takes its target at once, without it the value moves there from
// wherever it is now.
void MirelithProcessor::targets(bool snap)
{
    namespace row = mire::row;
    using mire::dB2g;

    // One snapshot, so targets and designs of this block agree even while a host automates.
    float v[mire::numParameters];
    for (int r = 0; r < mire::numParameters; ++r)
    {
        v[r] = values[(size_t) r]->load(std::memory_order_relaxed);
        // A host that sends NaN automation must not turn delay positions into garbage indices.
        if (std::isnan(v[r]))
            v[r] = mire::defaultValue(r);
    }
    const auto on = [&v](int r) { return v[r] > 0.5f; };
    const double fs = sampleRate.load(std::memory_order_relaxed);

    const auto aim = [snap](Smoothed& s, float target) {
        if (snap)
            s.setCurrentAndTargetValue(target);
        else
            s.setTargetValue(target);
    };

    const int cab = (int) v[row::cab];
    aim(inputGain, dB2g(v[row::input]));
    aim(outputGain, dB2g(v[row::master]));
    // Decibels add where gains multiply: Gain at 1 dB and Drive at 2 dB give 3 dB, a factor of
    // about 1.41. With Boost off, Drive contributes nothing.
    aim(driveGain, dB2g(v[row::gain] + (on(row::boost) ? v[row::pregain] : 0.0f)));
    aim(channelMix, v[row::channel]);
    aim(channelLevel[0], dB2g(v[row::ch1vol]) * loudnessGain[0]);
    aim(channelLevel[1], dB2g(v[row::ch2vol]) * loudnessGain[1]);
    // At most one blend is aimed above zero: cab 2 raises cabBlend[1] and sends the other two to
    // zero, cab 0 sends all three there.
    for (int k = 0; k < 3; ++k)
        aim(cabBlend[k], cab == k + 1 ? v[row::irlevel] : 0.0f);
    aim(delayMix, on(row::delay) ? v[row::echo] : 0.0f);
    // Milliseconds to samples: 310 ms at 48 kHz aims at 14880.
    aim(delayTime, (float) fs * (0.001f * v[row::delayms]));
    aim(reverbMix, on(row::reverb) ? v[row::space] : 0.0f);

    // The match is exact and relies on the NaN replacement above: a NaN never equals itself, so
    // one left in v would force a redesign in every block. fs is not part of the comparison.
    if (std::equal(std::begin(v), std::end(v), std::begin(lastDesigned)))
        return;

    using mire::BiquadAngle;
    // With Boost off its three filters are still designed, at 0 dB, so filters 1 to 3 follow the
    // switch without being taken out of the array.
    const auto boosted = [&](int r) { return on(row::boost) ? (double) v[r] : 0.0; };

    mire::designLowShelf(filters[1], BiquadAngle(180.0, fs), boosted(row::prebass));
    const BiquadAngle focus(850.0, fs);
    mire::designPeak(filters[2], focus, focus.s / 1.8, boosted(row::premid));
    mire::designHighShelf(filters[3], BiquadAngle(3500.0, fs), boosted(row::bright));

    const BiquadAngle depth(94.0, fs);
    mire::designPeak(filters[5], depth, depth.s * 0.5, v[row::resonance]);
    mire::designLowShelf(filters[6], BiquadAngle(145.0, fs), v[row::bass]);
    const BiquadAngle middle(690.0, fs);
    mire::designPeak(filters[7], middle, middle.s / 1.56, v[row::mid]);
    mire::designHighShelf(filters[8], BiquadAngle(2750.0, fs), v[row::treble]);
    mire::designHighShelf(filters[9], BiquadAngle(5100.0, fs), v[row::presence]);

    const BiquadAngle lowCut(v[row::lowcut], fs);
    mire::designHighPass(filters[10], lowCut, lowCut.s / 1.414);
    const BiquadAngle highCut(v[row::highcut], fs);
    mire::designLowPass(filters[11], highCut, highCut.s * 0.70710678);

    static constexpr double bands[8] = {60, 120, 250, 500, 1000, 2000, 4000, 8000};
    for (int b = 0; b < 8; ++b)
    {
        const BiquadAngle band(bands[b], fs);
        // Band b sits in filter 12 + b and reads row geq0 + b, so the geq rows must stay
        // consecutive: b = 3 is 500 Hz, filter 15, row geq3. With the EQ off every band gets 0 dB.
        mire::designPeak(filters[(size_t) (12 + b)], band, band.s / 2.72, on(row::eq) ? v[row::geq0 + b] : 0.0);
    }

    mire::Reverb::Parameters room;
    // Maps Room Size 0 to 1 onto 0.15 to 0.88; a setting of 0.42 gives about 0.457.
    room.roomSize = 0.15f + 0.73f * v[row::size];
    room.damping = 0.61f;
    room.wetLevel = 0.34f;
    room.dryLevel = 0.0f;
    room.width = 1.0f;
    room.freezeMode = 0.0f;
    reverb.setParameters(room);

    // Remembered only after all designs are done, and from the same snapshot they used.
    std::copy(std::begin(v), std::end(v), std::begin(lastDesigned));
}
