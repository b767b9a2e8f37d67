// The model object's interface as the processor and the command-line tool use it: metadata,
// expected rate, prewarm lengths and the prewarm-on-reset option, what Reset clears, the container's
// size selection, the registry and the info record.

#include "NamTestSupport.h"

#include <stdexcept>

#include "nam/container.h"
#include "nam/registry.h"

namespace
{
// The tests take their models from namtest::smallModels as JSON or from the conformance files
// through this helper, which leaves prewarm on reset off unless asked otherwise. Some compare
// getters and info records with fixed values. Others run two models, or one model twice, on the
// same signal and compare the samples, which shows what Reset and prewarm do to the state. Each
// test loads its own models, so none depends on what another left behind.
std::unique_ptr<nam::DSP> conformance(const char* file, nam::DspLoadOptions options = {false})
{
    return nam::get_dsp(namtest::readJson(namtest::conformanceDir() + "/" + file), options);
}

// This is a macro because GTEST_SKIP returns from the enclosing function, and that has to be the
// test body itself.
#define REQUIRE_CONFORMANCE()                                                                                       \
    if (!namtest::haveConformance())                                                                                \
    GTEST_SKIP() << "conformance data not found at '" << namtest::conformanceDir() << "'"

// Where hasLoudness is false, loudness is unused and GetLoudness must throw. hasLevels is compared
// with HasOutputLevel only.
struct Facts
{
    const char* file;
    bool hasLoudness;
    double loudness;
    bool hasLevels;
    double inputLevel, outputLevel;
    double rate;
    int prewarm;
};

TEST(ModelFacts, MetadataRateAndPrewarmLengthOfTheConformanceModels)
{
    REQUIRE_CONFORMANCE();
    // The missing levels are entered as 0, which is also what the level getters are expected to
    // return, apart from the input level of A2.nam handled below. The rate of -1 belongs to the
    // model that reports no real one.
    const Facts facts[] = {
        {"wavenet.nam", true, -20.020729064941406, true, 18.299999237060547, 12.300000190734863, 48000, 23},
        {"lstm.nam", true, -37.840686798095703, true, 18.299999237060547, 12.300000190734863, 48000, 24000},
        {"slimmable_container.nam", false, 0, false, 0, 0, 48000, 4093},
        {"A2.nam", true, -26.383899688720703, false, 0, 0, 48000, 6347},
        {"wavenet_a1_standard.nam", false, 0, false, 0, 0, -1, 4093},
    };
    for (const Facts& f : facts)
    {
        SCOPED_TRACE(f.file);
        auto m = conformance(f.file);
        EXPECT_EQ(m->HasLoudness(), f.hasLoudness);
        if (f.hasLoudness)
            EXPECT_DOUBLE_EQ(m->GetLoudness(), f.loudness);
        else
            EXPECT_THROW(m->GetLoudness(), std::runtime_error);
        EXPECT_EQ(m->HasOutputLevel(), f.hasLevels);
        // A2.nam reports an input level although it has no output level, so its 0 in the table is
        // replaced by the expected value here.
        EXPECT_DOUBLE_EQ(m->GetInputLevel(), f.inputLevel == 0 && std::string(f.file) == "A2.nam" ? 14.760000228881836 : f.inputLevel);
        EXPECT_DOUBLE_EQ(m->GetOutputLevel(), f.outputLevel);
        EXPECT_EQ(m->GetExpectedSampleRate(), f.rate);
        EXPECT_EQ(m->GetPrewarmSamples(), f.prewarm);
        EXPECT_EQ(m->NumInputChannels(), 1);
        EXPECT_EQ(m->NumOutputChannels(), 1);
    }
}

TEST(ModelFacts, InfoDescribesTheContainer)
{
    REQUIRE_CONFORMANCE();
    // The model is a temporary that is gone after this statement, so the info is kept as an object
    // of its own.
    const nam::ModelInfo info = conformance("A2.nam")->GetInfo();
    EXPECT_EQ(info.architecture, "SlimmableContainer");
    ASSERT_EQ(info.submodels.size(), 2u);
    // The last of the two submodels is active when no size has been set. With a maximum of 0.5 for
    // the first, a size of 0.25 would select index 0.
    EXPECT_EQ(info.activeSubmodel, 1);
    EXPECT_EQ(info.submodels[0].weightCount, 1871);
    EXPECT_EQ(info.submodels[1].weightCount, 12146);
    EXPECT_EQ(info.submodels[1].multiplyAdds, 11776);
    EXPECT_DOUBLE_EQ(info.submodels[0].maxValue, 0.5);
    EXPECT_EQ(info.receptiveField, 6347);
    EXPECT_EQ(conformance("wavenet.nam")->GetInfo().weightCount, 131);
}

// Output of the first `n` samples of a pluck after Reset.
std::vector<double> afterReset(nam::DSP& m, size_t n = 256)
{
    m.Reset(48000.0, 128);
    // The fixed seed gives each model passed in the same signal, so a difference in output can
    // only come from the model.
    return namtest::run(m, namtest::noise(n, 0.3, 99), 128);
}

TEST(Prewarm, OffMeansResetNeverPrewarms)
{
    for (const auto& small : namtest::smallModels())
    {
        if (small.name == "LSTM" || small.name == "Linear" || small.name == "Container" || small.name == "Sequential")
            continue; // LSTM state and Linear history survive Reset by design (below)
        SCOPED_TRACE(small.name);
        auto off = nam::get_dsp(small.json, nam::DspLoadOptions{false});
        auto fresh = nam::get_dsp(small.json, nam::DspLoadOptions{false});
        EXPECT_FALSE(off->GetPrewarmOnReset());
        namtest::run(*off, namtest::noise(5000, 0.5, 1), 512); // leave some history behind
        // Reset clears it and does not prewarm: the same output as a model that never ran.
        EXPECT_EQ(namtest::compare(afterReset(*off), afterReset(*fresh)).maxAbs, 0.0);
    }
}

TEST(Prewarm, DefaultPrewarmsOnResetToTheSettledState)
{
    // The two models reach the settled state by different routes, one through the load default and
    // one through an explicit prewarm call, and must then agree exactly.
    const nlohmann::json wavenet = namtest::smallModels()[0].json;
    auto on = nam::get_dsp(wavenet);
    auto off = nam::get_dsp(wavenet, nam::DspLoadOptions{false});
    EXPECT_TRUE(on->GetPrewarmOnReset());
    on->Reset(48000.0, 64);
    off->Reset(48000.0, 64);
    // Prewarm has to follow Reset, because Reset would clear the history it builds up.
    off->prewarm();
    const std::vector<double> silence(300, 0.0);
    const auto a = namtest::run(*on, silence, 64);
    const auto b = namtest::run(*off, silence, 64);
    EXPECT_EQ(namtest::compare(a, b).maxAbs, 0.0);
    // Settled: silence in, a constant out.
    for (double v : a)
        EXPECT_DOUBLE_EQ(v, a.front());
    // And the settled output is not what an unprewarmed model gives at first.
    auto cold = nam::get_dsp(wavenet, nam::DspLoadOptions{false});
    // Guards against a test that passes for nothing: if a cold model gave the same output on
    // silence, the equality above would prove no prewarming.
    cold->Reset(48000.0, 64);
    EXPECT_GT(namtest::compare(namtest::run(*cold, silence, 64), a).maxAbs, 1e-6);
}

TEST(Prewarm, OptionTrueAndExplicitFlagAgree)
{
    auto m = nam::get_dsp(namtest::smallModels()[0].json, nam::DspLoadOptions{true});
    EXPECT_TRUE(m->GetPrewarmOnReset());
    // The setter overrides the option given at load time.
    m->SetPrewarmOnReset(false);
    EXPECT_FALSE(m->GetPrewarmOnReset());
}

TEST(ResetState, LstmStateCarriesOverReset)
{
    REQUIRE_CONFORMANCE();
    // The helper loads with prewarm off, so the second Reset does not run the model, and the
    // difference between the passes comes from state left by the first.
    auto m = conformance("lstm.nam");
    const auto input = namtest::readF64(namtest::conformanceDir() + "/input.f64");
    m->Reset(48000.0, 2048);
    const auto first = namtest::run(*m, input, 512);
    m->Reset(48000.0, 2048);
    const auto second = namtest::run(*m, input, 512);
    EXPECT_GT(namtest::compare(first, second).maxAbs, 1e-4);
}

TEST(Container, SizeSelectsTheFirstSubmodelAboveTheValue)
{
    REQUIRE_CONFORMANCE();
    auto m = conformance("slimmable_container.nam"); // max values 0.33, 0.66, 1.0
    auto& c = dynamic_cast<nam::container::SlimmableContainer&>(*m);
    EXPECT_EQ(c.ActiveSubmodel(), 2);
    // A maximum must be strictly greater than the value: 0.32 picks index 0, but 0.33 is not below
    // 0.33 and moves on to index 1. Values at or above the last maximum, such as 1.0 and 5.0, stay
    // on the last submodel, and negative ones give the first.
    const std::pair<double, int> picks[] = {{0.0, 0}, {0.32, 0}, {0.33, 1}, {0.5, 1}, {0.66, 2}, {1.0, 2}, {5.0, 2}, {-1.0, 0}};
    for (const auto& [value, index] : picks)
    {
        c.SetSlimmableSize(value);
        EXPECT_EQ(c.ActiveSubmodel(), index) << "size " << value;
    }
    // The prewarm length is the active submodel's.
    c.SetSlimmableSize(0.5);
    // Size 0.5 selects index 1 and size 0.1 index 0, so one container reports 23 and then 24000
    // samples. A length read before a size change is out of date after it.
    EXPECT_EQ(m->GetPrewarmSamples(), 23);
    c.SetSlimmableSize(0.1);
    EXPECT_EQ(m->GetPrewarmSamples(), 24000);
}

TEST(Container, LoudnessIsTheContainersOwn)
{
    REQUIRE_CONFORMANCE();
    auto m = conformance("slimmable_container.nam");
    auto& c = dynamic_cast<nam::container::SlimmableContainer&>(*m);
    // A container without its own loudness does not borrow one from a submodel, even when the
    // submodel has it.
    EXPECT_FALSE(m->HasLoudness());
    EXPECT_TRUE(c.Submodel(0).HasLoudness());
    auto a2 = conformance("A2.nam");
    EXPECT_DOUBLE_EQ(a2->GetLoudness(), -26.383899688720703);
    EXPECT_DOUBLE_EQ(dynamic_cast<nam::container::SlimmableContainer&>(*a2).Submodel(0).GetLoudness(), -24.038164138793945);
}

TEST(Container, PrewarmFlagReachesEverySubmodel)
{
    // Loaded with the default options, which turn prewarm on reset on, so the false values below
    // must come from the call. The reference cast throws if entry 5 of the small models is not a
    // container.
    auto m = nam::get_dsp(namtest::smallModels()[5].json);
    auto& c = dynamic_cast<nam::container::SlimmableContainer&>(*m);
    m->SetPrewarmOnReset(false);
    for (int i = 0; i < c.NumSubmodels(); ++i)
        EXPECT_FALSE(c.Submodel(i).GetPrewarmOnReset());
}

TEST(Registry, SixArchitecturesRegisterThemselves)
{
    // The vectors must match in order as well as content. Plain character order puts "LSTM" before
    // "Linear", because capitals sort before small letters.
    const std::vector<std::string> expected{"ConvNet", "LSTM", "Linear", "Sequential", "SlimmableContainer", "WaveNet"};
    EXPECT_EQ(nam::registeredArchitectures(), expected);
    for (nam::ConfigFactory f : nam::builtInArchitectures)
        EXPECT_NE(f, nullptr);
    EXPECT_EQ(nam::findArchitecture("WaveNet"), &nam::wavenet::create_config);
    // The lookup is case-sensitive, and an unknown name gives a null pointer.
    EXPECT_EQ(nam::findArchitecture("wavenet"), nullptr);
}

TEST(Process, WorksBeforeAnyResetAndIgnoresEmptyCalls)
{
    auto m = nam::get_dsp(namtest::smallModels()[0].json, nam::DspLoadOptions{false});
    // The output starts at -99, a marker that shows which samples process has written: none after
    // the empty call, all after the long one.
    std::vector<double> in = namtest::noise(5000, 0.5, 3), out(in.size(), -99.0);
    double* i = in.data();
    double* o = out.data();
    m->process(&i, &o, 0);
    EXPECT_EQ(out[0], -99.0);
    m->process(&i, &o, 5000); // above the default size of 4096: chunked
    for (double v : out)
        ASSERT_NE(v, -99.0);
}

TEST(Version, NewerPatchLoadsWithAWarning)
{
    nlohmann::json m = namtest::smallModels()[0].json;
    m["version"] = "0.7.3";
    // Capture must start before the load. GetCapturedStderr also ends it, so nothing is asserted
    // about messages from the 0.5.0 load, only that it does not throw.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(nam::get_dsp(m));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("0.7.3"), std::string::npos);
    m["version"] = "0.5.0";
    EXPECT_NO_THROW(nam::get_dsp(m));
}
} // namespace

