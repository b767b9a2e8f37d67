/*
 * Supplies the tests with models, signals and error figures. Models come either from small JSON
 * objects with generated weights or from files in an optional shared folder, and both kinds are
 * returned as NamedModel lists for parameterised tests. A test loads the JSON, resets the engine,
 * feeds it a signal from noise through run, and passes the result to compare. The generated data
 * depends on size, amplitude and seed alone, so a failing case can be repeated.
 */
#pragma once

// Helpers shared by the model-engine tests: the conformance files, block-wise processing, and small
// models built in code.

#include <cctype>
#include <cmath>
#include <cstring>
#include <ostream>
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
// An empty path means that the build defined no shared folder; haveConformance turns that into
// false.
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
    // Opening input.f64 is the probe for the whole folder.
    return !dir.empty() && std::ifstream(dir + "/input.f64").good();
}

// Reads raw doubles in the machine's own byte order. A file that cannot be opened gives an empty
// vector, and bytes after the last whole double are dropped: 20 bytes give two values.
inline std::vector<double> readF64(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

// Throws if the text is not valid JSON, which includes a file that cannot be opened.
inline nlohmann::json readJson(const std::string& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Feeds `input` through the model in consecutive blocks of `block` samples (mono).
inline std::vector<double> run(nam::DSP& model, const std::vector<double>& input, int block)
{
    // A copy of the input, because process takes pointers to non-const samples.
    std::vector<double> in(input), out(input.size(), 0.0);
    for (size_t done = 0; done < in.size();)
    {
        // The last block takes what is left: 1000 samples in blocks of 77 make 12 full calls and
        // one of 76. block must be positive, as 0 would never advance.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), in.size() - done));
        double* i = in.data() + done;
        double* o = out.data() + done;
        // process expects an array of channel pointers; the address of a single pointer is such an
        // array for mono.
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

// Sample by sample with no alignment, so a delay of one sample counts as an error. Pass signals of
// equal length.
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
        // Relies on unsigned arithmetic wrapping modulo 2^32, so the quotient below lies in [0,
        // 1). Seed 1 gives 1015568748 first, which is 0.2365 of the range and becomes -0.2635 at
        // amplitude 0.5.
        s = 1664525u * s + 1013904223u;
        x = amplitude * (2.0 * (s / 4294967296.0) - 1.0);
    }
    return v;
}

// Use another seed than for the input, or weights and signal follow the same sequence.
inline std::vector<double> randomWeights(size_t n, double scale, unsigned seed)
{
    return noise(n, scale, seed);
}
} // namespace namtest

namespace namtest
{
struct NamedModel
{
    std::string name;
    nlohmann::json json;
};

// Test names and failure messages show the name only, not the whole JSON.
inline void PrintTo(const NamedModel& m, std::ostream* os) { *os << m.name; }

// GoogleTest accepts only letters, digits and underscores in parameter names, so "lstm.nam"
// becomes "lstm_nam". The cast is needed because std::isalnum is undefined for negative char
// values.
inline std::string testName(const std::string& name)
{
    std::string n = name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

// One small model of every architecture, built in code.
inline std::vector<NamedModel> smallModels()
{
    // The weight count is written out by hand for each model and must change with its config.
    auto model = [](const char* architecture, nlohmann::json config, size_t weights, unsigned seed) {
        return nlohmann::json{{"version", "0.5.4"},
                              {"architecture", architecture},
                              {"config", config},
                              {"weights", randomWeights(weights, 0.4, seed)},
                              {"sample_rate", 48000}};
    };
    const nlohmann::json classic = {{"input_size", 1}, {"condition_size", 1}, {"head_size", 1}, {"channels", 3},
                                    {"kernel_size", 3}, {"dilations", {1, 2, 4}}, {"activation", "Tanh"},
                                    {"gated", false}, {"head_bias", true}};
    // Rechannel 3; per layer conv 27, bias 3, mix-in 3 and 1x1 9 + 3; head 3 + 1; scale 1: 143 in
    // all.
    const nlohmann::json wavenet = model("WaveNet", {{"layers", {classic}}, {"head_scale", 0.02}},
                                         3 + 3 * (27 + 3 + 3 + 9 + 3) + 3 + 1 + 1, 41);
    const nlohmann::json newer = {{"input_size", 1}, {"condition_size", 1}, {"channels", 6}, {"bottleneck", 4},
                                  {"kernel_sizes", {4, 2}}, {"dilations", {1, 5}},
                                  {"activation", {{{"type", "LeakyReLU"}, {"negative_slope", 0.05}}, "ReLU"}},
                                  {"head", {{"out_channels", 1}, {"kernel_size", 3}, {"bias", true}}},
                                  {"head1x1", {{"active", true}, {"out_channels", 2}, {"groups", 1}}}};
    // rechannel 6; per layer conv 4*6*k, bias 4, mix-in 4, 1x1 24 + 6, head1x1 8 + 2; head 1*2*3 + 1; scale
    const nlohmann::json general = model("WaveNet", {{"layers", {newer}}, {"head_scale", 0.02}},
                                         6 + (96 + 48) + (48 + 48) + 7 + 1, 43);
    // The first layer's matrix is 12 x (1 + 3) = 48 and the second's 12 x (3 + 3) = 72; each adds
    // 12 biases and 6 initial states, and the head takes 3 + 1.
    const nlohmann::json lstm = model("LSTM", {{"input_size", 1}, {"hidden_size", 3}, {"num_layers", 2}},
                                      48 + 12 + 6 + 72 + 12 + 6 + 3 + 1, 47);
    // Two taps each: the first block has 3 * 1 * 2 weights, the later ones 3 * 3 * 2, each with 3
    // biases; the output adds 3 + 1.
    const nlohmann::json convnet = model("ConvNet",
                                         {{"channels", 3}, {"dilations", {1, 2, 4}}, {"batchnorm", false},
                                          {"activation", "ReLU"}},
                                         (6 + 3) + 2 * (18 + 3) + 3 + 1, 53);
    const nlohmann::json linear = model("Linear", {{"receptive_field", 12}, {"bias", true}}, 13, 59);
    // The submodels carry their own weights, so the outer list is empty; the same holds for the
    // sequential model.
    const nlohmann::json container = {
        {"version", "0.7.0"},
        {"architecture", "SlimmableContainer"},
        {"config", {{"submodels", {{{"max_value", 0.5}, {"model", lstm}}, {{"max_value", 1.0}, {"model", wavenet}}}}}},
        {"weights", nlohmann::json::array()},
        {"sample_rate", 48000}};
    const nlohmann::json sequential = {{"version", "0.5.4"},
                                       {"architecture", "Sequential"},
                                       {"config", {{"models", {linear, general}}}},
                                       {"weights", nlohmann::json::array()}};
    // The order matters: RealtimeTest picks the container by index 5.
    return {{"WaveNet", wavenet}, {"WaveNetGeneral", general}, {"LSTM", lstm},           {"ConvNet", convnet},
            {"Linear", linear},   {"Container", container},    {"Sequential", sequential}};
}

// The conformance models that exist on this machine (empty without the shared folder).
inline std::vector<NamedModel> conformanceModels()
{
    std::vector<NamedModel> models;
    if (!haveConformance())
        return models;
    for (const char* f : {"wavenet.nam", "lstm.nam", "slimmable_container.nam", "A2.nam", "wavenet_a1_standard.nam"})
        models.push_back({f, readJson(conformanceDir() + "/" + f)});
    return models;
}
} // namespace namtest
