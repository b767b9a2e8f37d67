// Random small models of every architecture against the double-precision reference of
// NamReference.h. Between them the WaveNet cases reach every specialised kernel width, the general
// kernel (bottleneck != channels, head 1x1, layer 1x1 off, widths without a specialisation), both
// spellings of the format, several layer arrays, head convolutions with dilation and every
// activation the kernels treat specially.

#include "NamReference.h"
#include "NamTestSupport.h"

namespace
{
// One parameter of the WaveNet comparison. The name need not be unique, since the index is
// appended when the tests are named.
struct WaveNetCase
{
    const char* name;
    std::vector<namref::Array> arrays;
    bool newer;
};

// The layer arrays in short: channels/bottleneck, kernel sizes, activation.
void PrintTo(const WaveNetCase& c, std::ostream* os)
{
    // Empty before the first array, so the separator appears only between arrays.
    const char* between = "";
    for (const auto& a : c.arrays)
    {
        *os << between << a.C << "/" << a.B << " k";
        for (size_t l = 0; l < a.k.size(); ++l)
            *os << (l == 0 ? "" : ",") << a.k[l];
        *os << " " << a.act;
        between = " + ";
    }
    *os << (c.newer ? ", newer format" : ", older format");
}

// Fills in the fields the cases vary most. The 1x1 switches and O keep their defaults and are set
// afterwards where a case needs them.
namref::Array array(int in, int C, int B, std::vector<int> k, std::vector<int> d, const char* act, int H,
                    int hk = 1, int hd = 1, bool headBias = true)
{
    namref::Array a;
    a.in = in;
    a.C = C;
    a.B = B;
    a.k = std::move(k);
    a.d = std::move(d);
    a.act = act;
    a.H = H;
    a.hk = hk;
    a.hd = hd;
    a.headBias = headBias;
    return a;
}

std::vector<WaveNetCase> wavenetCases()
{
    std::vector<WaveNetCase> cases;
    // Fits the older spelling: one kernel size per array and B equal to C. The chain matches as
    // well: C = 3 feeds in = 3, and H = 2 equals the second array's two head rows.
    cases.push_back({"ClassicTwoArraysTanh", {array(1, 3, 3, {3, 3}, {1, 2}, "Tanh", 2, 1, 1, false),
                                              array(3, 2, 2, {3}, {8}, "Tanh", 1)}, false});
    // Three kernel sizes in one array make each width run with short and long kernels, and the
    // head convolution spans 16 samples.
    for (int c : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16})
        cases.push_back({"Width", {array(1, c, c, {2, 6, 3}, {1, 3, 7}, "LeakyReLU", 1, 16)}, true});
    cases.push_back({"WidthWithoutKernel9", {array(1, 9, 9, {3, 2}, {1, 5}, "ReLU", 1, 4, 2)}, true});
    cases.push_back({"Bottleneck", {array(1, 6, 4, {3, 5}, {2, 3}, "Tanh", 1, 3)}, true});
    {
        // The head now has 3 rows instead of 4, so the closing convolution reads O rows, not B.
        auto a = array(1, 4, 4, {3, 3}, {1, 4}, "Tanh", 1, 2);
        a.head1x1 = true;
        a.O = 3;
        cases.push_back({"Head1x1", {a}, true});
    }
    {
        // Without the residual step both layers read the same rechannelled input, and only the
        // head collects their outputs.
        auto a = array(1, 5, 5, {4, 2}, {3, 1}, "ReLU", 1, 1);
        a.layer1x1 = false;
        cases.push_back({"Layer1x1Off", {a}, true});
    }
    // Each link has to fit: C of 4 and 3 match the next in, and H of 3 and 2 match the next B.
    // Differing head kernels and dilations make a mix-up between arrays visible.
    cases.push_back({"ThreeArraysNewer", {array(1, 4, 4, {3}, {1}, "LeakyReLU", 3, 2),
                                          array(4, 3, 3, {2, 2}, {2, 4}, "Tanh", 2, 3, 2),
                                          array(3, 2, 2, {5}, {1}, "ReLU", 1, 1)}, true});
    // The pointer kept as the name stays valid because string literals live for the whole program.
    for (const char* act : {"Sigmoid", "Hardtanh", "Softsign", "SiLU", "Hardswish", "LeakyHardtanh", "Fasttanh"})
        cases.push_back({act, {array(1, 3, 3, {3, 2}, {1, 2}, act, 1, 2)}, true});
    cases.push_back({"GeneralKernelActivation", {array(1, 6, 3, {3}, {2}, "Softsign", 1)}, true});
    return cases;
}

