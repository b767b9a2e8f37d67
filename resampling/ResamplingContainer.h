#pragma once

// Runs code that only works at one fixed ("inner") rate from a host running at
// any other ("outer") rate. Each ProcessBlock converts the block to the inner
// rate, hands whatever number of inner samples is ready to the callback,
// converts the callback's output back and always returns exactly n samples,
// GetDelay() outer samples late. GetLatency() is the established container's
// figure, kept for conformance with it; the signal itself is 1 + outer/inner
// samples later than that, and a host must be told the real delay.
//
// Audio-thread contract of ProcessBlock: no allocation, no lock, no throw, no
// logging. Everything is sized in Reset, which allocates and belongs on the
// preparing thread.

#include "resampling/LanczosResampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dsp
{

// The fourth parameter exists only so the processor's declaration
// ResamplingContainer<double, 1, 12, 1> reads as it always has; this container
// accepts it and gives it no meaning.
template <typename T = double, int NCHANS = 2, int A = 12, int Unused = 1>
class ResamplingContainer
{
    static_assert(NCHANS >= 1, "at least one channel");
    static_assert(A >= 1, "kernel half-width must be positive");

    static constexpr auto channels = static_cast<std::size_t>(NCHANS);

public:
    using Callback = std::function<void(T**, T**, int)>;

    explicit ResamplingContainer(double insideRate) : innerRate(toWholeRate(insideRate))
    {
        (void)LanczosTable<T, A>::instance();
    }

    ResamplingContainer(const ResamplingContainer&) = delete;
    ResamplingContainer& operator=(const ResamplingContainer&) = delete;

    // Allocates; never call from the audio thread. Calling it again with the
    // same arguments only silences the buffers, leaving phases and latency as
    // they were.
    void Reset(double outerRate, int maxBlockSize)
    {
        if (prepared && outerRate == lastOuterArgument && maxBlockSize == lastBlockArgument)
        {
            up.clear();
            down.clear();
            for (auto& v : innerIn)
                std::fill(v.begin(), v.end(), T(0));
            for (auto& v : innerOut)
                std::fill(v.begin(), v.end(), T(0));
            return;
        }
        lastOuterArgument = outerRate;
        lastBlockArgument = maxBlockSize;

        // Rates are whole hertz, as the phase arithmetic needs; a fraction of a
        // hertz is dropped. Absurd rates (outside 1 kHz .. 10 MHz, or NaN) are
        // pulled into that range rather than refused.
        outer = toWholeRate(outerRate);
        maxBlock = std::max(1, maxBlockSize);

        const std::int64_t mid = A + 2 + innerRate / outer;
        latency = static_cast<int>(A + 2 + mid * outer / innerRate);

        maxInner = static_cast<int>(ceilDiv(static_cast<std::int64_t>(maxBlock) * innerRate, outer));
        const int innerCapacity = std::max(maxInner, static_cast<int>(mid));
        for (auto& v : innerIn)
            v.assign(static_cast<std::size_t>(innerCapacity), T(0));
        for (auto& v : innerOut)
            v.assign(static_cast<std::size_t>(innerCapacity), T(0));
        for (int c = 0; c < NCHANS; ++c)
        {
            innerInPtr[static_cast<std::size_t>(c)] = innerIn[static_cast<std::size_t>(c)].data();
            innerOutPtr[static_cast<std::size_t>(c)] = innerOut[static_cast<std::size_t>(c)].data();
        }

        // Between calls the upward stage keeps at most A + 2 + (its step) inputs
        // pending, the return stage a similar few; a call then adds one block.
        // The slack below covers the pre-fill and the rounding of block counts.
        const int upLookback = maxBlock + latency + 4 * A + 64;
        const int downLookback = 2 * innerCapacity + static_cast<int>(mid) + 4 * A + 64;
        up.prepare(outer, innerRate, maxBlock, upLookback);
        down.prepare(innerRate, outer, innerCapacity, downLookback);

        // Prime both stages with silence, as if silence had run through the
        // callback (the wrapped code must answer silence with silence).
        up.push(nullptr, latency);
        int primed = up.pull(nullptr, static_cast<int>(mid));
        // The latency formula always leaves enough for mid samples; should an
        // edge case ever fall short, feed more silence rather than fail.
        while (primed < mid)
        {
            up.push(nullptr, 1);
            primed += up.pull(nullptr, static_cast<int>(mid) - primed);
        }
        down.push(nullptr, static_cast<int>(mid));

        underruns = 0;
        prepared = true;
    }

    int GetLatency() const { return latency; }

    // The round trip's true delay in outer samples. Both stages read their
    // first output one input sample before their first input, and the upward
    // stage's first input is the latency's worth of pre-fill: inner sample j
    // stands for outer time j * outer/inner - latency - 1, and output m reads
    // inner position m * inner/outer - 1, that is outer time
    // m - (latency + 1 + outer/inner).
    double GetDelay() const
    {
        return static_cast<double>(latency) + 1.0 + static_cast<double>(outer) / static_cast<double>(innerRate);
    }

    // The delay as a host compensates it: a whole number of outer samples.
    int GetWholeSampleDelay() const { return static_cast<int>(std::lround(GetDelay())); }

    // Blocks longer than the Reset size are processed in Reset-sized pieces. Any callable with the
    // Callback signature is taken as it is, so a caller's lambda is called directly rather than
    // through a std::function.
    template <typename F>
    void ProcessBlock(T** in, T** out, int n, const F& callback)
    {
        if (n <= 0)
            return;
        if (!prepared)
        {
            for (int c = 0; c < NCHANS; ++c)
                std::fill(out[c], out[c] + n, T(0));
            return;
        }
        std::array<T*, channels> inPiece{};
        std::array<T*, channels> outPiece{};
        for (int done = 0; done < n;)
        {
            const int piece = std::min(maxBlock, n - done);
            for (int c = 0; c < NCHANS; ++c)
            {
                inPiece[static_cast<std::size_t>(c)] = in[c] + done;
                outPiece[static_cast<std::size_t>(c)] = out[c] + done;
            }
            processPiece(inPiece.data(), outPiece.data(), piece, callback);
            done += piece;
        }
    }

    // Calls that produced fewer than n samples and were padded with the last
    // sample; counted instead of reported because the audio thread may not log.
    std::int64_t GetUnderrunCount() const { return underruns; }

    // Reads that needed more history than the buffers keep (a sizing fault).
    std::int64_t GetHistoryFaultCount() const { return up.historyFaults + down.historyFaults; }

private:
    static std::int64_t toWholeRate(double rate)
    {
        if (!(rate >= 1000.0))
            return 1000;
        if (rate > 10.0e6)
            return 10000000;
        return static_cast<std::int64_t>(rate);
    }

    static std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

    template <typename F>
    void processPiece(T** in, T** out, int n, const F& callback)
    {
        up.push(in, n);
        const int m = static_cast<int>(ceilDiv(static_cast<std::int64_t>(n) * innerRate, outer));
        // Wait for two inner samples: a lone one stays pending for the next
        // call, which keeps tiny host blocks from calling back with one sample.
        while (up.canProduce(2))
        {
            const int count = up.pull(innerInPtr.data(), m);
            callback(innerInPtr.data(), innerOutPtr.data(), count);
            down.push(innerOutPtr.data(), count);
        }
        const int got = down.pull(out, n);
        if (got < n)
        {
            ++underruns;
            for (int c = 0; c < NCHANS; ++c)
            {
                const T last = got > 0 ? out[c][got - 1] : T(0);
                std::fill(out[c] + got, out[c] + n, last);
            }
        }
    }

    std::int64_t innerRate;
    std::int64_t outer = 48000;
    double lastOuterArgument = 0.0;
    int lastBlockArgument = 0;
    int maxBlock = 0;
    int maxInner = 0;
    int latency = 0;
    bool prepared = false;
    std::int64_t underruns = 0;

    LanczosResampler<T, NCHANS, A> up;
    LanczosResampler<T, NCHANS, A> down;
    std::array<std::vector<T>, channels> innerIn;
    std::array<std::vector<T>, channels> innerOut;
    std::array<T*, channels> innerInPtr{};
    std::array<T*, channels> innerOutPtr{};
};

} // namespace dsp
