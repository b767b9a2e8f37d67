#pragma once

// Helpers shared by the model-engine tests: the conformance files, block-wise processing, and small
// models built in code.

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/get_dsp.h"

namespace namtest
{
inline std::string conformanceDir()
{
#ifdef TARNVEIL_SHARED_DIR
    return std::string(TARNVEIL_SHARED_DIR) + "/nam-conformance";
#else
    return {};
#endif
}

inline bool haveConformance()
{
    const std::string dir = conformanceDir();
    return !dir.empty() && std::ifstream(dir + "/input.f64").good();
}

inline std::vector<double> readF64(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

inline nlohmann::json readJson(const std::string& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Feeds `input` through the model in consecutive blocks of `block` samples (mono).
inline std::vector<double> run(nam::DSP& model, const std::vector<double>& input, int block)
{
    std::vector<double> in(input), out(input.size(), 0.0);
    for (size_t done = 0; done < in.size();)
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - done));
        double* i = in.data() + done;
        double* o = out.data() + done;
        model.process(&i, &o, n);
        done += static_cast<size_t>(n);
    }
    return out;
}

struct ErrorStats
{
    double maxAbs = 0.0;
    double rms = 0.0;
};

inline ErrorStats compare(const std::vector<double>& a, const std::vector<double>& b)
{
    ErrorStats s;
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        const double e = std::fabs(a[i] - b[i]);
        s.maxAbs = std::max(s.maxAbs, e);
        sum += e * e;
    }
    s.rms = a.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.size()));
    return s;
}

// A deterministic pseudo-random signal in [-amplitude, amplitude).
inline std::vector<double> noise(size_t n, double amplitude = 0.5, unsigned seed = 1)
{
    std::vector<double> v(n);
    unsigned s = seed;
    for (auto& x : v)
    {
        s = 1664525u * s + 1013904223u;
        x = amplitude * (2.0 * (s / 4294967296.0) - 1.0);
    }
    return v;
}

inline std::vector<double> randomWeights(size_t n, double scale, unsigned seed)
{
    return noise(n, scale, seed);
}
} // namespace namtest