class WaveNetReference : public ::testing::TestWithParam<WaveNetCase>
{
};

// Loads a random model into the engine and compares it with namref::wavenet on the same weights
// and input. The comparison starts at the first sample, so the start-up from zeroed history is
// checked too.
TEST_P(WaveNetReference, MatchesDoublePrecisionEvaluation)
{
    const WaveNetCase& c = GetParam();
    const auto weights = namtest::randomWeights(static_cast<size_t>(namref::count(c.arrays)), 0.4, 7);
    auto model = nam::get_dsp(namref::wavenetJson(c.arrays, weights, c.newer), nam::DspLoadOptions{false});
    model->Reset(48000.0, 512);
    // Loud enough to reach the saturating regions of every activation.
    const auto input = namtest::noise(3000, 2.0, 3);
    const auto expected = namref::wavenet(c.arrays, weights, input);
    // Blocks of 200 stay within the Reset size of 512 and make 15 calls for 3000 samples, so
    // history has to carry over between calls.
    const auto out = namtest::run(*model, input, 200);
    // The tolerance follows the loudest expected sample: a peak of 0.3 allows 3e-6. The floor
    // keeps the bound above zero when a model is nearly silent.
    double scale = 1e-3;
    for (double v : expected)
        scale = std::max(scale, std::fabs(v));
    const auto err = namtest::compare(out, expected);
    // Float arithmetic lands near 1e-7 of the output scale; a wrong tap, weight order or missing
    // term shows up at the scale itself.
    EXPECT_LE(err.maxAbs, 1e-5 * scale) << "output scale " << scale;
}

INSTANTIATE_TEST_SUITE_P(Shapes, WaveNetReference, ::testing::ValuesIn(wavenetCases()),
                         [](const ::testing::TestParamInfo<WaveNetCase>& p) {
                             // The index keeps names apart, as all the width cases share one;
                             // GoogleTest requires unique names.
                             return std::string(p.param.name) + "_" + std::to_string(p.index);
                         });

nlohmann::json model(const char* architecture, nlohmann::json config, const std::vector<double>& weights)
{
    return {{"version", "0.5.4"}, {"architecture", architecture}, {"config", config}, {"weights", weights},
            {"sample_rate", 48000}};
}

TEST(LSTMReference, TwoLayersMatchDoublePrecision)
{
    const int H = 5, layers = 2;
    // Per layer 4H x (in + H) matrix entries, then 6H for the biases and both initial states; the
    // head adds H + 1. For H = 5 that is 120 + 30 + 200 + 30 + 6 = 386.
    const size_t n = static_cast<size_t>(4 * H * (1 + H) + 6 * H + 4 * H * (2 * H) + 6 * H + H + 1);
    const auto weights = namtest::randomWeights(n, 0.5, 11);
    auto m = nam::get_dsp(model("LSTM", {{"input_size", 1}, {"hidden_size", H}, {"num_layers", layers}}, weights),
                          nam::DspLoadOptions{false});
    m->Reset(48000.0, 256);
    const auto input = namtest::noise(2000, 1.0, 5);
    const auto err = namtest::compare(namtest::run(*m, input, 100), namref::lstm(1, H, layers, weights, input));
    EXPECT_LE(err.maxAbs, 2e-6);
}

