// After Reset, process() allocates nothing, whatever the block length (1 to 4096, and calls longer
// than the Reset size), for every architecture, the conformance models and the container after a
// size switch.

#include "NamTestSupport.h"
#include "support/AllocationCounter.h"

#include "nam/container.h"

namespace
{
class Realtime : public ::testing::TestWithParam<namtest::NamedModel>
{
};

std::vector<int> blockLengths()
{
    std::vector<int> n;
    for (int i = 1; i <= 64; ++i)
        n.push_back(i);
    for (int i = 65; i <= 4096; i += 97)
        n.push_back(i);
    for (int i : {127, 128, 255, 256, 257, 511, 512, 1023, 1024, 2047, 2048, 4095, 4096})
        n.push_back(i);
    return n;
}

TEST_P(Realtime, ProcessAllocatesNothingAfterReset)
{
    auto model = nam::get_dsp(GetParam().json, nam::DspLoadOptions{false});
    model->Reset(48000.0, 4096);
    std::vector<double> in = namtest::noise(4096 * 3, 0.5, 5), out(in.size());
    double* i = in.data();
    double* o = out.data();

    const std::vector<int> lengths = blockLengths();
    testsupport::AllocationScope scope;
    for (int n : lengths)
        model->process(&i, &o, n);
    model->process(&i, &o, 4096 * 3); // longer than the Reset size: chunked
    EXPECT_EQ(scope.allocations(), 0);

    // A smaller Reset size, and every call above it.
    model->Reset(48000.0, 100);
    testsupport::AllocationScope again;
    for (int n : {1, 99, 100, 101, 4096, 12288}) // an initializer list: no allocation
        model->process(&i, &o, n);
    EXPECT_EQ(again.allocations(), 0);
}

std::vector<namtest::NamedModel> allModels()
{
    auto models = namtest::smallModels();
    for (auto& m : namtest::conformanceModels())
        models.push_back(m);
    return models;
}

INSTANTIATE_TEST_SUITE_P(Models, Realtime, ::testing::ValuesIn(allModels()),
                         [](const auto& p) { return namtest::testName(p.param.name); });

TEST(RealtimeContainer, SelectedSubmodelAllocatesNothing)
{
    const auto models = namtest::smallModels();
    auto model = nam::get_dsp(models[5].json, nam::DspLoadOptions{false});
    auto& container = dynamic_cast<nam::container::SlimmableContainer&>(*model);
    model->Reset(48000.0, 512);
    container.SetSlimmableSize(0.1); // allocation allowed here: not the audio thread
    std::vector<double> in = namtest::noise(2048, 0.5, 9), out(in.size());
    double* i = in.data();
    double* o = out.data();
    testsupport::AllocationScope scope;
    for (int n : {1, 512, 2048})
        model->process(&i, &o, n);
    EXPECT_EQ(scope.allocations(), 0);
}
} // namespace
