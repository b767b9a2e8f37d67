// Subnormal numbers: the engine's processing runs with them flushed to zero (they appear in decaying
// histories and cost many cycles each where the processor handles them in microcode), on every
// processor it builds for, and leaves the calling thread's floating-point mode as it found it.

#include "NamTestSupport.h"

#include <limits>

namespace
{
float halve(float x)
{
    volatile float v = x; // computed at run time, in the thread's current mode
    return v * 0.5f;
}

TEST(Denormals, ProcessFlushesSubnormalResultsAndRestoresTheCallersMode)
{
    constexpr float smallestNormal = std::numeric_limits<float>::min(); // 2^-126: half of it is subnormal
    ASSERT_NE(halve(smallestNormal), 0.0f) << "the test runner itself flushes subnormals";

    // One tap of 0.5, no bias: the output is half the input, in float arithmetic.
    const nlohmann::json half = {{"version", "0.5.4"},
                                 {"architecture", "Linear"},
                                 {"config", {{"receptive_field", 1}, {"bias", false}}},
                                 {"weights", {0.5}},
                                 {"sample_rate", 48000}};
    auto model = nam::get_dsp(half, nam::DspLoadOptions{false});
    model->Reset(48000.0, 4);
    double in[4] = {smallestNormal, 0.5, smallestNormal, -smallestNormal};
    double out[4] = {1, 1, 1, 1};
    double* ip = in;
    double* op = out;
    model->process(&ip, &op, 4);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.25);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[3], 0.0);

    EXPECT_EQ(halve(smallestNormal), smallestNormal / 2) << "the caller's mode was not restored";
}
} // namespace
