/*
 * Turns the activation entry of a model file into a small value object and evaluates it in place
 * on one channel's samples. Data goes from JSON through parse into kind and parameters; apply
 * later picks a kernel by kind and lets applyVector run it over the buffer. A per-channel slope
 * list ties the steps together: apply indexes it by channel without a bounds check, so
 * checkChannels has to succeed for the layer's channel count first.
 */
#include "nam/activations.h"

#include <cmath>

#include "nam/config_reader.h"
#include "nam/simd.h"

namespace nam
{
namespace
{
using simd::vfloat;

struct NameKind
{
    const char* name;
    Activation::Kind kind;
};

// Read in both directions: parse looks up a kind by name, name() a name by kind. LeakyHardtanh has
// two accepted spellings, and name() reports whichever stands first, so the order of those two
// entries matters.
constexpr NameKind names[] = {
    {"Tanh", Activation::Kind::Tanh},           {"Hardtanh", Activation::Kind::Hardtanh},
    {"Fasttanh", Activation::Kind::Fasttanh},   {"ReLU", Activation::Kind::ReLU},
    {"LeakyReLU", Activation::Kind::LeakyReLU}, {"PReLU", Activation::Kind::PReLU},
    {"Sigmoid", Activation::Kind::Sigmoid},     {"SiLU", Activation::Kind::SiLU},
    {"Hardswish", Activation::Kind::Hardswish}, {"LeakyHardtanh", Activation::Kind::LeakyHardtanh},
    {"LeakyHardTanh", Activation::Kind::LeakyHardtanh}, {"Softsign", Activation::Kind::Softsign},
};

// An absent or null key gives the fallback. A value that is present but no number, or beyond the
// float range, throws instead of falling back.
float optionalFloat(const nlohmann::json& object, const char* key, float fallback, const std::string& where)
{
    const nlohmann::json* v = detail::optionalMember(object, key);
    if (!v)
        return fallback;
    const std::string what = std::string("'") + key + "'";
    return detail::toFloat(detail::toNumber(*v, where, what), where, what);
}

// Whole vectors are handled in place, the remainder through a padded copy. With a width of 8 and n
// = 11, the loop covers samples 0 to 7 and the tail carries 8 to 10. f must treat each lane on its
// own, since padding lanes pass through it too.
template <class F>
void applyVector(float* data, int n, F f)
{
    int i = 0;
    for (; i + simd::width <= n; i += simd::width)
        simd::store(data + i, f(simd::load(data + i)));
    if (i < n)
    {
        // The copy keeps the vector load and store from touching memory past data + n; results in
        // the padding lanes are dropped.
        float tail[simd::width] = {};
        for (int j = i; j < n; ++j)
            tail[j - i] = data[j];
        const vfloat r = f(simd::load(tail));
        for (int j = i; j < n; ++j)
            data[j] = r[j - i];
    }
}

// A rational approximation and an odd function, with 0 mapping to 0. The denominator is never
// below about 2.445, so it cannot divide by zero. For large inputs the result tends to 0.8212 /
// 0.8146, about 1.008, so the output is not strictly bounded by 1.
vfloat fasttanh(vfloat x)
{
    const vfloat ax = simd::vabs(x);
    const vfloat x2 = x * x;
    return x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2)
           / (2.44506634652299f + (2.44506634652299f + x2) * simd::vabs(x + 0.814642734961073f * x * ax));
}
} // namespace

