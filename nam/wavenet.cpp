/*
 * Validates a WaveNet configuration, unpacks its flat weight list and runs the layer arrays in
 * short chunks. create_config turns each array into a LayerArrayShape and checks how the arrays
 * join; Config::create then matches the weight count, and the constructor reads the weights in
 * file order into tables arranged for the kernels. prepare sizes the sample histories, which
 * processChunk fills, reads and finally advances. Two signals pass from array to array: the last
 * layer's output and the head output. weightCount and the constructor must agree on every term,
 * since the reads are not bounds-checked.
 */
#include "nam/wavenet.h"

#include <algorithm>
#include <sstream>

#include "nam/config_reader.h"
#include "nam/kernels.h"

namespace nam::wavenet
{
namespace
{
using detail::fail;
using json = nlohmann::json;
namespace limits = detail::limits;

// Samples computed per internal step: long enough to amortise the per-layer set-up, short enough
// that a layer's bottleneck rows stay in the first-level cache.
constexpr int chunk = 256;
// processChunk rounds its sample count up to a whole vector, so each row has room for up to one
// full vector beyond the chunk.
constexpr int paddedChunk = chunk + kernels::maxWidth;

// Keys that checkUnsupported accepts only when absent or switched off.
const char* const filmKeys[] = {"conv_pre_film",         "conv_post_film",        "input_mixin_pre_film",
                                "input_mixin_post_film", "activation_pre_film",   "activation_post_film",
                                "layer1x1_post_film",    "head1x1_post_film"};

// A per-layer value given once for all layers or as an array of one entry per layer.
template <class F>
void perLayer(const json& value, int n, const std::string& where, const char* key, F each)
{
    // An array is taken as one entry per layer, so a value shared by all layers cannot itself be
    // an array. A shared value calls each n times, and its checks then report the first layer they
    // fail on.
    if (value.is_array())
    {
        if (static_cast<int>(value.size()) != n)
            fail(where, std::string("'") + key + "' has " + std::to_string(value.size()) + " entries for "
                            + std::to_string(n) + " layers");
        for (int i = 0; i < n; ++i)
            each(i, value[static_cast<size_t>(i)]);
    }
    else
        for (int i = 0; i < n; ++i)
            each(i, value);
}

// Accepts only ungated layers. When gating_mode is present it decides alone and 'gated' is not
// consulted. For secondary_activation just the length of an array is checked, as nothing here uses
// its contents.
void checkGating(const json& array, int n, const std::string& where)
{
    if (const json* mode = detail::optionalMember(array, "gating_mode"))
    {
        perLayer(*mode, n, where, "gating_mode", [&](int i, const json& m) {
            const std::string at = where + " layer " + std::to_string(i);
            if (!m.is_string())
                fail(at, "'gating_mode' must be a string, got " + detail::describe(m));
            const std::string s = m.get<std::string>();
            if (s == "gated" || s == "blended")
                fail(at, "gating mode '" + s + "' is not supported");
            // The name comes from the file, so the message quotes at most 32 characters of it.
            if (s != "none")
                fail(at, "unknown gating mode '" + s.substr(0, 32) + "'");
        });
    }
    else if (const json* gated = detail::optionalMember(array, "gated"))
    {
        if (detail::toBool(*gated, where, "'gated'"))
            fail(where, "gated layers are not supported");
    }
    if (const json* secondary = detail::optionalMember(array, "secondary_activation"))
        if (secondary->is_array() && static_cast<int>(secondary->size()) != n)
            fail(where, "'secondary_activation' has " + std::to_string(secondary->size()) + " entries for "
                            + std::to_string(n) + " layers");
}

// Lets optional features through when their settings leave the computation unchanged, and rejects
// them otherwise, so that a model is refused rather than run with a part silently left out.
void checkUnsupported(const json& array, const std::string& where)
{
    for (const char* key : {"groups_input", "groups_input_mixin"})
        if (detail::intMemberOr(array, key, 1, 1, limits::channels, where) != 1)
            fail(where, std::string("'") + key + "' other than 1 (grouped convolution) is not supported");
    for (const char* key : filmKeys)
    {
        const json* film = detail::optionalMember(array, key);
        if (!film)
            continue;
        bool active = false;
        if (film->is_boolean())
            active = film->get<bool>();
        else if (film->is_object())
        {
            const json* a = detail::optionalMember(*film, "active");
            // An object that does not say whether it is active counts as active, so it is
            // rejected; {"active": false} passes.
            active = a ? detail::toBool(*a, where, std::string("'") + key + ".active'") : true;
        }
        else
            fail(where, std::string("'") + key + "' must be an object or a boolean, got " + detail::describe(*film));
        if (active)
            fail(where, std::string("FiLM '") + key + "' is not supported");
    }
    if (const json* slim = detail::optionalMember(array, "slimmable"))
    {
        if (!slim->is_object())
            fail(where, "'slimmable' must be an object or null, got " + detail::describe(*slim));
        const json* method = detail::optionalMember(*slim, "method");
        // A slimmable object passes if it names no method or gives an empty string for it. A
        // method that is not a string is rejected along with the named ones.
        if (method && !(method->is_string() && method->get<std::string>().empty()))
            fail(where, "slimmable layer arrays are not supported");
    }
}

// Reads one layer array into a shape. The dilations, kernelSizes and activations vectors all end
// up with one entry per layer, which weightCount, receptiveSpan and the constructor rely on when
// they index them by the same l.
LayerArrayShape parseArray(const json& array, const std::string& where)
{
    if (!array.is_object())
        fail(where, "a layer array must be an object, got " + detail::describe(array));
    LayerArrayShape s;
    s.inputSize = detail::intMember(array, "input_size", 1, limits::channels, where);
    const int conditionSize = detail::intMember(array, "condition_size", 1, limits::channels, where);
    if (conditionSize != 1)
        fail(where, "'condition_size' " + std::to_string(conditionSize)
                        + " is not supported (one input channel and no condition model)");
    s.channels = detail::intMember(array, "channels", 1, limits::channels, where);
    s.bottleneck = detail::intMemberOr(array, "bottleneck", s.channels, 1, limits::channels, where);

    const json& dilations = detail::arrayMember(array, "dilations", where);
    if (dilations.empty() || dilations.size() > static_cast<size_t>(limits::layers))
        fail(where, "'dilations' must list 1 to " + std::to_string(limits::layers) + " layers, got "
                        + std::to_string(dilations.size()));
    const int n = static_cast<int>(dilations.size());
    for (int i = 0; i < n; ++i)
        s.dilations.push_back(detail::toInt(dilations[static_cast<size_t>(i)], 1, limits::dilation, where,
                                            "dilations[" + std::to_string(i) + "]"));

    const json* ks = detail::optionalMember(array, "kernel_sizes");
    const json* k1 = detail::optionalMember(array, "kernel_size");
    // Exactly one of the two spellings has to be present: kernel_sizes lists a size per layer,
    // while kernel_size is repeated for all of them. Giving both is refused instead of choosing
    // one.
    if (ks && k1)
        fail(where, "both 'kernel_size' and 'kernel_sizes' are given");
    if (ks)
    {
        if (!ks->is_array())
            fail(where, "'kernel_sizes' must be an array, got " + detail::describe(*ks));
        if (static_cast<int>(ks->size()) != n)
            fail(where, "'kernel_sizes' has " + std::to_string(ks->size()) + " entries for " + std::to_string(n)
                            + " layers");
        for (int i = 0; i < n; ++i)
            s.kernelSizes.push_back(detail::toInt((*ks)[static_cast<size_t>(i)], 1, limits::kernelSize, where,
                                                  "kernel_sizes[" + std::to_string(i) + "]"));
    }
    else if (k1)
        s.kernelSizes.assign(static_cast<size_t>(n), detail::toInt(*k1, 1, limits::kernelSize, where, "'kernel_size'"));
    else
        fail(where, "missing key 'kernel_size' (or 'kernel_sizes')");

    s.activations.resize(static_cast<size_t>(n));
    perLayer(detail::member(array, "activation", where), n, where, "activation", [&](int i, const json& a) {
        s.activations[static_cast<size_t>(i)] = Activation::parse(a, where + " layer " + std::to_string(i));
    });
    // Checked against the bottleneck rather than the channels, because the constructor indexes
    // per-row slopes up to the bottleneck.
    for (const Activation& a : s.activations)
        a.checkChannels(s.bottleneck, where);

    checkGating(array, n, where);
    checkUnsupported(array, where);

    if (const json* l1 = detail::optionalMember(array, "layer1x1"))
    {
        const std::string at = where + " layer1x1";
        s.layer1x1 = detail::boolMember(*l1, "active", at);
        if (detail::intMember(*l1, "groups", 1, limits::channels, at) != 1)
            fail(at, "'groups' other than 1 (grouped convolution) is not supported");
    }
    // out1x1 is the only table that maps bottleneck rows back to channel rows. Without it the two
    // counts have to be equal for the layer's output to fit the next layer's input.
    if (!s.layer1x1 && s.bottleneck != s.channels)
        fail(where, "'bottleneck' must equal 'channels' when layer1x1 is inactive");
    if (const json* h1 = detail::optionalMember(array, "head1x1"))
    {
        const std::string at = where + " head1x1";
        s.head1x1 = detail::boolMember(*h1, "active", at);
        // Width and groups are validated even for an inactive head1x1, but the width is stored
        // only when it is active.
        const int out = detail::intMember(*h1, "out_channels", 1, limits::channels, at);
        if (detail::intMember(*h1, "groups", 1, limits::channels, at) != 1)
            fail(at, "'groups' other than 1 (grouped convolution) is not supported");
        if (s.head1x1)
            s.head1x1Out = out;
    }

    // The head comes either as an object with its own kernel and dilation or as the flat head_size
    // and head_bias keys. The flat form leaves headKernel and headDilation at the shape's
    // defaults.
    if (const json* head = detail::optionalMember(array, "head"))
    {
        const std::string at = where + " head";
        s.headSize = detail::intMember(*head, "out_channels", 1, limits::channels, at);
        s.headKernel = detail::intMember(*head, "kernel_size", 1, limits::kernelSize, at);
        s.headBias = detail::boolMember(*head, "bias", at);
        s.headDilation = detail::intMemberOr(*head, "head_dilation", 1, 1, limits::dilation, at);
    }
    else
    {
        s.headSize = detail::intMember(array, "head_size", 1, limits::channels, where);
        s.headBias = detail::boolMember(array, "head_bias", where);
    }
    return s;
}

class Config final : public ModelConfig
{
public:
    std::vector<LayerArrayShape> shapes;

