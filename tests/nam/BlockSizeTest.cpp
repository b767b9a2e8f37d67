// The output does not depend on how the stream is cut into blocks: not on the block length, not on
// whether a call is longer than the Reset size (it is then worked through in chunks), and not on
// the internal chunking of the engine.

#include "NamTestSupport.h"

namespace
{
class BlockSize : public ::testing::TestWithParam<namtest::NamedModel>
{
};

// Processes with a fresh model for every cut (the LSTM's state and the Linear's history survive
// Reset, so reusing one model would not compare like with like).
std::vector<double> cut(const nlohmann::json& json, const std::vector<double>& input, int resetSize,
                        const std::vector<int>& blocks)
{
    auto model = nam::get_dsp(json, nam::DspLoadOptions{false});
    model->Reset(48000.0, resetSize);
    std::vector<double> in(input), out(input.size(), -99.0);
    size_t done = 0;
    for (size_t b = 0; done < in.size(); ++b)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), in.size() - done));
        double* i = in.data() + done;
        double* o = out.data() + done;
        model->process(&i, &o, n);
        done += static_cast<size_t>(n);
    }
    return out;
}

TEST_P(BlockSize, OutputIndependentOfBlocking)
{
    const nlohmann::json& json = GetParam().json;
    const auto input = namtest::noise(6000, 0.5, 77);
    const auto whole = cut(json, input, 8192, {6000});
    for (const auto& [reset, blocks] : std::vector<std::pair<int, std::vector<int>>>{
             {1, {1}}, {64, {37}}, {512, {512}}, {4096, {1, 2, 3, 255, 257, 4096, 13}}, {100, {1000, 7, 333}}})
    {
        const auto out = cut(json, input, reset, blocks);
        // Every sample written (the output starts at -99), equal to float rounding.
        EXPECT_LE(namtest::compare(out, whole).maxAbs, 1e-6) << "reset " << reset << ", first block " << blocks[0];
    }
}

std::vector<namtest::NamedModel> allModels()
{
    auto models = namtest::smallModels();
    for (auto& m : namtest::conformanceModels())
        if (m.name == "A2.nam" || m.name == "wavenet.nam")
            models.push_back(m);
    return models;
}

INSTANTIATE_TEST_SUITE_P(Models, BlockSize, ::testing::ValuesIn(allModels()),
                         [](const auto& p) { return namtest::testName(p.param.name); });
} // namespace
