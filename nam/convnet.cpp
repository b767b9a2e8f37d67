/*
 * Runs a stack of dilated convolutions with two taps each, followed by a linear mix down to the
 * output channels. create_config checks the JSON into a Shape, Config::create matches the weight
 * count against it, and the constructor then consumes the flat weight list strictly in order. In
 * processBlock each block reads its own input history and writes straight into the next block's,
 * the final one into `last`, which the output mix reads. prepare must have set up those histories
 * before any processing.
 */
#include "nam/convnet.h"

#include <algorithm>
#include <cmath>

#include "nam/config_reader.h"

namespace nam::convnet
{
namespace
{
using detail::fail;
namespace limits = detail::limits;
// Histories are sized for this many samples, whatever block size the host uses; processBlock cuts
// longer blocks into pieces of at most 256.
constexpr int chunk = 256;

class Config final : public ModelConfig
{
public:
    Shape shape;
    std::unique_ptr<DSP> create(const std::vector<float>& weights, double sampleRate) override
    {
        // The constructor reads weights without a bounds check, so this exact match is what keeps
        // it inside the list.
        const long long expected = shape.weightCount();
        if (static_cast<long long>(weights.size()) != expected)
            fail("ConvNet", "weight count mismatch: expected " + std::to_string(expected) + ", found "
                                + std::to_string(weights.size()));
        return std::make_unique<ConvNet>(shape, weights, sampleRate);
    }
};
} // namespace

// This must count exactly what the constructor reads. Each block has two taps per input and output
// pair, then either one bias per channel or, with batch norm, four values per channel and one
// epsilon. With 2 channels, one input, one output, two blocks and no batch norm that is (4 + 2) +
// (8 + 2) + (2 + 1) = 19.
long long Shape::weightCount() const
{
    const long long C = channels;
    long long n = 0;
    for (size_t b = 0; b < dilations.size(); ++b)
    {
        const long long in = b == 0 ? inChannels : C;
        n += C * in * 2 + (batchnorm ? 4 * C + 1 : C);
    }
    return n + outChannels * C + outChannels;
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double)
{
    const std::string where = "ConvNet";
    auto parsed = std::make_unique<Config>();
    Shape& s = parsed->shape;
    s.channels = detail::intMember(config, "channels", 1, limits::channels, where);
    const nlohmann::json& dilations = detail::arrayMember(config, "dilations", where);
    if (dilations.empty() || dilations.size() > static_cast<size_t>(limits::layers))
        fail(where, "'dilations' must list 1 to " + std::to_string(limits::layers) + " blocks, got "
                        + std::to_string(dilations.size()));
    // The sum needs 64 bits: 256 layers of 256 channels at dilation 65536 would reach 2^32 before
    // the limit is tested below.
    long long state = 0;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        s.dilations.push_back(detail::toInt(dilations[i], 1, limits::dilation, where, "dilations[" + std::to_string(i) + "]"));
        state += static_cast<long long>(s.channels) * s.dilations.back();
    }
    s.batchnorm = detail::boolMember(config, "batchnorm", where);
    s.activation = Activation::parse(detail::member(config, "activation", where), where);
    s.activation.checkChannels(s.channels, where);
    if (detail::intMemberOr(config, "groups", 1, 1, limits::channels, where) != 1)
        fail(where, "'groups' other than 1 (grouped convolution) is not supported");
    s.inChannels = detail::intMemberOr(config, "in_channels", 1, 1, limits::ioChannels, where);
    s.outChannels = detail::intMemberOr(config, "out_channels", 1, 1, limits::ioChannels, where);
    if (state > limits::stateFloats)
        fail(where, "the model's histories would need " + std::to_string(state) + " values, more than "
                        + std::to_string(limits::stateFloats));
    return parsed;
}

ConvNet::ConvNet(const Shape& s, const std::vector<float>& weights, double expectedRate)
    : DSP(s.inChannels, s.outChannels, expectedRate), shape(s)
{
    size_t at = 0;
    // Each call consumes one weight, so the order of the loops below is the file's layout and
    // cannot be rearranged.
    auto next = [&]() { return weights[at++]; };
    const int C = s.channels;
    for (size_t bi = 0; bi < s.dilations.size(); ++bi)
    {
        Block b;
        b.inputs = bi == 0 ? s.inChannels : C;
        b.dilation = s.dilations[bi];
        // Weights arrive with the output channel outermost and the tap innermost, but are stored
        // so that the C outputs of one input and tap lie together, as processBlock walks them. For
        // C = 2 and one input, the four values read go to indices 0, 2, 1, 3.
        b.w.resize(static_cast<size_t>(C * b.inputs * 2));
        for (int o = 0; o < C; ++o)
            for (int i = 0; i < b.inputs; ++i)
                for (int tap = 0; tap < 2; ++tap)
                    b.w[static_cast<size_t>((i * 2 + tap) * C + o)] = next();
        b.scale.assign(static_cast<size_t>(C), 1.0f);
        b.offset.assign(static_cast<size_t>(C), 0.0f);
        if (s.batchnorm)
        {
            std::vector<float> mean(static_cast<size_t>(C)), var(static_cast<size_t>(C)), gamma(static_cast<size_t>(C)),
                beta(static_cast<size_t>(C));
            for (auto& v : mean) v = next();
            for (auto& v : var) v = next();
            for (auto& v : gamma) v = next();
            for (auto& v : beta) v = next();
            const float eps = next();
            // Folds gamma * (x - mean) / sqrt(var + eps) + beta into one multiply and one add.
            // With gamma 2, var + eps = 4, mean 3 and beta 1, scale is 1 and offset is -2, so x =
            // 5 gives 3 either way.
            for (size_t c = 0; c < mean.size(); ++c)
            {
                b.scale[c] = gamma[c] / std::sqrt(eps + var[c]);
                b.offset[c] = beta[c] - b.scale[c] * mean[c];
            }
        }
        else
            for (auto& v : b.offset)
                v = next();
        blocks.push_back(std::move(b));
    }
    head.resize(static_cast<size_t>(s.outChannels * C));
    for (int o = 0; o < s.outChannels; ++o)
        for (int c = 0; c < C; ++c)
            head[static_cast<size_t>(c * s.outChannels + o)] = next();
    headBias.resize(static_cast<size_t>(s.outChannels));
    for (auto& v : headBias)
        v = next();
}

