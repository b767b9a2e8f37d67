// The two shipped captures, checked through the model engine rather than only by the trainer that
// wrote them: each file has the container layout the processor and other players expect, carries a
// loudness that the processor's -18 dB normalisation turns into a level between 0.5 and 1.5, and the
// engine reproduces, for both submodels, the output torch computed for a held-out clip right after
// a Reset (tools/capture writes those clips with the files, so a stale pair fails here).

#include <cmath>
#include <cstdio>
#include <string>

#include "nam/NamTestSupport.h"

#include "nam/container.h"

namespace
{
struct Capture
{
    const char* file;   // in resources/
    const char* name;   // metadata "name", the channel name on the panel
    const char* clips;  // prefix of the reference outputs in tests/capture/data/
};

void PrintTo(const Capture& c, std::ostream* os) { *os << c.file << " (" << c.name << ")"; }

struct Width
{
    int channels;
    long long weights;
    double maxValue;
    double size; // SetSlimmableSize argument that selects this submodel
};

constexpr Width widths[] = {{3, 1871, 0.5, 0.25}, {8, 12146, 1.0, 1.0}};

std::string sourceDir()
{
    return TARNVEIL_SOURCE_DIR;
}

std::string dataPath(const std::string& name)
{
    return sourceDir() + "/tests/capture/data/" + name;
}

class ShippedCapture : public ::testing::TestWithParam<Capture>
{
protected:
    nlohmann::json file() const { return namtest::readJson(sourceDir() + "/resources/" + GetParam().file); }
};

TEST_P(ShippedCapture, HasTheContainerLayout)
{
    const nlohmann::json j = file();
    EXPECT_EQ(j.at("version"), "0.7.0");
    EXPECT_EQ(j.at("architecture"), "SlimmableContainer");
    EXPECT_EQ(j.at("sample_rate").get<double>(), 48000.0);
    EXPECT_TRUE(j.at("weights").empty());
    EXPECT_EQ(j.at("metadata").at("name"), GetParam().name);

    const auto& subs = j.at("config").at("submodels");
    ASSERT_EQ(subs.size(), 2u);
    const std::vector<int> kernels = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
    const std::vector<int> dilations = {1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13,
                                        1, 3, 7, 17, 41, 101, 239};
    for (size_t i = 0; i < subs.size(); ++i)
    {
        SCOPED_TRACE("submodel " + std::to_string(i));
        const Width& w = widths[i];
        EXPECT_EQ(subs[i].at("max_value").get<double>(), w.maxValue);
        const auto& m = subs[i].at("model");
        EXPECT_EQ(m.at("architecture"), "WaveNet");
        EXPECT_EQ(m.at("sample_rate").get<double>(), 48000.0);
        EXPECT_EQ(static_cast<long long>(m.at("weights").size()), w.weights);
        EXPECT_TRUE(m.at("metadata").contains("loudness"));
        const auto& layers = m.at("config").at("layers");
        ASSERT_EQ(layers.size(), 1u);
        const auto& a = layers[0];
        EXPECT_EQ(a.at("channels"), w.channels);
        EXPECT_EQ(a.at("bottleneck"), w.channels);
        EXPECT_EQ(a.at("kernel_sizes").get<std::vector<int>>(), kernels);
        EXPECT_EQ(a.at("dilations").get<std::vector<int>>(), dilations);
        ASSERT_EQ(a.at("activation").size(), kernels.size());
        for (const auto& act : a.at("activation"))
        {
            EXPECT_EQ(act.at("type"), "LeakyReLU");
            EXPECT_EQ(act.at("negative_slope").get<double>(), 0.01);
        }
        EXPECT_EQ(a.at("head").at("kernel_size"), 16);
        EXPECT_EQ(a.at("head").at("bias"), true);
        EXPECT_EQ(a.at("layer1x1").at("active"), true);
        EXPECT_EQ(a.at("head1x1").at("active"), false);
        // The config's head_scale is informative only; the engine takes the last weight.
        EXPECT_EQ(m.at("config").at("head_scale").get<double>(), m.at("weights").back().get<double>());
    }
    // The processor reads the container's loudness only: it must be the full-size model's.
    EXPECT_EQ(j.at("metadata").at("loudness").get<double>(),
              subs[1].at("model").at("metadata").at("loudness").get<double>());

    auto model = nam::get_dsp(j, nam::DspLoadOptions{false});
    const nam::ModelInfo info = model->GetInfo();
    ASSERT_EQ(info.submodels.size(), 2u);
    EXPECT_EQ(info.activeSubmodel, 1);
    for (size_t i = 0; i < info.submodels.size(); ++i)
    {
        EXPECT_EQ(info.submodels[i].weightCount, widths[i].weights);
        EXPECT_EQ(info.submodels[i].receptiveField, 6347);
    }
}

TEST_P(ShippedCapture, LoudnessNormalisationStaysNearUnity)
{
    auto model = nam::get_dsp(file(), nam::DspLoadOptions{false});
    ASSERT_TRUE(model->HasLoudness());
    const double gain = std::pow(10.0, 0.05 * (-18.0 - model->GetLoudness()));
    EXPECT_GE(gain, 0.5);
    EXPECT_LE(gain, 1.5);
}

TEST_P(ShippedCapture, EngineMatchesTrainerOnHeldOutClip)
{
    const auto input = namtest::readF64(dataPath("clip.f64"));
    ASSERT_GE(input.size(), 2048u);
    for (const Width& w : widths)
    {
        SCOPED_TRACE(std::to_string(w.channels) + " channels");
        const auto expected = namtest::readF64(dataPath(std::string(GetParam().clips) + "." +
                                                        std::to_string(w.channels) + ".f64"));
        ASSERT_EQ(expected.size(), input.size());

        auto model = nam::get_dsp(file(), nam::DspLoadOptions{false});
        auto* container = dynamic_cast<nam::container::SlimmableContainer*>(model.get());
        ASSERT_NE(container, nullptr);
        container->SetSlimmableSize(w.size);
        model->Reset(48000.0, 2048);

        const auto out = namtest::run(*model, input, 512);
        const auto err = namtest::compare(out, expected);
        std::printf("%-10s %d channels: max |engine - torch| %.3g\n", GetParam().file, w.channels, err.maxAbs);
        EXPECT_LE(err.maxAbs, 2e-5);
        // A silent or constant output would pass the error bound on a quiet clip; this one is loud.
        double energy = 0.0;
        for (double v : expected)
            energy += v * v;
        EXPECT_GT(std::sqrt(energy / static_cast<double>(expected.size())), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, ShippedCapture,
                         ::testing::Values(Capture{"high.nam", "High Gain", "high"},
                                           Capture{"modern.nam", "Modern Metal", "modern"}),
                         [](const auto& param) { return std::string(param.param.clips); });
} // namespace
