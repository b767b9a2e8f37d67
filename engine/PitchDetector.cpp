#include "engine/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mire
{
float detectPitch(const std::vector<float>& samples, double sampleRate)
{
    // A rate that is not a sensible positive number would make the lag
    // conversions below undefined.
    if (!(sampleRate > 0.0 && sampleRate < 1.0e8))
        return 0.0f;
    const int n = static_cast<int>(samples.size());
    // Lags: 1000 Hz at the short end, 40 Hz (or half the window) at the long end.
    const int longest = std::min(n / 2, static_cast<int>(sampleRate / 40.0));
    const int shortest = static_cast<int>(sampleRate / 1000.0);
    if (longest <= shortest + 2)
        return 0.0f;

    const float* x = samples.data();
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float sq = x[i] * x[i];
        energy += static_cast<double>(sq);
    }
    if (energy / static_cast<double>(n) < 1.0e-7)
        return 0.0f;

    // d[lag] = sum over a fixed integration length of squared differences.
    // Walking the lags in the inner loop keeps every d[lag] summed in the same
    // order as the plain double loop, yet lets the compiler vectorise across
    // lags (contiguous x[j + lag], independent accumulators).
    const auto lags = static_cast<std::size_t>(longest) + 1;
    std::vector<double> diff(lags, 0.0);
    const int span = n - longest;
    double* d = diff.data();
    for (int j = 0; j < span; ++j)
    {
        const float xj = x[j];
        const float* ahead = x + j;
        for (int lag = 1; lag <= longest; ++lag)
        {
            const auto e = static_cast<double>(xj - ahead[lag]);
            d[lag] += e * e;
        }
    }

    std::vector<double> norm(lags, 1.0);
    double running = 0.0;
    for (int lag = 1; lag <= longest; ++lag)
    {
        running += d[lag];
        norm[static_cast<std::size_t>(lag)] = running > 0.0 ? d[lag] * lag / running : 1.0;
    }

    int tau = -1;
    for (int lag = shortest; lag < longest; ++lag)
        if (norm[static_cast<std::size_t>(lag)] < 0.15)
        {
            tau = lag;
            break;
        }
    if (tau < 0)
        return 0.0f;

    while (tau + 1 < longest && norm[static_cast<std::size_t>(tau)] > norm[static_cast<std::size_t>(tau + 1)])
        ++tau;

    double lag = tau;
    if (tau >= 2 && tau < longest - 1)
    {
        const double a = norm[static_cast<std::size_t>(tau - 1)];
        const double b = norm[static_cast<std::size_t>(tau)];
        const double c = norm[static_cast<std::size_t>(tau + 1)];
        const double k = a - 2.0 * b + c;
        if (std::fabs(k) > 1.0e-12)
            lag = tau + 0.5 * (a - c) / k;
    }
    return static_cast<float>(sampleRate / lag);
}
} // namespace mire