TEST(ConvNetReference, WithAndWithoutBatchNormMatchDoublePrecision)
{
    for (bool bn : {false, true})
    {
        const int C = 4;
        const std::vector<int> dil{1, 2, 8};
        size_t n = 0;
        // Batch normalisation stores 4C + 1 values where a plain block stores C biases. With C = 4
        // the totals are 89 weights without it and 128 with it.
        for (size_t b = 0; b < dil.size(); ++b)
            n += static_cast<size_t>(C * (b == 0 ? 1 : C) * 2 + (bn ? 4 * C + 1 : C));
        n += static_cast<size_t>(C + 1);
        auto weights = namtest::randomWeights(n, 0.5, 13);
        if (bn) // running variances and eps must be positive
            for (size_t b = 0, at = 0; b < dil.size(); ++b)
            {
                // Steps over the convolution weights to the block's statistics. In the first block
                // that is index 8, so the variances are 12 to 15, eps is 24 and the next block
                // starts at 25.
                at += static_cast<size_t>(C * (b == 0 ? 1 : C) * 2);
                // Weights lie in [-0.5, 0.5), so the variances end up between 0.5 and 1, and the
                // division cannot blow up the rounding error.
                for (int c = 0; c < C; ++c)
                    weights[at + static_cast<size_t>(C + c)] = 0.5 + std::fabs(weights[at + static_cast<size_t>(C + c)]);
                weights[at + 4 * static_cast<size_t>(C)] = 1e-5;
                at += 4 * static_cast<size_t>(C) + 1;
            }
        auto m = nam::get_dsp(model("ConvNet",
                                    {{"channels", C}, {"dilations", dil}, {"batchnorm", bn}, {"activation", "Tanh"}},
                                    weights),
                              nam::DspLoadOptions{false});
        m->Reset(48000.0, 256);
        const auto input = namtest::noise(1500, 1.0, 9);
        const auto err = namtest::compare(namtest::run(*m, input, 300), namref::convnet(C, dil, bn, "Tanh", weights, input));
        EXPECT_LE(err.maxAbs, 5e-6) << "batchnorm " << bn;
        // Each two-tap block looks back by its dilation: 1 + 2 + 8 samples of history and the
        // current one make 12.
        EXPECT_EQ(m->GetPrewarmSamples(), 12);
    }
}

TEST(LinearReference, FilterWithBiasMatchesDirectSum)
{
    const auto weights = namtest::randomWeights(33, 0.5, 17); // 32 taps + bias
    auto m = nam::get_dsp(model("Linear", {{"receptive_field", 32}, {"bias", true}}, weights), nam::DspLoadOptions{false});
    m->Reset(48000.0, 64);
    const auto input = namtest::noise(1000, 1.0, 19);
    std::vector<double> expected(input.size());
    for (size_t t = 0; t < input.size(); ++t)
    {
        // The bias is stored after the taps, at index 32.
        double y = weights[32];
        // Here weight 0 belongs to the newest sample, the reverse of the convolution layers. The
        // second condition stops at the start of the signal: t = 2 uses only weights 0 to 2.
        for (size_t j = 0; j < 32 && j <= t; ++j)
            y += weights[j] * input[t - j];
        expected[t] = y;
    }
    EXPECT_LE(namtest::compare(namtest::run(*m, input, 100), expected).maxAbs, 2e-6);
}

TEST(SequentialReference, RunsItsModelsInSeries)
{
    // Eight taps and no bias, matching the linear model's config below.
    const auto fir = namtest::randomWeights(8, 0.5, 23);
    std::vector<namref::Array> arrays{array(1, 3, 3, {3, 2}, {1, 2}, "Tanh", 1, 2)};
    const auto wn = namtest::randomWeights(static_cast<size_t>(namref::count(arrays)), 0.4, 29);
    const nlohmann::json linear = model("Linear", {{"receptive_field", 8}, {"bias", false}}, fir);
    const nlohmann::json seq = {{"version", "0.5.4"},
                                {"architecture", "Sequential"},
                                {"config", {{"models", {linear, namref::wavenetJson(arrays, wn, true)}}}},
                                {"weights", nlohmann::json::array()},
                                {"metadata", {{"loudness", -12.5}}}};
    auto m = nam::get_dsp(seq, nam::DspLoadOptions{false});
    m->Reset(48000.0, 128);
    const auto input = namtest::noise(1000, 1.0, 31);
    // Starts at zero and accumulates the filter output, the signal the second model should
    // receive.
    std::vector<double> filtered(input.size());
    for (size_t t = 0; t < input.size(); ++t)
        for (size_t j = 0; j < 8 && j <= t; ++j)
            filtered[t] += fir[j] * input[t - j];
    // The filtered signal is passed as x, so it also feeds the WaveNet's mix-in; the raw input
    // must not reach the second stage.
    const auto expected = namref::wavenet(arrays, wn, filtered);
    // 77 divides neither the Reset size of 128 nor the 1000 samples, so blocks end at uneven
    // places and the last one is shorter.
    EXPECT_LE(namtest::compare(namtest::run(*m, input, 77), expected).maxAbs, 1e-5);
    // The loudness is given only in the outer metadata; neither inner model has one.
    EXPECT_DOUBLE_EQ(m->GetLoudness(), -12.5);
    EXPECT_EQ(m->GetInfo().submodels.size(), 2u);
}
} // namespace
