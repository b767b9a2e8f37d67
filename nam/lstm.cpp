/*
 * Parses an LSTM configuration into a Shape, checks the weight count against it and runs the
 * network one sample at a time. create_config fills and validates the shape, Config::create
 * compares the flat weight list with Shape::weightCount, and only then does the constructor cut
 * that list into per-layer tables and the head. processBlock carries each sample up through the
 * layers, updating the h and c vectors that persist between blocks, and the head turns the last
 * layer's h into the outputs. weightCount and the constructor encode the same layout, so they must
 * change together.
 */
#include "nam/lstm.h"

#include <string>

#include "nam/config_reader.h"
#include "nam/simd.h"

namespace nam::lstm
{
namespace
{
using detail::fail;
namespace limits = detail::limits;

class Config final : public ModelConfig
{
public:
    Shape shape;
    std::unique_ptr<DSP> create(const std::vector<float>& weights, double sampleRate) override
    {
        // The constructor slices the list by running offset without bounds checks, so the count
        // has to match exactly before it is called.
        const long long expected = shape.weightCount();
        if (static_cast<long long>(weights.size()) != expected)
            fail("LSTM", "weight count mismatch: expected " + std::to_string(expected) + ", found "
                             + std::to_string(weights.size()));
        return std::make_unique<LSTM>(shape, weights, sampleRate);
    }
};
} // namespace

long long Shape::weightCount() const
{
    const long long H = hiddenSize;
    long long n = 0;
    for (int l = 0; l < numLayers; ++l)
    {
        const long long in = l == 0 ? inputSize : H;
        // Gate matrix, gate biases, then the stored h and c. One input, H = 2, one layer and one
        // output give 24 + 8 + 4 = 36, and the head adds 2 + 1 for 39.
        n += 4 * H * (in + H) + 4 * H + 2 * H;
    }
    return n + outChannels * H + outChannels;
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double)
{
    const std::string where = "LSTM";
    auto parsed = std::make_unique<Config>();
    Shape& s = parsed->shape;
    s.inputSize = detail::intMember(config, "input_size", 1, limits::ioChannels, where);
    s.hiddenSize = detail::intMember(config, "hidden_size", 1, limits::lstmHidden, where);
    s.numLayers = detail::intMember(config, "num_layers", 1, limits::lstmLayers, where);
    const int in = detail::intMemberOr(config, "in_channels", 1, 1, limits::ioChannels, where);
    s.outChannels = detail::intMemberOr(config, "out_channels", 1, 1, limits::ioChannels, where);
    // An absent in_channels counts as 1, so a model with input_size 2 has to state in_channels 2
    // as well.
    if (in != s.inputSize)
        fail(where, "'input_size' " + std::to_string(s.inputSize) + " does not match 'in_channels' " + std::to_string(in));
    return parsed;
}

LSTM::LSTM(const Shape& s, const std::vector<float>& weights, double expectedRate)
    : DSP(s.inputSize, s.outChannels, expectedRate), shape(s)
{
    size_t at = 0;
    // Copies the next count floats and moves the cursor on, so the order of the take calls is the
    // file's layout: w, b, h, c for each layer, then the head and its biases.
    auto take = [&](std::vector<float>& v, size_t count) {
        v.assign(weights.begin() + static_cast<std::ptrdiff_t>(at), weights.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    };
    const size_t H = static_cast<size_t>(s.hiddenSize);
    for (int l = 0; l < s.numLayers; ++l)
    {
        Layer L;
        L.inputs = l == 0 ? s.inputSize : s.hiddenSize;
        take(L.w, 4 * H * (static_cast<size_t>(L.inputs) + H));
        take(L.b, 4 * H);
        take(L.h, H);
        take(L.c, H);
        layers.push_back(std::move(L));
    }
    take(head, static_cast<size_t>(s.outChannels) * H);
    take(headBias, static_cast<size_t>(s.outChannels));
    // Sized for the widest layer: the first reads inputSize + H values, the later ones H + H.
    xh.assign(static_cast<size_t>(std::max(s.inputSize, s.hiddenSize)) + H, 0.0f);
    // Rounds up to whole vectors so the vector loops need no scalar remainder: H = 3 gives 12 gate
    // rows, stored as 16 floats at width 8.
    const auto padded = [](size_t n) { return (n + simd::width - 1) / simd::width * simd::width; };
    gates.assign(padded(4 * H), 0.0f);
    sig.assign(gates.size(), 0.0f);
    th.assign(gates.size(), 0.0f);
    cells.assign(padded(H), 0.0f);
}

int LSTM::GetPrewarmSamples()
{
    const double rate = GetExpectedSampleRate();
    // Half a second at the expected rate, 24000 samples at 48 kHz, or a single sample when the
    // rate is not known.
    return rate > 0.0 ? static_cast<int>(0.5 * rate) : 1;
}

void LSTM::processBlock(const double* const* input, double* const* output, int n)
{
    const int H = shape.hiddenSize;
    for (int t = 0; t < n; ++t)
    {
        for (int i = 0; i < shape.inputSize; ++i)
            xh[static_cast<size_t>(i)] = static_cast<float>(input[i][t]);
        for (Layer& L : layers)
        {
            const int cols = L.inputs + H;
            // Appends this layer's h from the previous sample. L.h is overwritten only after all
            // four gate blocks have been computed from this copy.
            for (int j = 0; j < H; ++j)
                xh[static_cast<size_t>(L.inputs + j)] = L.h[static_cast<size_t>(j)];
            for (int r = 0; r < 4 * H; ++r)
            {
                const float* w = L.w.data() + static_cast<size_t>(r) * static_cast<size_t>(cols);
                float v = 0.0f;
                for (int k = 0; k < cols; ++k)
                    v += w[k] * xh[static_cast<size_t>(k)];
                gates[static_cast<size_t>(r)] = v + L.b[static_cast<size_t>(r)];
            }
            // Both nonlinearities of every gate row, a vector at a time (the buffers are padded to
            // whole vectors); then i, f, o take the sigmoid and g the tanh.
            for (size_t k = 0; k < gates.size(); k += simd::width)
            {
                const simd::vfloat v = simd::load(gates.data() + k);
                simd::store(sig.data() + k, simd::vsigmoid(v));
                simd::store(th.data() + k, simd::vtanh(v));
            }
            for (int j = 0; j < H; ++j)
            {
                float& c = L.c[static_cast<size_t>(j)];
                // New c = f * c + i * g, with the gates at offsets H, 0 and 2H. L.c keeps the raw
                // value for the next sample, while the copy in cells is replaced by its tanh.
                c = sig[static_cast<size_t>(H + j)] * c + sig[static_cast<size_t>(j)] * th[static_cast<size_t>(2 * H + j)];
                cells[static_cast<size_t>(j)] = c;
            }
            for (size_t k = 0; k < cells.size(); k += simd::width)
                simd::store(cells.data() + k, simd::vtanh(simd::load(cells.data() + k)));
            for (int j = 0; j < H; ++j)
                L.h[static_cast<size_t>(j)] = sig[static_cast<size_t>(3 * H + j)] * cells[static_cast<size_t>(j)];
            // The next layer reads this layer's new h as its input.
            for (int j = 0; j < H; ++j)
                xh[static_cast<size_t>(j)] = L.h[static_cast<size_t>(j)];
        }
        const std::vector<float>& h = layers.back().h;
        for (int o = 0; o < shape.outChannels; ++o)
        {
            const float* w = head.data() + static_cast<size_t>(o) * static_cast<size_t>(H);
            float y = 0.0f;
            for (int j = 0; j < H; ++j)
                y += w[j] * h[static_cast<size_t>(j)];
            output[o][t] = static_cast<double>(y + headBias[static_cast<size_t>(o)]);
        }
    }
}

ModelInfo LSTM::GetInfo() const
{
    ModelInfo info;
    info.architecture = "LSTM";
    info.weightCount = shape.weightCount();
    info.receptiveField = GetReceptiveField(); // 0: its state carries on from the whole past
    for (const Layer& L : layers)
        info.multiplyAdds += static_cast<long long>(L.w.size()) + 2LL * shape.hiddenSize;
    info.multiplyAdds += static_cast<long long>(head.size());
    info.inChannels = NumInputChannels();
    info.outChannels = NumOutputChannels();
    info.shape = std::to_string(shape.numLayers) + " layer(s), hidden size " + std::to_string(shape.hiddenSize);
    return info;
}

namespace
{
[[maybe_unused]] const bool registered = registerArchitecture("LSTM", &create_config);
} // namespace
} // namespace nam::lstm
