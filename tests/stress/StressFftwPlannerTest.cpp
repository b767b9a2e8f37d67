// The cabinet plans its transforms through FFTW's one planner per process, which other plug-ins in
// the same host use as well, with no lock of ours around their calls. Here a second thread plays
// such a neighbour: it plans, runs and destroys transforms of its own through FFTW directly while
// cabinets are prepared, run and destroyed on this thread. FFTW's planner shares its tables and
// twiddle cache between all plans, so unserialised planning corrupts them: the process crashes or
// a transform gives wrong numbers. Both threads check their results against exact values.

#include "engine/CabinetConvolver.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// A neighbour's transforms: a unit impulse at sample `at` of n has the spectrum e^(-2 pi i k at / n).
// Sizes of many factorisations, so its plans need twiddles and solvers the cabinet's share.
long neighbourTransforms(const std::atomic<bool>& running, std::atomic<long>& wrong)
{
    static constexpr int sizes[] = {64, 96, 100, 128, 250, 256, 360, 512, 1000, 1024, 2048, 4096, 4100};
    long done = 0;
    for (size_t round = 0; running.load(); ++round)
    {
        const int n = sizes[round % std::size(sizes)];
        const int at = (int) (round % 7);
        float* in = fftwf_alloc_real((size_t) n);
        auto* out = fftwf_alloc_complex((size_t) (n / 2 + 1));
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
        for (int i = 0; i < n; ++i)
            in[i] = i == at ? 1.0f : 0.0f;
        fftwf_execute(plan);
        for (int k = 0; k <= n / 2; ++k)
        {
            const double phase = -2.0 * M_PI * (double) k * (double) at / (double) n;
            if (std::abs(std::complex<double>(out[k][0], out[k][1]) - std::polar(1.0, phase)) > 1e-4)
            {
                wrong.fetch_add(1);
                break;
            }
        }
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
        ++done;
    }
    return done;
}

TEST(StressFftwPlanner, CabinetsPlanSafelyBesideAnotherFftwUser)
{
    // The cabinet's convolution of a delayed impulse is the input delayed: wet - x added to x.
    constexpr int delay = 37, length = 3000;
    std::vector<float> response(mire::CabinetConvolver::taps, 0.0f);
    response[delay] = 1.0f;
    std::vector<float> x(length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = std::sin(0.01f * (float) i * (float) (1 + i % 5));

    auto cabinetRun = [&](int typicalCall) {
        mire::CabinetConvolver convolver;
        convolver.setResponse(0, response.data(), mire::CabinetConvolver::taps);
        convolver.prepare(typicalCall);
        std::vector<double> y(x.begin(), x.end());
        for (int at = 0; at < length; at += typicalCall)
            convolver.addSteady(x.data() + at, y.data() + at, std::min(typicalCall, length - at), {1.0f, 0.0f, 0.0f});
        double worst = 0.0;
        for (int i = 0; i < length; ++i)
            worst = std::max(worst, std::abs(y[(size_t) i] - (i >= delay ? x[(size_t) (i - delay)] : 0.0)));
        return worst;
    };
    // The first cabinet makes the planner safe before the neighbour starts; FFTW asks for that
    // before any concurrent planning.
    ASSERT_LT(cabinetRun(64), 1e-5);

    std::atomic<bool> running{true};
    std::atomic<long> neighbourWrong{0}, neighbourDone{0};
    std::thread neighbour([&] { neighbourDone = neighbourTransforms(running, neighbourWrong); });

    static constexpr int calls[] = {32, 64, 128, 256, 512, 1024};
    size_t cabinets = 0;
    long cabinetWrong = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < until || cabinets < 60)
    {
        cabinetWrong += cabinetRun(calls[cabinets % std::size(calls)]) > 1e-5 ? 1 : 0;
        ++cabinets;
    }
    running = false;
    neighbour.join();

    EXPECT_EQ(cabinetWrong, 0) << "of " << cabinets << " cabinets";
    EXPECT_EQ(neighbourWrong.load(), 0) << "of " << neighbourDone.load() << " transforms";
    EXPECT_GT(neighbourDone.load(), 60);
}
} // namespace
