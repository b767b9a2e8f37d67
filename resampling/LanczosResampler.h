#pragma once

// One direction of rational-rate conversion with a Lanczos kernel.
//
// Rates are whole numbers of hertz. The read position is kept as an exact
// integer phase difference, so the conversion never drifts however long it
// runs, and the output for a given input stream does not depend on how that
// stream was cut into pushes and pulls.
//
// Positions: every pushed input advances the phase difference by `den`, every
// produced output takes `step` away from it; D = delta / den is the distance,
// in input samples, from the newest input back to the next output position.
// An output is produced only while D > A + 1, so the kernel never reaches the
// newest sample and the result is independent of samples still to come.
//
// The kernel is not widened when converting downwards: the cut-off is always
// the Nyquist frequency of the input side. That keeps the output sample for
// sample equal to the established container this one replaces, whose
// behaviour (and reported latency) hosts and tests already know.
//
// History is a flat buffer per channel that is compacted (its newest
// `history` samples moved to the front) when full, so every read of 2A taps
// is contiguous and the buffer is a few blocks long rather than a fixed ring.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace dsp
{

// L(x) = A sin(pi x) sin(pi x / A) / (pi x)^2, tabulated at 8193 fractional
// offsets for each of the 2A taps, with the difference to the next offset so
// a coefficient is one multiply-add away. Built once per instantiation; the
// first container constructed pays for it, never the audio thread.
template <typename T, int A>
class LanczosTable
{
public:
    static constexpr int taps = 2 * A;
    static constexpr int steps = 8192;

    static const LanczosTable& instance()
    {
        static const LanczosTable table;
        return table;
    }

    static double kernel(double x)
    {
        if (std::fabs(x) < 1.0e-7)
            return 1.0;
        if (std::fabs(x) >= static_cast<double>(A))
            return 0.0;
        const double pi = 3.14159265358979323846;
        const double px = pi * x;
        return static_cast<double>(A) * std::sin(px) * std::sin(px / static_cast<double>(A)) / (px * px);
    }

    // Coefficients for a read position whose fractional part is f = phase / den,
    // with 0 <= phase < den. Tap j weighs the input floor(q) - A + 1 + j.
    void coefficients(std::int64_t phase, std::int64_t den, T* out) const
    {
        const std::int64_t scaled = phase * steps;
        const std::int64_t row = scaled / den;
        interpolate(row, scaled - row * den, den, out);
    }

    // The same with f * steps = row + rest / den already split.
    void interpolate(std::int64_t row, std::int64_t rest, std::int64_t den, T* out) const
    {
        const T frac = static_cast<T>(static_cast<double>(rest) / static_cast<double>(den));
        const T* v = values.data() + row * taps;
        const T* d = diffs.data() + row * taps;
        for (int j = 0; j < taps; ++j)
            out[j] = v[j] + frac * d[j];
    }

private:
    LanczosTable() : values(static_cast<std::size_t>((steps + 1) * taps)), diffs(values.size(), T(0))
    {
        for (int i = 0; i <= steps; ++i)
        {
            const double f = static_cast<double>(i) / static_cast<double>(steps);
            for (int j = 0; j < taps; ++j)
                values[static_cast<std::size_t>(i * taps + j)] =
                    static_cast<T>(kernel(static_cast<double>(j - A + 1) - f));
        }
        for (int i = 0; i < steps; ++i)
            for (int j = 0; j < taps; ++j)
            {
                const auto k = static_cast<std::size_t>(i * taps + j);
                diffs[k] = values[k + taps] - values[k];
            }
    }

    std::vector<T> values;
    std::vector<T> diffs;
};

template <typename T, int NCHANS, int A>
class LanczosResampler
{
public:
    static constexpr int taps = 2 * A;

    // Above this many distinct phases the coefficient rows would outgrow the
    // caches; odd rate pairs then interpolate the table per output instead.
    static constexpr std::int64_t maxPrecomputedRows = 1024;

    LanczosResampler() = default;

    // Allocates. maxPush: the most samples one push may bring; maxLookback:
    // how far behind the newest input a read may start, in input samples.
    void prepare(std::int64_t inRate, std::int64_t outRate, int maxPush, int maxLookback)
    {
        const std::int64_t g = std::gcd(inRate, outRate);
        den = outRate / g;
        step = inRate / g;
        stepWhole = step / den;
        stepRest = step % den;
        rowStepWhole = stepRest * LanczosTable<T, A>::steps / den;
        rowStepRest = stepRest * LanczosTable<T, A>::steps % den;
        history = static_cast<std::size_t>(maxLookback) + taps + 8;
        chunk = static_cast<std::size_t>(std::max(1, maxPush));
        for (auto& b : buffer)
            b.assign(history + chunk, T(0));

        table = &LanczosTable<T, A>::instance();
        if (den <= maxPrecomputedRows)
        {
            rows.assign(static_cast<std::size_t>(den * taps), T(0));
            for (std::int64_t p = 0; p < den; ++p)
                table->coefficients(p, den, rows.data() + p * taps);
        }
        else
        {
            rows.clear();
            rows.shrink_to_fit();
        }
        restart();
    }

    // Zero phase, zero history. Samples before the first push read as zeros.
    void restart()
    {
        delta = 0;
        whole = 0;
        phase = 0;
        row = 0;
        rowRest = 0;
        clear();
    }

    // Zeros the history but keeps the phase.
    void clear()
    {
        for (auto& b : buffer)
            std::fill(b.begin(), b.end(), T(0));
        used = history;
    }

    // Pushes n samples per channel; in == nullptr pushes zeros.
    void push(T* const* in, int n)
    {
        std::size_t done = 0;
        const auto total = static_cast<std::size_t>(std::max(0, n));
        while (done < total)
        {
            if (used == buffer[0].size())
                compact();
            const std::size_t take = std::min(total - done, buffer[0].size() - used);
            for (int c = 0; c < NCHANS; ++c)
            {
                T* dst = buffer[static_cast<std::size_t>(c)].data() + used;
                if (in != nullptr)
                    std::memcpy(dst, in[c] + done, take * sizeof(T));
                else
                    std::fill(dst, dst + take, T(0));
            }
            used += take;
            done += take;
        }
        delta += static_cast<std::int64_t>(total) * den;
        whole += static_cast<std::int64_t>(total);
    }

    bool canProduce(int count) const
    {
        return delta - static_cast<std::int64_t>(count - 1) * step > static_cast<std::int64_t>(A + 1) * den;
    }

    // Produces up to maxCount outputs per channel into out (nullptr discards
    // them); returns how many were produced.
    int pull(T* const* out, int maxCount)
    {
        const std::int64_t limit = static_cast<std::int64_t>(A + 1) * den;
        alignas(64) T scratch[static_cast<std::size_t>(taps)];
        int produced = 0;
        while (produced < maxCount && delta > limit)
        {
            // The kernel's first input sits whole + A - 1 samples behind the newest.
            std::int64_t start = static_cast<std::int64_t>(used) - whole - A;
            if (start < 0)
            {
                ++historyFaults;
                start = 0;
            }
            const T* coef = scratch;
            if (!rows.empty())
                coef = rows.data() + phase * taps;
            else
                table->interpolate(row, rowRest, den, scratch);
            if (out != nullptr)
                for (int c = 0; c < NCHANS; ++c)
                    out[c][produced] = dot(coef, buffer[static_cast<std::size_t>(c)].data() + start);

            delta -= step;
            whole -= stepWhole;
            phase += stepRest;
            row += rowStepWhole;
            rowRest += rowStepRest;
            if (rowRest >= den)
            {
                rowRest -= den;
                ++row;
            }
            if (phase >= den)
            {
                phase -= den;
                --whole;
                row -= LanczosTable<T, A>::steps;
            }
            ++produced;
        }
        return produced;
    }

    // Reads that would have needed more history than was kept; zero unless the
    // caller broke the sizing it promised in prepare.
    std::int64_t historyFaults = 0;

private:
    // Independent partial sums in one vector register instead of a chain of 2A
    // dependent additions; 32-byte vectors map to AVX where the target has it
    // and to pairs of SSE registers elsewhere.
    static T dot(const T* coef, const T* x)
    {
#if defined(__GNUC__) || defined(__clang__)
        constexpr int lanes = static_cast<int>(32 / sizeof(T));
        typedef T Vec __attribute__((vector_size(32)));
        Vec acc = {}, acc2 = {};
        int j = 0;
        for (; j + 2 * lanes <= taps; j += 2 * lanes)
        {
            Vec c, v, c2, v2;
            std::memcpy(&c, coef + j, sizeof(Vec));
            std::memcpy(&v, x + j, sizeof(Vec));
            std::memcpy(&c2, coef + j + lanes, sizeof(Vec));
            std::memcpy(&v2, x + j + lanes, sizeof(Vec));
            acc += c * v;
            acc2 += c2 * v2;
        }
        for (; j + lanes <= taps; j += lanes)
        {
            Vec c, v;
            std::memcpy(&c, coef + j, sizeof(Vec));
            std::memcpy(&v, x + j, sizeof(Vec));
            acc += c * v;
        }
        acc += acc2;
        T sum = T(0);
        for (int k = 0; k < lanes; ++k)
            sum += acc[k];
        for (; j < taps; ++j)
            sum += coef[j] * x[j];
        return sum;
#else
        T sum[4] = {};
        for (int j = 0; j < taps; ++j)
            sum[j & 3] += coef[j] * x[j];
        return (sum[0] + sum[1]) + (sum[2] + sum[3]);
#endif
    }

    void compact()
    {
        const std::size_t keep = std::min(history, used);
        for (auto& b : buffer)
            std::memmove(b.data(), b.data() + (used - keep), keep * sizeof(T));
        used = keep;
    }

    std::int64_t den = 1;
    std::int64_t step = 1;
    std::int64_t stepWhole = 0; // step = stepWhole * den + stepRest
    std::int64_t stepRest = 0;
    // delta = whole * den - phase with 0 <= phase < den: whole = ceil(D), and
    // phase / den is the read position's fractional part. Kept incrementally
    // so the per-output path has no division.
    std::int64_t delta = 0;
    std::int64_t whole = 0;
    std::int64_t phase = 0;
    // phase * steps = row * den + rowRest: the table row and the fraction
    // towards the next, for rate pairs with too many phases to precompute.
    std::int64_t rowStepWhole = 0;
    std::int64_t rowStepRest = 0;
    std::int64_t row = 0;
    std::int64_t rowRest = 0;
    std::size_t history = 0;
    std::size_t chunk = 0;
    std::size_t used = 0;
    std::vector<T> buffer[static_cast<std::size_t>(NCHANS)];
    std::vector<T> rows;
    // Held from prepare on, so the audio thread never passes the table's
    // one-time initialisation guard.
    const LanczosTable<T, A>* table = nullptr;
};

} // namespace dsp
