/*
 * Evaluates whole signals through small neural audio models with plain loops in double precision.
 * For WaveNet, a caller describes the shape as a list of Array, gets the weight total from count,
 * and hands the same list and weights to wavenet and to wavenetJson, so the reference and the
 * engine see one model; lstm and convnet take their shapes as plain arguments. Each evaluator
 * reads one flat weight vector through a running index, so the loop order is the weight layout and
 * cannot be rearranged. The vector must hold as many values as the loops consume. No state
 * survives a call.
 */
#pragma once

// A straightforward double-precision evaluation of the WaveNet, LSTM, ConvNet and Linear formats,
// written from the format description with whole-signal arrays and no state, as an independent
// reference for the engine's float kernels. Also builds model JSON for random small models.

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace namref
{
// Index conversion: the shapes are ints, the containers want size_t.
template <class T>
constexpr size_t u(T i)
{
    // Shapes must not be negative here: -1 would wrap to the largest size_t and index far outside
    // the row.
    return static_cast<size_t>(i);
}

// Names match exactly, case included, and an unknown name yields NaN instead of an exception.
// Slopes are fixed: the leaky forms use 0.01, so a model compared with this must use 0.01 too.
inline double activate(const std::string& name, double x)
{
    if (name == "Tanh")
        return std::tanh(x);
    if (name == "ReLU")
        return x > 0 ? x : 0;
    if (name == "LeakyReLU")
        return x > 0 ? x : 0.01 * x;
    if (name == "Sigmoid")
        return 1 / (1 + std::exp(-x));
    if (name == "Hardtanh")
        return std::min(std::max(x, -1.0), 1.0);
    if (name == "Softsign")
        return x / (1 + std::fabs(x));
    if (name == "SiLU")
        return x / (1 + std::exp(-x));
    // The gate runs from 0 at x = -3 to 1 at x = 3; x = -1 gives -1 * 2 / 6 = -0.333.
    if (name == "Hardswish")
        return x * std::min(std::max(x + 3, 0.0), 6.0) / 6;
    // Outside [-1, 1] the line goes on at slope 0.01, without a jump: x = 3 gives 1 + 2 * 0.01 =
    // 1.02.
    if (name == "LeakyHardtanh")
        return x < -1 ? -1 + (x + 1) * 0.01 : (x > 1 ? 1 + (x - 1) * 0.01 : x);
    if (name == "Fasttanh")
    {
        // A ratio of polynomials that is odd in x: the numerator carries the sign and the
        // denominator is positive. For large |x| it levels off at 0.8212 / 0.8146, about 1.008,
        // not at 1, so std::tanh cannot stand in for it at these tolerances.
        const double ax = std::fabs(x), x2 = x * x;
        return x * (2.45550750702956 + 2.45550750702956 * ax + (0.893229853513558 + 0.821226666969744 * ax) * x2)
               / (2.44506634652299 + (2.44506634652299 + x2) * std::fabs(x + 0.814642734961073 * x * ax));
    }
    return NAN;
}

// Shape of one WaveNet layer array. When arrays are chained, in must equal the C of the array
// before, and headRows() must equal its H, because wavenet passes on both the channel rows and the
// head rows.
struct Array
{
    int in = 1, C = 2, B = 2;
    // Kernel size and dilation of layer l; both lists need the same length, since loops run over d
    // and index k.
    std::vector<int> k, d; // per layer
    std::string act = "Tanh";
    bool layer1x1 = true;
    bool head1x1 = false;
    // Row count of the head 1x1; read only when head1x1 is set.
    int O = 0;
    // Output rows, kernel size and dilation of the convolution that closes the array's head.
    int H = 1, hk = 1, hd = 1;
    bool headBias = true;
    // Without a head 1x1 the activated bottleneck rows are summed directly, so the head has B
    // rows.
    int headRows() const { return head1x1 ? O : B; }
};

// Number of weights wavenet consumes, term by term in its order; a change to one needs the same
// change in the other. The start value 1 is the final scale. Example: arrays 3/3 with kernels 3, 3
// and H = 2 without bias, then 2/2 with kernel 3, in = 3 and H = 1, give 1 + (3 + 2 * 45 + 6) + (6
// + 22 + 3) = 131.
inline long long count(const std::vector<Array>& arrays)
{
    long long n = 1;
    for (const Array& a : arrays)
    {
        n += static_cast<long long>(a.C) * a.in;
        // The first lone B is the bias of the dilated convolution, the second the one mix-in
        // weight per row for a condition of size 1.
        for (size_t l = 0; l < a.d.size(); ++l)
            n += a.B * a.C * a.k[l] + a.B + a.B + (a.layer1x1 ? a.C * a.B + a.C : 0) + (a.head1x1 ? a.O * a.B + a.O : 0);
        n += a.H * a.headRows() * a.hk + (a.headBias ? a.H : 0);
    }
    return n;
}

using Signal = std::vector<std::vector<double>>; // [row][t]

// Runs the arrays one after another, finishing each layer for all of time before the next starts.
// Two signals travel along: src, the channel rows, and prevHead, the accumulated head rows. At
// least one array is needed, as the result is row 0 of the last head.
inline std::vector<double> wavenet(const std::vector<Array>& arrays, const std::vector<double>& w,
                                   const std::vector<double>& x)
{
    size_t at = 0;
    const size_t T = x.size();
    // Time before the first sample counts as zero in internal rows too. That differs from the
    // state a long silence would leave, because biases make those rows non-zero. The index is
    // signed so that t minus a delay can go below zero.
    auto past = [](const std::vector<double>& row, long long t) { return t >= 0 ? row[static_cast<size_t>(t)] : 0.0; };
    Signal src{x}, prevHead;
    for (size_t ai = 0; ai < arrays.size(); ++ai)
    {
        const Array& a = arrays[ai];
        Signal r(u(a.C), std::vector<double>(T, 0.0));
        // Input mixing without a bias: C x in weights, output row outermost.
        for (int c = 0; c < a.C; ++c)
            for (int s = 0; s < a.in; ++s)
            {
                const double wt = w[at++];
                for (size_t t = 0; t < T; ++t)
                    r[u(c)][t] += wt * src[u(s)][t];
            }
        // The first array's head starts at zero; a later one adds onto the previous array's head
        // output, so the row counts must agree.
        Signal head = ai == 0 ? Signal(u(a.headRows()), std::vector<double>(T, 0.0)) : prevHead;
        for (size_t l = 0; l < a.d.size(); ++l)
        {
            const int k = a.k[l], d = a.d[l];
            Signal z(u(a.B), std::vector<double>(T, 0.0));
            for (int o = 0; o < a.B; ++o)
                for (int i = 0; i < a.C; ++i)
                    for (int j = 0; j < k; ++j)
                    {
                        const double wt = w[at++];
                        // Weights are stored oldest tap first, and j = k - 1 is the current
                        // sample. With k = 3 and d = 2 the taps read t - 4, t - 2 and t.
                        for (size_t t = 0; t < T; ++t)
                            z[u(o)][t] += wt * past(r[u(i)], static_cast<long long>(t) - d * (k - 1 - j));
                    }
            for (int o = 0; o < a.B; ++o)
            {
                const double b = w[at++];
                for (auto& v : z[u(o)])
                    v += b;
            }
            // The condition is the model input x itself, in later arrays too, not the src rows
            // they receive.
            for (int o = 0; o < a.B; ++o)
            {
                const double m = w[at++];
                for (size_t t = 0; t < T; ++t)
                    z[u(o)][t] += m * x[t];
            }
            for (auto& row : z)
                for (auto& v : row)
                    v = activate(a.act, v);
            if (a.layer1x1)
            {
                // Residual step: the 1x1 output is added to the layer's input. With layer1x1 off,
                // r stays as it is and the next layer sees the same rows again.
                Signal next = r;
                for (int c = 0; c < a.C; ++c)
                    for (int b = 0; b < a.B; ++b)
                    {
                        const double wt = w[at++];
                        for (size_t t = 0; t < T; ++t)
                            next[u(c)][t] += wt * z[u(b)][t];
                    }
                for (int c = 0; c < a.C; ++c)
                {
                    const double b = w[at++];
                    for (auto& v : next[u(c)])
                        v += b;
                }
                r = next;
            }
            if (a.head1x1)
            {
                // The head takes the activated z, not the residual sum. These weights follow those
                // of the layer 1x1, so the two blocks must stay in this order.
                for (int o = 0; o < a.O; ++o)
                    for (int b = 0; b < a.B; ++b)
                    {
                        const double wt = w[at++];
                        for (size_t t = 0; t < T; ++t)
                            head[u(o)][t] += wt * z[u(b)][t];
                    }
                for (int o = 0; o < a.O; ++o)
                {
                    const double b = w[at++];
                    for (auto& v : head[u(o)])
                        v += b;
                }
            }
            else
                for (int b = 0; b < a.B; ++b)
                    for (size_t t = 0; t < T; ++t)
                        head[u(b)][t] += z[u(b)][t];
        }
        Signal out(u(a.H), std::vector<double>(T, 0.0));
        for (int h = 0; h < a.H; ++h)
            for (int b = 0; b < a.headRows(); ++b)
                for (int j = 0; j < a.hk; ++j)
                {
                    const double wt = w[at++];
                    // Same tap order as in the layers, with the head's own dilation: hk = 4 and hd
                    // = 2 read t - 6, t - 4, t - 2 and t.
                    for (size_t t = 0; t < T; ++t)
                        out[u(h)][t] += wt * past(head[u(b)], static_cast<long long>(t) - a.hd * (a.hk - 1 - j));
                }
        if (a.headBias)
            for (int h = 0; h < a.H; ++h)
            {
                const double b = w[at++];
                for (auto& v : out[u(h)])
                    v += b;
            }
        // The next array gets the residual rows as input, while the head output goes along
        // separately.
        src = r;
        prevHead = out;
    }
    // The output scale is the last weight; the head_scale that wavenetJson writes is not used
    // here.
    const double scale = w[at++];
    std::vector<double> y(T);
    for (size_t t = 0; t < T; ++t)
        y[t] = scale * prevHead[0][t];
    return y;
}

// The newer spelling (per-layer lists, objects) or the classic one (single values, head_size).
inline nlohmann::json wavenetJson(const std::vector<Array>& arrays, const std::vector<double>& w, bool newer)
{
    nlohmann::json layers = nlohmann::json::array();
    for (const Array& a : arrays)
    {
        nlohmann::json j;
        j["input_size"] = a.in;
        j["condition_size"] = 1;
        j["channels"] = a.C;
        j["dilations"] = a.d;
        // The newer spelling repeats array-wide settings once per layer, so these lists are as
        // long as the dilations. LeakyReLU states its slope so that it agrees with activate.
        if (newer)
        {
            j["bottleneck"] = a.B;
            j["kernel_sizes"] = a.k;
            nlohmann::json acts = nlohmann::json::array();
            for (size_t l = 0; l < a.d.size(); ++l)
                acts.push_back(a.act == "LeakyReLU" ? nlohmann::json{{"type", "LeakyReLU"}, {"negative_slope", 0.01}}
                                                    : nlohmann::json{{"type", a.act}});
            j["activation"] = acts;
            j["gating_mode"] = std::vector<std::string>(a.d.size(), "none");
            j["secondary_activation"] = std::vector<std::nullptr_t>(a.d.size(), nullptr);
            j["head"] = {{"out_channels", a.H}, {"kernel_size", a.hk}, {"bias", a.headBias}, {"head_dilation", a.hd}};
            j["layer1x1"] = {{"active", a.layer1x1}, {"groups", 1}};
            j["head1x1"] = {{"active", a.head1x1}, {"out_channels", a.head1x1 ? a.O : 1}, {"groups", 1}};
            j["groups_input"] = 1;
            j["groups_input_mixin"] = 1;
            for (const char* film : {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                                     "activation_pre_film", "activation_post_film", "layer1x1_post_film",
                                     "head1x1_post_film"})
                j[film] = {{"active", false}, {"shift", true}, {"groups", 1}};
            j["slimmable"] = nullptr;
        }
        else
        {
            // The older spelling has one kernel size and no entry for B, hk, hd or the 1x1
            // switches. It describes the same model only if all kernels are equal, B equals C, and
            // the rest keep their defaults.
            j["kernel_size"] = a.k.front();
            j["activation"] = a.act;
            j["gated"] = false;
            j["head_size"] = a.H;
            j["head_bias"] = a.headBias;
        }
        layers.push_back(j);
    }
    return {{"version", "0.7.0"},
            {"architecture", "WaveNet"},
            {"config", {{"layers", layers}, {"head", nullptr}, {"head_scale", 0.02}}},
            {"weights", w},
            {"sample_rate", 48000}};
}

// LSTM: rows i, f, g, o; weights per layer W (4H x (in + H)), b, h0, c0; then the head.
inline std::vector<double> lstm(int inputSize, int H, int layers, const std::vector<double>& w,
                                const std::vector<double>& x)
{
    // Weights and running state of one layer; h and c start from values in the weight vector, not
    // from zero.
    struct L
    {
        int in;
        std::vector<double> W, b, h, c;
    };
    size_t at = 0;
    // Copies the next n weights and moves on, so the order of the calls is the storage order.
    auto take = [&](size_t n) {
        std::vector<double> v(w.begin() + static_cast<long>(at), w.begin() + static_cast<long>(at + n));
        at += n;
        return v;
    };
    std::vector<L> ls;
    for (int l = 0; l < layers; ++l)
    {
        L layer;
        layer.in = l == 0 ? inputSize : H;
        layer.W = take(static_cast<size_t>(4 * H * (layer.in + H)));
        layer.b = take(static_cast<size_t>(4 * H));
        layer.h = take(static_cast<size_t>(H));
        layer.c = take(static_cast<size_t>(H));
        ls.push_back(layer);
    }
    const auto head = take(static_cast<size_t>(H));
    const double headBias = take(1)[0];
    auto sig = [](double v) { return 1 / (1 + std::exp(-v)); };
    std::vector<double> y;
    // One sample is fed per step, so inputSize must be 1: otherwise the row stride of the first W
    // would not match the length of xh.
    for (double sample : x)
    {
        std::vector<double> input{sample};
        for (L& layer : ls)
        {
            // Copying the old h before it is overwritten lets all rows be computed from the
            // previous step's state.
            std::vector<double> xh = input;
            xh.insert(xh.end(), layer.h.begin(), layer.h.end());
            std::vector<double> v(static_cast<size_t>(4 * H));
            for (int r = 0; r < 4 * H; ++r)
            {
                double s = layer.b[static_cast<size_t>(r)];
                for (size_t k = 0; k < xh.size(); ++k)
                    s += layer.W[static_cast<size_t>(r) * xh.size() + k] * xh[k];
                // W is stored row by row; with one input and H = 5 the stride is 6, so row 7
                // starts at weight 42.
                v[static_cast<size_t>(r)] = s;
            }
            for (int j = 0; j < H; ++j)
            {
                auto J = static_cast<size_t>(j), h = static_cast<size_t>(H);
                // With H = 5, unit 2 reads v[2], v[7], v[12] and v[17]. The cell is updated first
                // because the new h is taken from the new c.
                layer.c[J] = sig(v[h + J]) * layer.c[J] + sig(v[J]) * std::tanh(v[2 * h + J]);
                layer.h[J] = sig(v[3 * h + J]) * std::tanh(layer.c[J]);
            }
            input = layer.h;
        }
        double out = headBias;
        for (int j = 0; j < H; ++j)
            out += head[static_cast<size_t>(j)] * input[static_cast<size_t>(j)];
        y.push_back(out);
    }
    return y;
}

// Chain of two-tap dilated convolutions, each followed by batch normalisation or a bias and then
// the activation. The first block reads one row, later ones C. A weighted sum of the last rows
// plus a bias gives the output.
inline std::vector<double> convnet(int C, const std::vector<int>& dilations, bool batchnorm, const std::string& act,
                                   const std::vector<double>& w, const std::vector<double>& x)
{
    size_t at = 0;
    const size_t T = x.size();
    Signal in{x};
    for (size_t bi = 0; bi < dilations.size(); ++bi)
    {
        const int d = dilations[bi];
        Signal out(u(C), std::vector<double>(T, 0.0));
        for (int o = 0; o < C; ++o)
            for (size_t i = 0; i < in.size(); ++i)
                for (int tap = 0; tap < 2; ++tap)
                {
                    const double wt = w[at++];
                    for (size_t t = 0; t < T; ++t)
                    {
                        // Tap 0 is the delayed sample and tap 1 the current one; a source before
                        // the start adds nothing.
                        const long long src = static_cast<long long>(t) - (tap == 0 ? d : 0);
                        out[u(o)][t] += src >= 0 ? wt * in[u(i)][static_cast<size_t>(src)] : 0.0;
                    }
                }
        if (batchnorm)
        {
            const size_t n = u(C);
            // Four runs of C values and one eps replace the bias. With C = 4, mean is at +0, var
            // at +4, g at +8, b at +12 and eps at +16, and the next block starts at +17. The
            // slices are read before the index moves.
            auto slice = [&](size_t k) {
                return std::vector<double>(w.begin() + static_cast<long>(at + k * n), w.begin() + static_cast<long>(at + (k + 1) * n));
            };
            const std::vector<double> mean = slice(0), var = slice(1), g = slice(2), b = slice(3);
            const double eps = w[at + 4 * static_cast<size_t>(C)];
            at += 4 * static_cast<size_t>(C) + 1;
            // Uses the stored mean and variance, not those of the signal, so each sample is scaled
            // independently of the others.
            for (int o = 0; o < C; ++o)
                for (auto& v : out[u(o)])
                    v = (v - mean[u(o)]) / std::sqrt(var[u(o)] + eps) * g[u(o)] + b[u(o)];
        }
        else
            for (int o = 0; o < C; ++o)
            {
                const double b = w[at++];
                for (auto& v : out[u(o)])
                    v += b;
            }
        for (auto& row : out)
            for (auto& v : row)
                v = activate(act, v);
        in = out;
    }
    std::vector<double> y(T, 0.0);
    for (int c = 0; c < C; ++c)
    {
        const double wt = w[at++];
        for (size_t t = 0; t < T; ++t)
            y[t] += wt * in[u(c)][t];
    }
    const double b = w[at++];
    for (auto& v : y)
        v += b;
    return y;
}
} // namespace namref