namespace
{
struct FieldCase
{
    const char* model;
    int field;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.model << ", " << c.field << " samples"; }

class ReceptiveField : public ::testing::TestWithParam<FieldCase>
{
};

std::unique_ptr<nam::DSP> small(const char* name)
{
    for (auto m : namtest::smallModels())
        if (m.name == name)
        {
            // The small ConvNet's rectifiers are closed for every input, so that it plays a
            // constant; with tanh its past shows.
            if (m.name == "ConvNet")
                m.json["config"]["activation"] = "Tanh";
            return nam::get_dsp(m.json, nam::DspLoadOptions{false});
        }
    return nullptr;
}

// Two copies that heard different pasts, then the same `fed` samples and a continuation: what
// they play of the continuation.
std::pair<std::vector<double>, std::vector<double>> afterDifferentPasts(const char* name, int fed, unsigned seed = 5)
{
    auto a = small(name), b = small(name);
    a->Reset(48000.0, 64);
    b->Reset(48000.0, 64);
    namtest::run(*a, namtest::noise(3000, 0.5, 3), 64);
    namtest::run(*b, namtest::noise(3000, 0.9, 4), 64);
    const auto stream = namtest::noise((size_t) fed, 0.4, seed), continuation = namtest::noise(300, 0.4, seed + 100);
    namtest::run(*a, stream, 64);
    namtest::run(*b, stream, 64);
    return {namtest::run(*a, continuation, 64), namtest::run(*b, continuation, 64)};
}

double largestDifference(const std::pair<std::vector<double>, std::vector<double>>& outputs)
{
    double d = 0.0;
    for (size_t i = 0; i < outputs.first.size(); ++i)
        d = std::max(d, std::abs(outputs.first[i] - outputs.second[i]));
    return d;
}

// Fed its receptive field of a stream, a model plays on as if it had heard the whole stream,
// whatever it heard before; two samples fewer, and the past still shows (in the first sample of
// the continuation only, through the oldest tap of every layer, which a rectifier can close for
// one stream: hence a few streams).
TEST_P(ReceptiveField, IsTheHistoryThatFixesTheState)
{
    const auto c = GetParam();
    auto m = small(c.model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetReceptiveField(), c.field);
    EXPECT_EQ(m->GetInfo().receptiveField, c.field);
    if (c.field == 0)
        return;
    EXPECT_LE(largestDifference(afterDifferentPasts(c.model, c.field)), 1e-12);
    double shortOfIt = 0.0;
    for (unsigned seed = 5; seed < 10; ++seed)
        shortOfIt = std::max(shortOfIt, largestDifference(afterDifferentPasts(c.model, c.field - 2, seed)));
    EXPECT_GT(shortOfIt, 1e-9);
}

// Kernel 3 over dilations 1, 2, 4; kernels 4 and 2 over 1 and 5 with a head of kernel 3; kernel 2
// over 1, 2, 4; 12 taps; the container's active (last) submodel; a chain of 12 and 11. The LSTM's
// state carries on from its whole past: no finite field.
INSTANTIATE_TEST_SUITE_P(SmallModels, ReceptiveField,
                         ::testing::Values(FieldCase{"WaveNet", 15}, FieldCase{"WaveNetGeneral", 11},
                                           FieldCase{"ConvNet", 8}, FieldCase{"Linear", 12},
                                           FieldCase{"Container", 15}, FieldCase{"Sequential", 22},
                                           FieldCase{"LSTM", 0}),
                         [](const ::testing::TestParamInfo<FieldCase>& p) { return std::string(p.param.model); });
} // namespace
