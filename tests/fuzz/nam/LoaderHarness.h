#pragma once

// What the loader fuzz target does with one input, shared with the gtest that replays the corpus
// and the regression inputs: parse as JSON; load; a clean refusal must be std::runtime_error; a
// model that loads must then Reset and process short blocks without incident. Anything else (a
// JSON-library exception escaping the loader, bad_alloc, a crash, a sanitizer report) is a bug.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace namfuzz
{
enum class Outcome
{
    NotJson,
    Refused,
    Ran
};

inline Outcome runLoaderCase(const std::uint8_t* data, std::size_t size)
{
    const nlohmann::json json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return Outcome::NotJson;
    std::unique_ptr<nam::DSP> model;
    try
    {
        model = nam::get_dsp(json, nam::DspLoadOptions{false});
    }
    catch (const std::runtime_error&)
    {
        return Outcome::Refused;
    }
    model->Reset(48000.0, 64);
    const int in = model->NumInputChannels(), out = model->NumOutputChannels();
    std::vector<std::vector<double>> ib(static_cast<size_t>(in), std::vector<double>(150)),
        ob(static_cast<size_t>(out), std::vector<double>(150));
    std::vector<double*> ip, op;
    for (auto& c : ib)
    {
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = ((i * 37) % 101) / 101.0 - 0.5;
        ip.push_back(c.data());
    }
    for (auto& c : ob)
        op.push_back(c.data());
    model->process(ip.data(), op.data(), 1);
    model->process(ip.data(), op.data(), 150); // above the Reset size: chunked
    (void)model->GetInfo();
    return Outcome::Ran;
}
} // namespace namfuzz
