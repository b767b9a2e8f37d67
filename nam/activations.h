#pragma once

// Element-wise activations of the model format, evaluated in float. Tanh uses the vector
// approximation of simd.h (within two ulps), so it stays inside the conformance tolerance while
// costing a few cycles per sample instead of a libm call.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nam
{
struct Activation
{
    enum class Kind
    {
        Tanh,
        Hardtanh,
        Fasttanh,
        ReLU,
        LeakyReLU,
        PReLU,
        Sigmoid,
        SiLU,
        Hardswish,
        LeakyHardtanh,
        Softsign
    };

    Kind kind = Kind::Tanh;
    float slope = 0.01f;              // LeakyReLU, and PReLU without a per-channel list
    std::vector<float> slopes;        // PReLU per channel
    float minVal = -1.0f, maxVal = 1.0f, minSlope = 0.01f, maxSlope = 0.01f; // LeakyHardtanh

    // A name string or an object {"type": name, ...}.
    static Activation parse(const nlohmann::json& value, const std::string& where);

    std::string name() const;
    // Fails when a per-channel list does not match the channels it is applied to.
    void checkChannels(int channels, const std::string& where) const;

    // In place on one channel's samples.
    void apply(float* data, int n, int channel) const;
    float apply1(float x, int channel) const;
};
} // namespace nam
