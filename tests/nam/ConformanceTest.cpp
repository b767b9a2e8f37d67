// Outputs of the reference library for its example models (../shared/nam-conformance), matched
// within max |error| <= 2e-5 and RMS <= 2e-6.

#include "NamTestSupport.h"
#include "support/TestNames.h"

#include "nam/container.h"

#include <algorithm>

namespace
{
// Each case names a model file, a stored output and optionally a container size. The test loads
// the model without prewarm, resets it, selects the submodel if a size is given, runs the shared
// input in blocks of 512 and compares the result with the stored output. Without the conformance
// data the cases are skipped.
struct Case
{
    const char* model;
    const char* expected;
    double size; // < 0: the container's default submodel
};

// gtest finds this overload through the namespace of Case and uses it to show the parameter in its
// messages.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.model;
    if (c.size >= 0.0)
        *os << " at size " << c.size;
    *os << " against " << c.expected;
}

class Conformance : public ::testing::TestWithParam<Case>
{
};

TEST_P(Conformance, MatchesReferenceOutput)
{
    if (!namtest::haveConformance())
        GTEST_SKIP() << "conformance data not found at '" << namtest::conformanceDir() << "'";
    const Case& c = GetParam();
    const std::string dir = namtest::conformanceDir();
    auto model = nam::get_dsp(namtest::readJson(dir + "/" + c.model), nam::DspLoadOptions{false});
    model->Reset(48000.0, 2048);
    if (c.size >= 0.0)
    {
        // Only a container can select a size, so a case with a size of 0 or more on another model
        // type fails here instead of comparing the wrong output.
        auto* container = dynamic_cast<nam::container::SlimmableContainer*>(model.get());
        ASSERT_NE(container, nullptr);
        container->SetSlimmableSize(c.size);
    }
    const auto input = namtest::readF64(dir + "/input.f64");
    const auto expected = namtest::readF64(dir + "/" + c.expected);
    // Checked before the comparison so that a truncated data file is reported as such and not as
    // an error in the samples.
    ASSERT_EQ(input.size(), 48000u);
    ASSERT_EQ(expected.size(), input.size());

    const auto out = namtest::run(*model, input, 512);
    const auto err = namtest::compare(out, expected);
    RecordProperty("max_abs_error", std::to_string(err.maxAbs));
    RecordProperty("rms_error", std::to_string(err.rms));
    // Printed for passing cases too, which shows how much of the tolerance is used.
    std::printf("%-28s %-28s max %.3g rms %.3g\n", c.model, c.expected, err.maxAbs, err.rms);
    EXPECT_LE(err.maxAbs, 2e-5);
    EXPECT_LE(err.rms, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(ReferenceVectors, Conformance,
                         ::testing::Values(Case{"wavenet.nam", "wavenet.out.f64", -1.0},
                                           Case{"lstm.nam", "lstm.out.f64", -1.0},
                                           Case{"slimmable_container.nam", "slimmable_container.out.f64", -1.0},
                                           Case{"A2.nam", "A2.out.f64", -1.0},
                                           Case{"A2.nam", "A2.small.out.f64", 0.25},
                                           Case{"wavenet_a1_standard.nam", "wavenet_a1_standard.out.f64", -1.0}),
                         // Each case has its own reference output; its name without ".out.f64" names the case.
                         [](const ::testing::TestParamInfo<Case>& p) {
                             // The model name would not do, since A2.nam appears twice and gtest
                             // needs unique names.
                             std::string expected = p.param.expected;
                             const std::string tail = ".out.f64";
                             // The min keeps the subtraction from wrapping when the name is
                             // shorter than the tail. For "A2.small.out.f64" it gives 16 - 8 = 8,
                             // which leaves "A2.small".
                             const size_t stem = expected.size() - std::min(expected.size(), tail.size());
                             if (expected.compare(stem, std::string::npos, tail) == 0)
                                 expected.resize(stem);
                             return testnames::identifier(expected);
                         });
} // namespace
