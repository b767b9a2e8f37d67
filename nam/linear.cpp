/*
 * Applies one FIR filter, with an optional constant bias, to each channel separately.
 * create_config validates the JSON into a Config, whose create checks the weight count and builds
 * the Linear; the registration at the end ties this factory to the architecture name. The
 * constructor stores the taps reversed, and processBlock convolves them directly against a History
 * of past input, in pieces of up to 256 samples.
 */
#include "nam/linear.h"

#include <algorithm>
#include <cctype>

#include "nam/config_reader.h"

namespace nam::linear
{
namespace
{
using detail::fail;
namespace limits = detail::limits;
// Bounds both the scratch buffer and the block room given to History. Because processBlock splits
// its work by this size, neither depends on the block size passed to Reset.
constexpr int chunk = 256;

class Config final : public ModelConfig
{
public:
    int taps = 1;
    bool bias = false;
    int in = 1, out = 1;
    std::unique_ptr<DSP> create(const std::vector<float>& weights, double sampleRate) override
    {
        const long long expected = taps + (bias ? 1 : 0);
        if (static_cast<long long>(weights.size()) != expected)
            fail("Linear", "weight count mismatch: expected " + std::to_string(expected) + ", found "
                               + std::to_string(weights.size()));
        return std::make_unique<Linear>(bias, in, out, weights, sampleRate);
    }
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double)
{
    const std::string where = "Linear";
    auto parsed = std::make_unique<Config>();
    parsed->taps = detail::intMember(config, "receptive_field", 1, limits::linearTaps, where);
    parsed->bias = detail::boolMember(config, "bias", where);
    parsed->in = detail::intMemberOr(config, "in_channels", 1, 1, limits::ioChannels, where);
    parsed->out = detail::intMemberOr(config, "out_channels", 1, 1, limits::ioChannels, where);
    // The name is only validated, ignoring case, so "FFT" is accepted. It is not stored, and each
    // accepted name leads to the same direct convolution.
    if (const nlohmann::json* impl = detail::optionalMember(config, "implementation"))
    {
        if (!impl->is_string())
            fail(where, "'implementation' must be a string, got " + detail::describe(*impl));
        std::string s = impl->get<std::string>();
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        static const char* const known[] = {"auto", "direct", "legacy", "old", "fft", "partitioned_fft", "partitioned-fft"};
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return s == k; }) == std::end(known))
            fail(where, "unknown implementation '" + s.substr(0, 32) + "'");
    }
    return parsed;
}

Linear::Linear(bool withBias, int inChannels, int outChannels, const std::vector<float>& weights,
               double expectedRate)
    : DSP(inChannels, outChannels, expectedRate), hasBias(withBias), filtered(std::min(inChannels, outChannels))
{
    // The bias is the last weight, so the reverse copy skips it: weights a, b, c, bias give
    // reversed = c, b, a.
    reversed.assign(weights.rbegin() + (withBias ? 1 : 0), weights.rend());
    if (withBias)
        bias = weights.back();
    out.assign(static_cast<size_t>(chunk), 0.0f);
}

void Linear::prepare(int)
{
    // The history survives Reset; it is only created once.
    if (!ready)
        history.setup(filtered, static_cast<int>(reversed.size()) - 1, chunk);
    ready = true;
}

void Linear::processBlock(const double* const* input, double* const* output, int n)
{
    const int taps = static_cast<int>(reversed.size());
    for (int done = 0; done < n; done += chunk)
    {
        const int m = std::min(chunk, n - done);
        // Must come before row(), since it may move the history to the front of the buffer and
        // change the position that row() points at.
        history.beginBlock(m);
        for (int c = 0; c < filtered; ++c)
        {
            float* x = history.row(c);
            for (int t = 0; t < m; ++t)
                x[t] = static_cast<float>(input[c][done + t]);
            std::fill(out.begin(), out.begin() + m, 0.0f);
            // With 3 taps, oldest is x - 2 and out[t] = reversed[0] * x[t-2] + reversed[1] *
            // x[t-1] + reversed[2] * x[t], so the file's first weight meets the current sample.
            const float* oldest = x - (taps - 1);
            for (int j = 0; j < taps; ++j)
            {
                const float w = reversed[static_cast<size_t>(j)];
                const float* src = oldest + j;
                for (int t = 0; t < m; ++t)
                    out[static_cast<size_t>(t)] += w * src[t];
            }
            for (int t = 0; t < m; ++t)
                output[c][done + t] = static_cast<double>((hasBias ? bias : 0.0f) + out[static_cast<size_t>(t)]);
        }
        // Outputs without a matching input are silent, without even the bias: 1 input and 2
        // outputs leave the second at zero. Surplus inputs are not read.
        for (int c = filtered; c < NumOutputChannels(); ++c)
            std::fill(output[c] + done, output[c] + done + m, 0.0);
        // Advances once, after all channels, because the rows share one position.
        history.advance(m);
    }
}

ModelInfo Linear::GetInfo() const
{
    ModelInfo info;
    info.architecture = "Linear";
    info.weightCount = static_cast<long long>(reversed.size()) + (hasBias ? 1 : 0);
    info.receptiveField = GetReceptiveField();
    info.multiplyAdds = static_cast<long long>(reversed.size()) * filtered;
    info.inChannels = NumInputChannels();
    info.outChannels = NumOutputChannels();
    info.shape = std::to_string(reversed.size()) + " taps" + (hasBias ? " with bias" : "");
    return info;
}

namespace
{
// Registration is a side effect of initialising this constant, whose value nothing here reads.
[[maybe_unused]] const bool registered = registerArchitecture("Linear", &create_config);
} // namespace
} // namespace nam::linear