    std::unique_ptr<DSP> create(const std::vector<float>& weights, double sampleRate) override
    {
        // The constructor takes one float after all the arrays, so the total starts at 1.
        long long expected = 1; // head_scale
        for (const auto& s : shapes)
            expected += s.weightCount();
        if (static_cast<long long>(weights.size()) != expected)
            fail("WaveNet", "weight count mismatch: expected " + std::to_string(expected) + ", found "
                                + std::to_string(weights.size()));
        return std::make_unique<WaveNet>(shapes, weights, sampleRate);
    }
};
} // namespace

// Counts the floats the constructor reads for one array. Two channels and bottleneck rows, one
// input, one layer of kernel 3 with layer1x1 but no head1x1, and a head of one output over two
// inputs, kernel 1, no bias, need 2 + (12 + 2 + 2) + (4 + 2) + 2 = 26.
long long LayerArrayShape::weightCount() const
{
    const long long C = channels, B = bottleneck, O = head1x1Out;
    long long n = C * inputSize;
    for (size_t l = 0; l < dilations.size(); ++l)
    {
        // Convolution weights, then one bias and one input-mix weight per bottleneck row.
        n += B * C * kernelSizes[l] + B + B;
        if (layer1x1)
            n += C * B + C;
        if (head1x1)
            n += O * B + O;
    }
    n += static_cast<long long>(headSize) * headInputs() * headKernel + (headBias ? headSize : 0);
    return n;
}

// Samples needed before the current one. Dilations 1, 2, 4 with kernel 3 reach back 2 + 4 + 8 =
// 14, and a head of kernel 1 adds nothing; the receptive field is one more, 15.
long long LayerArrayShape::receptiveSpan() const
{
    long long span = static_cast<long long>(headDilation) * (headKernel - 1);
    for (size_t l = 0; l < dilations.size(); ++l)
        span += static_cast<long long>(dilations[l]) * (kernelSizes[l] - 1);
    return span;
}

std::unique_ptr<ModelConfig> create_config(const json& config, double)
{
    const std::string where = "WaveNet";
    const json& layers = detail::arrayMember(config, "layers", where);
    // The returned value is not kept: the scale applied to the output is the last float of the
    // weight list, read at the end of the constructor.
    detail::numberMember(config, "head_scale", where);
    if (detail::optionalMember(config, "head"))
        fail(where, "a post-stack 'head' is not supported");
    if (detail::optionalMember(config, "condition_dsp"))
        fail(where, "'condition_dsp' (a condition model) is not supported");
    const int inChannels = detail::intMemberOr(config, "in_channels", 1, 1, limits::ioChannels, where);
    if (inChannels != 1)
        fail(where, "'in_channels' " + std::to_string(inChannels) + " is not supported (one input channel only)");
    if (layers.empty() || layers.size() > static_cast<size_t>(limits::layerArrays))
        fail(where, "'layers' must hold 1 to " + std::to_string(limits::layerArrays) + " layer arrays, got "
                        + std::to_string(layers.size()));

    auto parsed = std::make_unique<Config>();
    // Totals over all arrays, kept in 64 bits and compared with the limits after the loop, so that
    // many arrays that are each acceptable cannot add up to an oversized model.
    long long span = 0;
    long long state = 0;
    for (size_t a = 0; a < layers.size(); ++a)
    {
        const std::string at = where + " layers[" + std::to_string(a) + "]";
        LayerArrayShape s = parseArray(layers[a], at);
        if (a == 0 && s.inputSize != inChannels)
            fail(at, "'input_size' " + std::to_string(s.inputSize) + " does not match the model's "
                         + std::to_string(inChannels) + " input channel(s)");
        if (a > 0)
        {
            // The current shape is pushed at the end of the loop body, so back() is still the
            // preceding array here.
            const LayerArrayShape& prev = parsed->shapes.back();
            if (s.inputSize != prev.channels)
                fail(at, "'input_size' " + std::to_string(s.inputSize) + " does not match the previous array's "
                             + std::to_string(prev.channels) + " channels");
            // processChunk copies the previous head output row by row into this array's
            // accumulator, so the row counts must be the same.
            if (s.headInputs() != prev.headSize)
                fail(at, "the head accumulator has " + std::to_string(s.headInputs())
                             + " rows but the previous array's head gives " + std::to_string(prev.headSize));
        }
        span += s.receptiveSpan();
        for (size_t l = 0; l < s.dilations.size(); ++l)
            state += static_cast<long long>(s.channels) * s.dilations[l] * (s.kernelSizes[l] - 1);
        state += static_cast<long long>(s.headInputs()) * s.headDilation * (s.headKernel - 1);
        parsed->shapes.push_back(std::move(s));
    }
    if (parsed->shapes.back().headSize > limits::ioChannels)
        fail(where, "the last head has " + std::to_string(parsed->shapes.back().headSize)
                        + " output channels, more than " + std::to_string(limits::ioChannels));
    // This limit also bounds the sum that the constructor later casts to int for receptiveField.
    if (span + 1 > limits::receptiveField)
        fail(where, "receptive field of " + std::to_string(span + 1) + " samples exceeds "
                        + std::to_string(limits::receptiveField));
    if (state > limits::stateFloats)
        fail(where, "the model's histories would need " + std::to_string(state) + " values, more than "
                        + std::to_string(limits::stateFloats));
    return parsed;
}

// Unpacks the weights in file order. The file runs through outputs on the outside, while the
// tables keep all outputs of one input side by side, so each loop nest reads in sequence and
// writes to a transposed slot. Changing the loop order would assign weights to the wrong
// connections without any error.
WaveNet::WaveNet(const std::vector<LayerArrayShape>& shapes, const std::vector<float>& weights, double expectedRate)
    : DSP(1, shapes.back().headSize, expectedRate)
{
    // The kernel set is fixed once per model. Its width determines the padding in processChunk,
    // and the layers pick their kernels from the same set, so the two stay consistent.
    const kernels::Set& set = kernels::active();
    kernelSet = &set;
    vectorWidth = set.width;
    size_t at = 0;
    // No bounds check: Config::create has already matched the list's length to the sum of
    // weightCount plus one.
    auto next = [&]() { return weights[at++]; };
    long long span = 0;
    for (const LayerArrayShape& s : shapes)
    {
        Array a;
        a.shape = s;
        const int C = s.channels, B = s.bottleneck;
        a.rechannel.resize(static_cast<size_t>(C * s.inputSize));
        for (int c = 0; c < C; ++c)
            for (int i = 0; i < s.inputSize; ++i)
                a.rechannel[static_cast<size_t>(i * C + c)] = next();
        for (size_t l = 0; l < s.dilations.size(); ++l)
        {
            Layer L;
            L.channels = C;
            L.bottleneck = B;
            L.kernel = s.kernelSizes[l];
            L.dilation = s.dilations[l];
            L.layer1x1 = s.layer1x1;
            L.head1x1 = s.head1x1;
            L.head1x1Out = s.head1x1Out;
            L.activation = s.activations[l];
            const int k = L.kernel;
            L.conv.resize(static_cast<size_t>(B * C * k));
            for (int o = 0; o < B; ++o)
                for (int i = 0; i < C; ++i)
                    for (int j = 0; j < k; ++j)
                        L.conv[static_cast<size_t>((j * C + i) * B + o)] = next();
            L.convBias.resize(static_cast<size_t>(B));
            for (auto& b : L.convBias)
                b = next();
            L.mix.resize(static_cast<size_t>(B));
            for (auto& m : L.mix)
                m = next();
            if (L.layer1x1)
            {
                L.out1x1.resize(static_cast<size_t>(C * B));
                for (int c = 0; c < C; ++c)
                    for (int b = 0; b < B; ++b)
                        L.out1x1[static_cast<size_t>(b * C + c)] = next();
                L.out1x1Bias.resize(static_cast<size_t>(C));
                for (auto& b : L.out1x1Bias)
                    b = next();
            }
            if (L.head1x1)
            {
                const int O = L.head1x1Out;
                L.head1x1W.resize(static_cast<size_t>(O * B));
                for (int o = 0; o < O; ++o)
                    for (int b = 0; b < B; ++b)
                        L.head1x1W[static_cast<size_t>(b * O + o)] = next();
                L.head1x1Bias.resize(static_cast<size_t>(O));
                for (auto& b : L.head1x1Bias)
                    b = next();
            }
            if (L.activation.kind == Activation::Kind::LeakyReLU || L.activation.kind == Activation::Kind::PReLU)
                for (int o = 0; o < B; ++o)
                    L.leak.push_back(L.activation.slopes.empty() ? L.activation.slope
                                                                 : L.activation.slopes[static_cast<size_t>(o)]);
            L.chooseKernel(set);
            a.layers.push_back(std::move(L));
        }
        const int H = s.headSize, Bh = s.headInputs(), hk = s.headKernel;
        a.headWeights.resize(static_cast<size_t>(H * Bh * hk));
        for (int h = 0; h < H; ++h)
            for (int b = 0; b < Bh; ++b)
                for (int j = 0; j < hk; ++j)
                    a.headWeights[static_cast<size_t>((b * hk + j) * H + h)] = next();
        // Stays zero when the file has no head bias, so processChunk can fill from it without a
        // special case.
        a.headBias.assign(static_cast<size_t>(H), 0.0f);
        if (s.headBias)
            for (auto& b : a.headBias)
                b = next();
        span += s.receptiveSpan();
        weightTotal += s.weightCount();
        arrays.push_back(std::move(a));
    }
    headScale = next();
    weightTotal += 1;
    // The span counts only past samples; the current one makes up the receptive field.
    receptiveField = static_cast<int>(span + 1);
    for (Array& a : arrays) // the layers have moved into place
        for (Layer& L : a.layers)
            L.bind();
}

void WaveNet::prepare(int)
{
    // The chunk size is internal, so the buffers do not depend on the Reset block size.
    int maxRows = 1;
    for (Array& a : arrays)
    {
        for (Layer& L : a.layers)
        {
            L.bind();
            // Keeps as many past samples as the oldest tap reaches back, for example 16 for
            // dilation 8 and kernel 3, besides room for one padded chunk.
            L.input.setup(L.channels, L.dilation * (L.kernel - 1), paddedChunk);
            maxRows = std::max(maxRows, L.bottleneck);
        }
        // lastOut and headOut are read only at the samples of the current chunk, so they keep no
        // past. headAcc does, because the head convolution can be dilated.
        a.lastOut.setup(a.shape.channels, 0, paddedChunk);
        a.headAcc.setup(a.shape.headInputs(), a.shape.headDilation * (a.shape.headKernel - 1), paddedChunk);
        a.headOut.setup(a.shape.headSize, 0, paddedChunk);
    }
    cond.assign(static_cast<size_t>(paddedChunk), 0.0f);
    // One scratch buffer serves all layers, as they run one after another; it is sized for the
    // largest bottleneck.
    scratch.assign(static_cast<size_t>(maxRows) * paddedChunk, 0.0f);
}

// Splits any block length into chunks: 600 samples run as 256, 256 and 88. History carries over
// between chunks just as it does between blocks.
void WaveNet::processBlock(const double* const* input, double* const* output, int n)
{
    for (int done = 0; done < n; done += chunk)
        processChunk(input, output, std::min(chunk, n - done), done);
}

void WaveNet::processChunk(const double* const* input, double* const* output, int n, int offset)
{
    // Kernels work on whole vectors: 90 samples at width 8 are computed as 96. The surplus lies
    // after the real samples and the taps look only backwards, so it cannot affect them.
    const int padded = (n + vectorWidth - 1) / vectorWidth * vectorWidth;
    const double* x = input[0] + offset;
    for (int t = 0; t < n; ++t)
        cond[static_cast<size_t>(t)] = static_cast<float>(x[t]);
    // Clears the surplus samples, which would otherwise hold input left from an earlier chunk.
    std::fill(cond.begin() + n, cond.begin() + padded, 0.0f);

    for (size_t ai = 0; ai < arrays.size(); ++ai)
    {
        Array& a = arrays[ai];
        // Histories are opened for the padded length, since the kernels write that far, although
        // they advance by n at the end.
        for (Layer& L : a.layers)
            L.input.beginBlock(padded);
        a.lastOut.beginBlock(padded);
        a.headAcc.beginBlock(padded);
        a.headOut.beginBlock(padded);

        // Rechannel into the first layer's input (no bias).
        const int C = a.shape.channels;
        detail::History& first = a.layers.front().input;
        // The kernel adds to its destination, so the rows must be zero first.
        for (int c = 0; c < C; ++c)
            std::fill(first.row(c), first.row(c) + padded, 0.0f);
        // The first array has one input row, cond, hence the stride of 0. create_config guarantees
        // this by requiring its input_size to equal the single input channel.
        if (ai == 0)
            kernelSet->accumulate(first.row(0), first.rowStride(), C, cond.data(), 0, 1, a.rechannel.data(), 1, 1,
                                  padded);
        else
        {
            // The previous array's rows still stand at this chunk because nothing is advanced
            // until every array has run.
            const detail::History& src = arrays[ai - 1].lastOut;
            kernelSet->accumulate(first.row(0), first.rowStride(), C, src.row(0), src.rowStride(), a.shape.inputSize,
                                  a.rechannel.data(), 1, 1, padded);
        }

        // The head accumulator starts from the previous array's head output.
        for (int b = 0; b < a.headAcc.rows(); ++b)
        {
            float* dst = a.headAcc.row(b);
            if (ai == 0)
                std::fill(dst, dst + padded, 0.0f);
            else
                std::copy(arrays[ai - 1].headOut.row(b), arrays[ai - 1].headOut.row(b) + padded, dst);
        }

        for (size_t l = 0; l < a.layers.size(); ++l)
        {
            // A layer writes its output directly into the next layer's input history, which saves
            // a copy; the last layer writes to lastOut, from which the following array rechannels.
            detail::History& next = l + 1 < a.layers.size() ? a.layers[l + 1].input : a.lastOut;
            Layer& L = a.layers[l];
            L.run(cond.data(), a.headAcc.row(0), a.headAcc.rowStride(), next.row(0), next.rowStride(), padded,
                  scratch.data());
        }

        // Head convolution of the accumulated sum.
        const int H = a.shape.headSize, hk = a.shape.headKernel, hd = a.shape.headDilation;
        for (int h = 0; h < H; ++h)
        {
            // The bias is laid down first and the convolution is added on top of it.
            float* dst = a.headOut.row(h);
            std::fill(dst, dst + padded, a.headBias[static_cast<size_t>(h)]);
        }
        kernelSet->accumulate(a.headOut.row(0), a.headOut.rowStride(), H, a.headAcc.row(0), a.headAcc.rowStride(),
                              a.headAcc.rows(), a.headWeights.data(), hk, hd, padded);
    }

    // Only the last array's head reaches the output; earlier heads contribute through the
    // accumulators. Just the n real samples are copied, leaving the padding behind.
    detail::History& out = arrays.back().headOut;
    for (int h = 0; h < out.rows(); ++h)
    {
        const float* src = out.row(h);
        double* y = output[h] + offset;
        for (int t = 0; t < n; ++t)
            y[t] = static_cast<double>(headScale * src[t]);
    }

    // Runs after all arrays are done, since later arrays read earlier ones at the current
    // position. Advancing by n instead of the padded count lets the next chunk overwrite the
    // surplus: with 90 of 96 samples real, the last 6 never become history.
    for (Array& a : arrays)
    {
        for (Layer& L : a.layers)
            L.input.advance(n);
        a.lastOut.advance(n);
        a.headAcc.advance(n);
        a.headOut.advance(n);
    }
}

ModelInfo WaveNet::GetInfo() const
{
    ModelInfo info;
    info.architecture = "WaveNet";
    info.weightCount = weightTotal;
    for (const Array& a : arrays)
    {
        const LayerArrayShape& sh = a.shape;
        info.multiplyAdds += static_cast<long long>(sh.channels) * sh.inputSize
                             + static_cast<long long>(sh.headSize) * sh.headInputs() * sh.headKernel;
        for (const Layer& L : a.layers)
            info.multiplyAdds += static_cast<long long>(L.bottleneck) * (L.channels * L.kernel + 1)
                                 + (L.layer1x1 ? L.channels * L.bottleneck : 0)
                                 + (L.head1x1 ? L.head1x1Out * L.bottleneck : 0);
    }
    info.receptiveField = receptiveField;
    info.inChannels = NumInputChannels();
    info.outChannels = NumOutputChannels();
    std::ostringstream s;
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const LayerArrayShape& a = arrays[i].shape;
        if (i)
            s << "; ";
        s << a.channels << " channels";
        if (a.bottleneck != a.channels)
            s << " (bottleneck " << a.bottleneck << ")";
        // Names the first layer's activation only, even where the layers of an array differ.
        s << ", " << a.dilations.size() << " layers, " << a.activations.front().name() << ", head " << a.headSize;
        if (a.headKernel > 1)
            s << " (kernel " << a.headKernel << ")";
    }
    info.shape = s.str();
    return info;
}

namespace
{
[[maybe_unused]] const bool registered = registerArchitecture("WaveNet", &create_config);
} // namespace
} // namespace nam::wavenet
