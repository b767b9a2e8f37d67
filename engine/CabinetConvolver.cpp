#include "engine/CabinetConvolver.h"
#include "engine/ChainKernels.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace mire
{
namespace
{
// FFTW's planner (and plan destruction) is one per process and not thread-safe by itself, and other
// plug-ins in the same host plan through it too, so a lock of our own would not keep them out. FFTW's
// own planner lock does: once installed it serialises every plan and destroy in the process,
// whoever makes them. Executing a plan needs no lock.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

// Planned by estimate: planning stays quick and gives every processor the same arithmetic, so two
// runs of the same input produce the same samples.
constexpr unsigned planFlags = FFTW_ESTIMATE;

// The smallest power of two that holds a typical call: one transform pair per call, and the fewest
// partitions that allows (measured: half or twice the call size costs 10-60 % more).
int partitionFor(int typicalCall) noexcept
{
    int p = 32;
    while (p < typicalCall && p < 1024)
        p *= 2;
    return p;
}
} // namespace

CabinetConvolver::CabinetConvolver()
{
    for (auto& h : impulse)
        h.assign((size_t) taps, 0.0f);
}

CabinetConvolver::~CabinetConvolver()
{
    if (forwardPlan != nullptr)
        fftwf_destroy_plan((fftwf_plan) forwardPlan);
    if (inversePlan != nullptr)
        fftwf_destroy_plan((fftwf_plan) inversePlan);
    fftwf_free(window);
    fftwf_free(timeOut);
    fftwf_free(bins);
}

void CabinetConvolver::setResponse(int k, const float* h, int count)
{
    auto& dst = impulse[(size_t) k];
    std::fill(dst.begin(), dst.end(), 0.0f);
    std::copy(h, h + std::clamp(count, 0, taps), dst.begin());
    if (P > 0)
    {
        transformResponses();
        clearHistory();
    }
}

void CabinetConvolver::prepare(int typicalCall)
{
    const int p = partitionFor(typicalCall);
    if (p != P)
    {
        P = p;
        Q = taps / P;
        plan();
        responseSpectra.assign((size_t) (responses * Q * 2 * P), 0.0f);
        combinedSpectra.assign((size_t) (Q * 2 * P), 0.0f);
        history.assign((size_t) ((Q - 1) * 2 * P), 0.0f);
        work.assign((size_t) (6 * 2 * P), 0.0f);
        transformResponses();
    }
    clearHistory();
}

void CabinetConvolver::clearHistory() noexcept
{
    std::fill(history.begin(), history.end(), 0.0f);
    std::fill(window, window + 2 * P, 0.0f);
    fill = 0;
    newest = 0;
    combinedValid = false;
    separateValid = {};
    blendedValid = false;
}

// The plans are bound to these buffers, so executing them needs no arguments and FFTW never has to
// check a new buffer's alignment on the audio thread.
void CabinetConvolver::plan()
{
    makePlannerThreadSafe();
    if (forwardPlan != nullptr)
        fftwf_destroy_plan((fftwf_plan) forwardPlan);
    if (inversePlan != nullptr)
        fftwf_destroy_plan((fftwf_plan) inversePlan);
    forwardPlan = inversePlan = nullptr;
    fftwf_free(window);
    fftwf_free(timeOut);
    fftwf_free(bins);
    window = fftwf_alloc_real((size_t) (2 * P));
    timeOut = fftwf_alloc_real((size_t) (2 * P));
    bins = fftwf_alloc_complex((size_t) (P + 1));
    if (window == nullptr || timeOut == nullptr || bins == nullptr)
        throw std::bad_alloc();
    auto* b = (fftwf_complex*) bins;
    forwardPlan = fftwf_plan_dft_r2c_1d(2 * P, window, b, planFlags);
    inversePlan = fftwf_plan_dft_c2r_1d(2 * P, b, timeOut, planFlags);
    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::bad_alloc();
    std::fill(window, window + 2 * P, 0.0f);
}

CabinetConvolver::Spectrum CabinetConvolver::spectrumAt(std::vector<float>& pool, int index) noexcept
{
    float* re = pool.data() + (size_t) index * 2 * (size_t) P;
    return {re, re + P};
}

CabinetConvolver::Spectrum CabinetConvolver::historyAt(int age) noexcept
{
    return spectrumAt(history, (newest - (age - 1) + (Q - 1)) % (Q - 1));
}

namespace
{
void unpack(const fftwf_complex* c, float* re, float* im, int P, float scale) noexcept
{
    for (int i = 1; i < P; ++i)
    {
        re[i] = c[i][0] * scale;
        im[i] = c[i][1] * scale;
    }
    re[0] = c[0][0] * scale;
    im[0] = c[P][0] * scale;
}

// acc + a * b, bin by bin; bin 0 carries two real bins.
void multiplyAdd(float* __restrict outRe, float* __restrict outIm, const float* __restrict accRe,
                 const float* __restrict accIm, const float* __restrict aRe, const float* __restrict aIm,
                 const float* __restrict bRe, const float* __restrict bIm, int P) noexcept
{
    const float dc = accRe[0] + aRe[0] * bRe[0];
    const float nyquist = accIm[0] + aIm[0] * bIm[0];
    for (int i = 0; i < P; ++i)
    {
        const float r = accRe[i] + aRe[i] * bRe[i] - aIm[i] * bIm[i];
        const float m = accIm[i] + aRe[i] * bIm[i] + aIm[i] * bRe[i];
        outRe[i] = r;
        outIm[i] = m;
    }
    outRe[0] = dc;
    outIm[0] = nyquist;
}

} // namespace

void CabinetConvolver::transformResponses()
{
    const float scale = 1.0f / (float) (2 * P);
    for (int k = 0; k < responses; ++k)
        for (int p = 0; p < Q; ++p)
        {
            std::copy(impulse[(size_t) k].begin() + p * P, impulse[(size_t) k].begin() + (p + 1) * P, window);
            std::fill(window + P, window + 2 * P, 0.0f);
            fftwf_execute((fftwf_plan) forwardPlan);
            const Spectrum s = spectrumAt(responseSpectra, k * Q + p);
            unpack((const fftwf_complex*) bins, s.re, s.im, P, scale);
        }
}

void CabinetConvolver::takeSpectrum(const float* x, int len) noexcept
{
    std::copy(x, x + len, window + P + fill);
    fill += len;
    fftwf_execute((fftwf_plan) forwardPlan);
    const Spectrum current = spectrumAt(work, 0);
    unpack((const fftwf_complex*) bins, current.re, current.im, P, 1.0f);
}

void CabinetConvolver::finishBlockIfFull() noexcept
{
    if (fill < P)
        return;
    newest = (newest + 1) % (Q - 1);
    const Spectrum current = spectrumAt(work, 0);
    const Spectrum slot = spectrumAt(history, newest);
    std::copy(current.re, current.re + 2 * P, slot.re);
    std::copy(window + P, window + 2 * P, window);
    std::fill(window + P, window + 2 * P, 0.0f);
    fill = 0;
    separateValid = {};
    blendedValid = false;
}

void CabinetConvolver::inverse(const Spectrum& s) noexcept
{
    auto* c = (fftwf_complex*) bins;
    for (int i = 1; i < P; ++i)
    {
        c[i][0] = s.re[i];
        c[i][1] = s.im[i];
    }
    c[0][0] = s.re[0];
    c[0][1] = 0.0f;
    c[P][0] = s.im[0];
    c[P][1] = 0.0f;
    fftwf_execute((fftwf_plan) inversePlan);
}

// Work spectra: 0 the current input, 1 a product, 2..4 the separate tails, 5 the blended tail. A
// tail is everything the finished blocks contribute to the current block's outputs.
CabinetConvolver::Spectrum CabinetConvolver::separateTail(int k) noexcept
{
    const Spectrum tail = spectrumAt(work, 2 + k);
    if (!separateValid[(size_t) k])
    {
        const float* x[taps / 32];
        for (int p = 1; p < Q; ++p)
            x[p - 1] = historyAt(p).re;
        chainKernels->sumProducts(tail.re, tail.im, x, spectrumAt(responseSpectra, k * Q + 1).re, Q - 1, P);
        separateValid[(size_t) k] = true;
    }
    return tail;
}

void CabinetConvolver::combineResponses(const std::array<float, responses>& blend) noexcept
{
    if (combinedValid && combinedFor == blend)
        return;
    const size_t count = (size_t) (Q * 2 * P);
    const float* h0 = responseSpectra.data();
    const float* h1 = h0 + count;
    const float* h2 = h1 + count;
    float* c = combinedSpectra.data();
    for (size_t i = 0; i < count; ++i)
        c[i] = blend[0] * h0[i] + blend[1] * h1[i] + blend[2] * h2[i];
    combinedFor = blend;
    combinedValid = true;
}

CabinetConvolver::Spectrum CabinetConvolver::blendedTail(const std::array<float, responses>& blend) noexcept
{
    const Spectrum tail = spectrumAt(work, 5);
    if (!blendedValid || blendedFor != blend)
    {
        const bool separate = separateValid[0] && separateValid[1] && separateValid[2];
        if (separate)
        {
            const float* t0 = spectrumAt(work, 2).re;
            const float* t1 = spectrumAt(work, 3).re;
            const float* t2 = spectrumAt(work, 4).re;
            for (int i = 0; i < 2 * P; ++i)
                tail.re[i] = blend[0] * t0[i] + blend[1] * t1[i] + blend[2] * t2[i];
        }
        else
        {
            combineResponses(blend);
            const float* x[taps / 32];
            for (int p = 1; p < Q; ++p)
                x[p - 1] = historyAt(p).re;
            chainKernels->sumProducts(tail.re, tail.im, x, spectrumAt(combinedSpectra, 1).re, Q - 1, P);
        }
        blendedFor = blend;
        blendedValid = true;
    }
    return tail;
}

void CabinetConvolver::addSteady(const float* x, double* output, int n,
                                 const std::array<float, responses>& blend) noexcept
{
    const bool silent = blend[0] == 0.0f && blend[1] == 0.0f && blend[2] == 0.0f;
    const float total = blend[0] + blend[1] + blend[2];
    while (n > 0)
    {
        const int len = std::min(n, P - fill);
        const int start = fill;
        if (silent)
        {
            // Nothing is heard, but the history must stay current: the transform runs only when
            // a block is complete.
            std::copy(x, x + len, window + P + fill);
            fill += len;
            if (fill == P)
            {
                fill -= len;
                takeSpectrum(x, len);
                finishBlockIfFull();
            }
        }
        else
        {
            takeSpectrum(x, len);
            const Spectrum tail = blendedTail(blend);
            combineResponses(blend);
            const Spectrum current = spectrumAt(work, 0);
            const Spectrum head = spectrumAt(combinedSpectra, 0);
            const Spectrum product = spectrumAt(work, 1);
            multiplyAdd(product.re, product.im, tail.re, tail.im, current.re, current.im, head.re, head.im, P);
            inverse(product);
            const float* wet = timeOut + P + start;
            for (int j = 0; j < len; ++j)
                output[j] += (double) (wet[j] - total * x[j]);
            finishBlockIfFull();
        }
        x += len;
        output += len;
        n -= len;
    }
}

void CabinetConvolver::addRamping(const float* x, double* output, int n, const float* const* blend) noexcept
{
    int done = 0;
    while (done < n)
    {
        const int len = std::min(n - done, P - fill);
        const int start = fill;
        takeSpectrum(x + done, len);
        const Spectrum current = spectrumAt(work, 0);
        const Spectrum product = spectrumAt(work, 1);
        for (int k = 0; k < responses; ++k)
        {
            const Spectrum tail = separateTail(k);
            const Spectrum head = spectrumAt(responseSpectra, k * Q);
            multiplyAdd(product.re, product.im, tail.re, tail.im, current.re, current.im, head.re, head.im, P);
            inverse(product);
            const float* wet = timeOut + P + start;
            const float* b = blend[k] + done;
            for (int j = 0; j < len; ++j)
                output[done + j] += (double) ((wet[j] - x[done + j]) * b[j]);
        }
        finishBlockIfFull();
        done += len;
    }
}
} // namespace mire
