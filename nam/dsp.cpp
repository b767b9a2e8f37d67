/*
 * Turns the public calls into processBlock calls. Reset fixes the block size, sizes the silence
 * buffer and calls prepare, after which prewarm may run silence through the model; process then
 * cuts longer calls into blocks of at most that size. Both process and prewarm hold a
 * FlushDenormals while they compute, so the caller's floating-point mode is back on return. While
 * maxBlock is 0, process returns without writing the outputs.
 */
#include "nam/dsp.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace nam
{
namespace
{
constexpr int defaultBlock = 4096;

// Denormals appear in decaying histories and cost up to a hundred cycles each; the host usually
// flushes them, but the command-line tool and benchmarks run without a host.
class FlushDenormals
{
public:
    FlushDenormals()
    {
#if defined(__SSE__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u); // flush-to-zero and denormals-are-zero
#elif defined(__aarch64__)
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
        const std::uint64_t flushing = saved | (std::uint64_t{1} << 24); // FZ: subnormal inputs and results are zero
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushing));
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE__)
        _mm_setcsr(saved);
#elif defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
#endif
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(__aarch64__)
    std::uint64_t saved = 0;
#else
    unsigned saved = 0;
#endif
};
} // namespace

DSP::DSP(int inChannels, int outChannels, double expectedRate)
    : numInputs(inChannels), numOutputs(outChannels), expectedSampleRate(expectedRate),
      chunkIn(static_cast<size_t>(inChannels)), chunkOut(static_cast<size_t>(outChannels))
{
}

double DSP::GetLoudness() const
{
    if (!loudness)
        throw std::runtime_error("the model has no loudness in its metadata");
    return *loudness;
}

void DSP::process(double** input, double** output, int numFrames)
{
    if (numFrames <= 0 || maxBlock <= 0)
        return;
    FlushDenormals flush;
    if (numFrames <= maxBlock)
    {
        processBlock(input, output, numFrames);
        return;
    }
    // With maxBlock 4096, a call of 10000 frames runs as 4096, 4096 and 1808. The pointer arrays
    // were sized in the constructor, so nothing is allocated here.
    for (int done = 0; done < numFrames;)
    {
        const int n = std::min(maxBlock, numFrames - done);
        for (int c = 0; c < numInputs; ++c)
            chunkIn[static_cast<size_t>(c)] = input[c] + done;
        for (int c = 0; c < numOutputs; ++c)
            chunkOut[static_cast<size_t>(c)] = output[c] + done;
        processBlock(chunkIn.data(), chunkOut.data(), n);
        done += n;
    }
}

void DSP::Reset(double sampleRate, int maxBlockSize)
{
    currentRate = sampleRate;
    // A size of zero or less becomes 1, which keeps the loops in process and prewarm advancing.
    maxBlock = std::max(1, maxBlockSize);
    silence.assign(2 * static_cast<size_t>(maxBlock), 0.0);
    prepare(maxBlock);
    if (prewarmOnReset)
        prewarm();
}

void DSP::prewarm()
{
    const int total = GetPrewarmSamples();
    if (total <= 0)
        return;
    // The flag is off during this Reset because Reset would otherwise call prewarm itself and the
    // silence would be fed twice.
    if (maxBlock <= 0 || silence.size() < 2 * static_cast<size_t>(maxBlock))
    {
        const double rate = currentRate;
        const bool flag = prewarmOnReset;
        prewarmOnReset = false;
        Reset(rate, maxBlock > 0 ? maxBlock : defaultBlock);
        prewarmOnReset = flag;
    }
    // The output half may hold anything after a block; the input half is never written.
    double* zeros = silence.data();
    double* sink = silence.data() + maxBlock;
    // Every input channel shares one zero block and every output channel one sink, so two blocks
    // of memory suffice for any channel count.
    std::vector<double*> ins(static_cast<size_t>(numInputs), zeros);
    std::vector<double*> outs(static_cast<size_t>(numOutputs), sink);
    FlushDenormals flush;
    // Only whole blocks are run: a total of 5000 with maxBlock 4096 feeds 8192 samples.
    for (int done = 0; done < total; done += maxBlock)
        processBlock(ins.data(), outs.data(), maxBlock);
}

void prepareFresh(DSP& model)
{
    const bool flag = model.GetPrewarmOnReset();
    model.SetPrewarmOnReset(false);
    model.Reset(model.GetExpectedSampleRate() > 0.0 ? model.GetExpectedSampleRate() : 48000.0, defaultBlock);
    model.SetPrewarmOnReset(flag);
}
} // namespace nam