Activation Activation::parse(const nlohmann::json& value, const std::string& where)
{
    std::string type;
    const nlohmann::json* object = nullptr;
    if (value.is_string())
        type = value.get<std::string>();
    else if (value.is_object())
    {
        type = detail::stringMember(value, "type", where + " activation");
        object = &value;
    }
    else
        detail::fail(where, "activation must be a name or an object, got " + detail::describe(value));

    Activation a;
    bool known = false;
    for (const auto& n : names)
        if (type == n.name)
        {
            a.kind = n.kind;
            known = true;
        }
    if (!known)
        detail::fail(where, "unknown activation '" + type.substr(0, 64) + "'");

    // A bare name skips this block and keeps the member defaults, so "LeakyReLU" alone has slope
    // 0.01.
    if (object)
    {
        const std::string at = where + " activation " + type;
        if (a.kind == Kind::LeakyReLU || a.kind == Kind::PReLU)
            a.slope = optionalFloat(*object, "negative_slope", 0.01f, at);
        if (a.kind == Kind::PReLU)
            if (const nlohmann::json* list = detail::optionalMember(*object, "negative_slopes"))
            {
                // An empty list is refused because apply takes empty slopes to mean the single
                // slope. When a list is given, it wins over negative_slope.
                if (!list->is_array() || list->empty() || list->size() > static_cast<size_t>(detail::limits::channels))
                    detail::fail(at, "'negative_slopes' must be a non-empty array of at most "
                                         + std::to_string(detail::limits::channels) + " numbers");
                for (const auto& s : *list)
                    a.slopes.push_back(detail::toFloat(detail::toNumber(s, at, "'negative_slopes' entry"), at,
                                                      "'negative_slopes' entry"));
            }
        if (a.kind == Kind::LeakyHardtanh)
        {
            a.minVal = optionalFloat(*object, "min_val", -1.0f, at);
            a.maxVal = optionalFloat(*object, "max_val", 1.0f, at);
            a.minSlope = optionalFloat(*object, "min_slope", 0.01f, at);
            a.maxSlope = optionalFloat(*object, "max_slope", 0.01f, at);
        }
    }
    return a;
}

std::string Activation::name() const
{
    for (const auto& n : names)
        if (n.kind == kind)
        {
            std::string s = n.name;
            // Only a slope other than the default is shown: 0.2 gives "LeakyReLU(0.200000)". The
            // exact float comparison works because parse stores the default as the same 0.01f.
            if (kind == Kind::LeakyReLU && slope != 0.01f)
                s += "(" + std::to_string(slope) + ")";
            return s;
        }
    return "?";
}

// An empty list passes for any channel count, since the single slope then serves them all.
void Activation::checkChannels(int channels, const std::string& where) const
{
    if (kind == Kind::PReLU && !slopes.empty() && static_cast<int>(slopes.size()) != channels)
        detail::fail(where, "PReLU has " + std::to_string(slopes.size()) + " slopes for "
                                + std::to_string(channels) + " channels");
}

void Activation::apply(float* data, int n, int channel) const
{
    switch (kind)
    {
    case Kind::Tanh: applyVector(data, n, [](vfloat x) { return simd::vtanh(x); }); break;
    case Kind::Hardtanh:
        applyVector(data, n, [](vfloat x) { return simd::vmin(simd::vmax(x, simd::splat(-1.0f)), simd::splat(1.0f)); });
        break;
    case Kind::Fasttanh: applyVector(data, n, fasttanh); break;
    case Kind::ReLU: applyVector(data, n, [](vfloat x) { return simd::vmax(x, simd::splat(0.0f)); }); break;
    case Kind::LeakyReLU:
    case Kind::PReLU:
    {
        // channel matters only when there is a list; the other kinds ignore it.
        const float s = slopes.empty() ? slope : slopes[static_cast<size_t>(channel)];
        applyVector(data, n, [s](vfloat x) { return x > 0.0f ? x : x * s; });
        break;
    }
    case Kind::Sigmoid: applyVector(data, n, simd::vsigmoid); break;
    case Kind::SiLU: applyVector(data, n, [](vfloat x) { return x * simd::vsigmoid(x); }); break;
    case Kind::Hardswish:
        applyVector(data, n, [](vfloat x) {
            // Zero up to -3, x itself from 3 on, and a smooth blend between: x = 1 gives 1 * 4 /
            // 6, about 0.667.
            return x * simd::vmin(simd::vmax(x + 3.0f, simd::splat(0.0f)), simd::splat(6.0f)) / 6.0f;
        });
        break;
    case Kind::LeakyHardtanh:
    {
        const float lo = minVal, hi = maxVal, sl = minSlope, sh = maxSlope;
        applyVector(data, n, [=](vfloat x) {
            // Each outer line starts at its bound, so the curve has no jump there. With the
            // default parameters x = 3 gives 1 + 2 * 0.01 = 1.02.
            const vfloat below = lo + (x - lo) * sl;
            const vfloat above = hi + (x - hi) * sh;
            return x < lo ? below : (x > hi ? above : x);
        });
        break;
    }
    case Kind::Softsign: applyVector(data, n, [](vfloat x) { return x / (1.0f + simd::vabs(x)); }); break;
    }
}

// One value goes through the same kernels as a block, so both use the same approximations.
float Activation::apply1(float x, int channel) const
{
    apply(&x, 1, channel);
    return x;
}
} // namespace nam