int ConvNet::GetPrewarmSamples() { return GetReceptiveField(); }

int ConvNet::GetReceptiveField() const
{
    // Kernel size 2: each block reaches one dilation further back.
    int n = 1;
    // Dilations 1, 2, 4, 8 give 1 + 15 = 16 samples, the current one included.
    for (int d : shape.dilations)
        n += d;
    return n;
}

void ConvNet::prepare(int)
{
    for (Block& b : blocks)
        b.input.setup(b.inputs, b.dilation, chunk);
    // The output mix reads only current samples, so `last` needs no past.
    last.setup(shape.channels, 0, chunk);
}

void ConvNet::processBlock(const double* const* input, double* const* output, int n)
{
    const int C = shape.channels;
    for (int done = 0; done < n; done += chunk)
    {
        const int m = std::min(chunk, n - done);
        // Every history is opened before the first row is written, because each block writes into
        // the history of the one after it.
        for (Block& b : blocks)
            b.input.beginBlock(m);
        last.beginBlock(m);
        // The chunk's inputs are all copied before its outputs are written, so an output buffer
        // may be the same as an input buffer.
        for (int i = 0; i < shape.inChannels; ++i)
        {
            float* x = blocks.front().input.row(i);
            for (int t = 0; t < m; ++t)
                x[t] = static_cast<float>(input[i][done + t]);
        }
        for (size_t bi = 0; bi < blocks.size(); ++bi)
        {
            Block& b = blocks[bi];
            detail::History& dst = bi + 1 < blocks.size() ? blocks[bi + 1].input : last;
            // The taps below accumulate into these rows, so they must start at zero.
            for (int o = 0; o < C; ++o)
                std::fill(dst.row(o), dst.row(o) + m, 0.0f);
            for (int i = 0; i < b.inputs; ++i)
                for (int tap = 0; tap < 2; ++tap)
                {
                    // Tap 0 reads `dilation` samples back and tap 1 the current sample. When the
                    // dilation is shorter than the chunk, part of what tap 0 reads belongs to this
                    // same chunk, which is already complete in the row.
                    const float* x = b.input.row(i) - (tap == 0 ? b.dilation : 0);
                    const float* w = b.w.data() + static_cast<size_t>((i * 2 + tap) * C);
                    for (int o = 0; o < C; ++o)
                    {
                        float* y = dst.row(o);
                        const float wo = w[o];
                        for (int t = 0; t < m; ++t)
                            y[t] += wo * x[t];
                    }
                }
            for (int o = 0; o < C; ++o)
            {
                float* y = dst.row(o);
                const float sc = b.scale[static_cast<size_t>(o)], off = b.offset[static_cast<size_t>(o)];
                if (shape.batchnorm)
                    for (int t = 0; t < m; ++t)
                        y[t] = sc * y[t] + off;
                else
                    for (int t = 0; t < m; ++t)
                        y[t] += off;
                // The channel index goes along because PReLU can have a slope per channel.
                shape.activation.apply(y, m, o);
            }
        }
        for (int o = 0; o < shape.outChannels; ++o)
        {
            double* y = output[o] + done;
            for (int t = 0; t < m; ++t)
            {
                float v = 0.0f;
                for (int c = 0; c < C; ++c)
                    v += head[static_cast<size_t>(c * shape.outChannels + o)] * last.row(c)[t];
                y[t] = static_cast<double>(v + headBias[static_cast<size_t>(o)]);
            }
        }
        // Histories move on only after the output mix has read `last`; the samples just written
        // then become the past that tap 0 reads in the next chunk.
        for (Block& b : blocks)
            b.input.advance(m);
        last.advance(m);
    }
}

ModelInfo ConvNet::GetInfo() const
{
    ModelInfo info;
    info.architecture = "ConvNet";
    info.weightCount = shape.weightCount();
    info.receptiveField = GetReceptiveField();
    // Each convolution and mix weight is used once per sample, so the array sizes give the cost;
    // biases and the batch norm scaling are left out.
    for (const Block& b : blocks)
        info.multiplyAdds += static_cast<long long>(b.w.size());
    info.multiplyAdds += static_cast<long long>(head.size());
    info.inChannels = NumInputChannels();
    info.outChannels = NumOutputChannels();
    info.shape = std::to_string(shape.channels) + " channels, " + std::to_string(shape.dilations.size()) + " blocks, "
                 + shape.activation.name() + (shape.batchnorm ? ", batch norm" : "");
    return info;
}

namespace
{
[[maybe_unused]] const bool registered = registerArchitecture("ConvNet", &create_config);
} // namespace
} // namespace nam::convnet
