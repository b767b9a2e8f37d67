#pragma once

#include <cstdint>

namespace standalone
{
// Judges a running device by the pace of its blocks against its own sample rate.
//
// A device can keep "running" while nothing sensible happens: a client library whose server went
// away may take blocks as fast as the application makes them (the stream queues them for a
// server that is gone, so the process spins and its memory grows), or stop calling back at all
// without saying so. Neither the framework nor the device reports this, so the count of samples
// the device has asked for is compared, on the message thread, with the time that has passed.
// Times are milliseconds of any monotonic clock; samples a running total.
class PaceWatch
{
public:
    enum class Verdict
    {
        settling, // not long enough watched to say
        steady,   // blocks at the device's pace
        tooFast,  // far more samples than real time holds
        silent    // no block for a while
    };

    // A new device start: watching begins afresh from here.
    void restart(double sampleRate, std::uint64_t samples, std::uint32_t nowMs);
    Verdict check(std::uint64_t samples, std::uint32_t nowMs);
    // How long the device has kept its pace since the restart (whole measured windows only).
    std::uint32_t steadyMs() const { return steadyFor; }

    // The pace is measured over windows of at least this length, so a burst after a scheduling
    // delay (a device catching up on its buffer) is not mistaken for a runaway.
    std::uint32_t windowMs = 500;
    // Faster than this many times real time, plus a whole buffer's worth of slack, is a runaway.
    double tooFastRatio = 4.0;
    std::uint64_t slackSamples = 16384;
    // No block for this long is a device that has stopped delivering (well above any period).
    std::uint32_t silentMs = 1500;

private:
    double rate = 48000.0;
    std::uint64_t windowSamples = 0, lastSamples = 0;
    std::uint32_t windowStart = 0, lastChange = 0, steadyFor = 0;
};
} // namespace standalone
