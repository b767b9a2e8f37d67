// The avx2 and avx512 kernel sets do the same fused arithmetic in the same order on every sample,
// only on vectors of different widths and in differently shaped register tiles, so a model gives the
// same bits on both; a tile or loop change that reorders a sum shows here before it shows as a
// difference between two machines. Every other pair of sets agrees within float rounding.

#include "NamTestSupport.h"

#include "nam/container.h"
#include "nam/kernels.h"

namespace
{
namespace kernels = nam::kernels;

struct Case
{
    const char* model;
    double size; // < 0: the container's default submodel
};

const Case cases[] = {{"A2.nam", -1.0}, {"A2.nam", 0.25}, {"wavenet_a1_standard.nam", -1.0},
                      {"wavenet.nam", -1.0}, {"slimmable_container.nam", -1.0}, {"lstm.nam", -1.0}};

// The model's output on the first 6000 samples of the conformance input, in blocks of `block`, with
// the models built on `path`'s kernels.
std::vector<double> outputOn(kernels::Path path, const Case& c, const std::vector<double>& input, int block)
{
    kernels::use(path);
    auto model = nam::get_dsp(namtest::readJson(namtest::conformanceDir() + "/" + c.model), nam::DspLoadOptions{false});
    model->Reset(48000.0, block);
    if (c.size >= 0.0)
        dynamic_cast<nam::container::SlimmableContainer&>(*model).SetSlimmableSize(c.size);
    return namtest::run(*model, input, block);
}

class KernelSetAgreement : public ::testing::Test
{
protected:
    void TearDown() override { kernels::use(before); } // later tests get the set the run was given

    const kernels::Path before = kernels::active().path;
};

TEST_F(KernelSetAgreement, Avx2AndAvx512GiveTheSameBitsAndEverySetAgreesWithinRounding)
{
    if (!namtest::haveConformance())
        GTEST_SKIP() << "conformance data not found at '" << namtest::conformanceDir() << "'";
    const std::vector<kernels::Path> sets = kernels::runnable();
    if (sets.size() < 2)
        GTEST_SKIP() << "this program or CPU runs one kernel set only";
    const bool bothWide = kernels::canRun(kernels::Path::avx2) && kernels::canRun(kernels::Path::avx512);
    auto input = namtest::readF64(namtest::conformanceDir() + "/input.f64");
    ASSERT_EQ(input.size(), 48000u);
    input.resize(6000);

    for (const Case& c : cases)
        for (int block : {64, 256, 37})
        {
            SCOPED_TRACE(std::string(c.model) + " size " + std::to_string(c.size) + " block " + std::to_string(block));
            const std::vector<double> reference = outputOn(sets.front(), c, input, block);
            for (kernels::Path p : sets)
            {
                const std::vector<double> out = outputOn(p, c, input, block);
                EXPECT_LE(namtest::compare(out, reference).maxAbs, 2e-5) << kernels::pathName(p);
            }
            if (bothWide)
            {
                const std::vector<double> a = outputOn(kernels::Path::avx2, c, input, block);
                const std::vector<double> b = outputOn(kernels::Path::avx512, c, input, block);
                size_t differing = 0;
                for (size_t i = 0; i < a.size(); ++i)
                    differing += a[i] != b[i];
                EXPECT_EQ(differing, 0u) << "samples where avx2 and avx512 differ; largest difference "
                                         << namtest::compare(a, b).maxAbs;
            }
        }
}
} // namespace
