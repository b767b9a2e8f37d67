#pragma once

// An independent reading of the chain's formulas for the tests: the cookbook biquads, the gain law
// and the soft clipper written out from their definitions, and a stand-in capture. Nothing here
// uses the engine's own designs, so a changed constant or formula in the engine shows up as a
// difference.

#include "engine/PluginProcessor.h"
#include "support/ScaleModel.h"

#include <cmath>
#include <memory>
#include <vector>

namespace chainref
{
struct Coefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

enum class Shape
{
    highPass,
    lowPass,
    peak,
    lowShelf,
    highShelf,
};

// How a filter's bandwidth is given: a divisor of sin(w) (alpha = sin(w) / d), a factor
// (alpha = sin(w) * f), or the shelf form of slope 0.8.
struct Width
{
    enum
    {
        divisor,
        factor,
        shelf
    } how;
    double value;
};

inline Coefficients design(Shape shape, double f0, Width width, double dB, double fs)
{
    const double fc = std::min(f0, 0.45 * fs);
    const double w = 6.283185307179586 * fc / fs;
    const double c = std::cos(w), s = std::sin(w);
    const double A = std::pow(10.0, dB / 40.0);
    double alpha = 0.0;
    switch (width.how)
    {
    case Width::divisor: alpha = s / width.value; break;
    case Width::factor: alpha = s * width.value; break;
    case Width::shelf: alpha = s / 2.0 * std::sqrt((A + 1.0 / A) * 0.25 + 2.0); break;
    }
    const double K = 2.0 * std::sqrt(A) * alpha;
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (shape)
    {
    case Shape::highPass:
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case Shape::lowPass:
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case Shape::peak:
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    case Shape::lowShelf:
        b0 = A * ((A + 1) - (A - 1) * c + K), b1 = 2 * A * ((A - 1) - (A + 1) * c), b2 = A * ((A + 1) - (A - 1) * c - K);
        a0 = (A + 1) + (A - 1) * c + K, a1 = -2 * ((A - 1) + (A + 1) * c), a2 = (A + 1) + (A - 1) * c - K;
        break;
    case Shape::highShelf:
        b0 = A * ((A + 1) + (A - 1) * c + K), b1 = -2 * A * ((A - 1) + (A + 1) * c), b2 = A * ((A + 1) + (A - 1) * c - K);
        a0 = (A + 1) - (A - 1) * c + K, a1 = 2 * ((A - 1) - (A + 1) * c), a2 = (A + 1) - (A - 1) * c - K;
        break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Transposed direct form II, in double.
struct Filter
{
    Coefficients k;
    double s1 = 0.0, s2 = 0.0;
    float run(float in)
    {
        const double x = in;
        const double y = k.b0 * x + s1;
        s1 = k.b1 * x - k.a1 * y + s2;
        s2 = k.b2 * x - k.a2 * y;
        return (float) y;
    }
};

inline float gain(float dB) { return dB > -100.0f ? std::pow(10.0f, 0.05f * dB) : 0.0f; }

inline float softClip(float s)
{
    const float a = std::abs(s);
    if (a <= 0.8f)
        return s;
    return std::copysign(0.8f + 0.19f * std::tanh((a - 0.8f) / 0.19f), s);
}

// Puts stand-in captures in both slots at unity level with the cabinet blend at rest, so the
// amplifier stage passes its input through (times k0 or k1).
inline void useStandInModels(MirelithProcessor& p, double k0 = 1.0, double k1 = 1.0)
{
    p.models[0] = std::make_unique<testmodels::ScaleModel>(k0);
    p.models[1] = std::make_unique<testmodels::ScaleModel>(k1);
    p.loudnessGain[0] = p.loudnessGain[1] = 1.0f;
    p.change(mire::row::ch1vol, 0.0f, false);
    p.change(mire::row::ch2vol, 0.0f, false);
    p.change(mire::row::cab, 0.0f, false);
}
} // namespace chainref
