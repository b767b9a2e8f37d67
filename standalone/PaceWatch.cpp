/*
 * Judges a device's pace from a running sample count and a millisecond clock: restart sets the
 * baseline, then check tests for silence on every call and for speed once per window.
 */
#include "standalone/PaceWatch.h"

namespace standalone
{
void PaceWatch::restart(double sampleRate, std::uint64_t samples, std::uint32_t nowMs)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    windowSamples = lastSamples = samples;
    windowStart = lastChange = nowMs;
    steadyFor = 0;
}

PaceWatch::Verdict PaceWatch::check(std::uint64_t samples, std::uint32_t nowMs)
{
    if (samples != lastSamples)
    {
        lastSamples = samples;
        lastChange = nowMs;
    }
    else if (nowMs - lastChange >= silentMs)
        return Verdict::silent;

    // Unsigned subtraction stays right when the millisecond counter wraps past zero.
    const std::uint32_t elapsed = nowMs - windowStart;
    if (elapsed < windowMs)
        return steadyFor > 0 ? Verdict::steady : Verdict::settling;

    const auto delivered = static_cast<double>(samples - windowSamples);
    // Uses the time really elapsed, so a late check does not look like a fast device: 500 ms at
    // 48000 Hz allows 24000 samples before ratio and slack.
    const double realTime = rate * elapsed / 1000.0;
    if (delivered > tooFastRatio * realTime + static_cast<double>(slackSamples))
        return Verdict::tooFast;

    windowSamples = samples;
    windowStart = nowMs;
    // A window in which nothing came is not steady either, only not yet silent.
    if (delivered > 0.0)
        steadyFor += elapsed;
    return steadyFor > 0 ? Verdict::steady : Verdict::settling;
}
} // namespace standalone
