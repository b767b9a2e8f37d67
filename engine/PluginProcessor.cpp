#include "engine/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "nam/get_dsp.h"

#include <BinaryData.h>

#include <nlohmann/json.hpp>

#include <cmath>

namespace mire
{
float dB2g(float dB) noexcept { return dB > -100.0f ? std::pow(10.0f, 0.05f * dB) : 0.0f; }

std::unique_ptr<nam::DSP> loadAmpModel(std::string_view json, float& loudnessGain)
{
    const auto parsed = nlohmann::json::parse(json.begin(), json.end(), nullptr, true, false);
    nam::DspLoadOptions options;
    options.prewarm = false;
    auto model = nam::get_dsp(parsed, options);
    if (model == nullptr)
        throw std::runtime_error("model library returned no model");
    const float t = -18.0f - (float) model->GetLoudness();
    loudnessGain = dB2g(t);
    model->Reset(MirelithProcessor::modelRate, MirelithProcessor::modelBlock);
    return model;
}

double settleAmpModel(nam::DSP& model)
{
    model.SetPrewarmOnReset(false);
    model.Reset(MirelithProcessor::modelRate, MirelithProcessor::modelBlock);
    if (model.GetPrewarmSamples() <= 0)
        return 0.0;
    model.prewarm();
    double zero = 0.0, rest = 0.0;
    double* in[1] = {&zero};
    double* out[1] = {&rest};
    model.process(in, out, 1);
    return rest;
}

int historyToWarm(nam::DSP& model)
{
    // A feed-forward capture fed its receptive field of a stream is in the very state it would be
    // in had it heard all of it, so a switch sounds as if the incoming capture had kept running:
    // on low strings, whose history a long way back still matters, any shorter stretch is heard.
    // A recurrent capture has no such field; it is given the stretch that settles it, and lands
    // close to, not on, the state of one that kept running.
    const int field = model.GetReceptiveField();
    return field > 0 ? field : model.GetPrewarmSamples();
}
} // namespace mire

juce::AudioProcessor::BusesProperties MirelithProcessor::buses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

namespace
{
// Cabinet resources are raw little-endian float32 taps; decode them portably.
std::vector<float> decodeImpulseResponse(const char* data, int size)
{
    std::vector<float> ir((size_t) std::min(mire::CabinetConvolver::taps, std::max(0, size) / 4));
    for (size_t i = 0; i < ir.size(); ++i)
    {
        const auto bits = juce::ByteOrder::littleEndianInt(data + 4 * i);
        std::memcpy(&ir[i], &bits, sizeof(float));
    }
    return ir;
}
} // namespace

MirelithProcessor::MirelithProcessor()
    : juce::AudioProcessor(buses()),
      tree(*this, nullptr, "MIRELITH", layout())
{
    mire::ensureNamArchitectures();

    for (int r = 0; r < mire::numParameters; ++r)
    {
        values[(size_t) r] = tree.getRawParameterValue(mire::specs[(size_t) r].id);
        parameterObjects[(size_t) r] = tree.getParameter(mire::specs[(size_t) r].id);
        jassert(values[(size_t) r] != nullptr && parameterObjects[(size_t) r] != nullptr);
    }

    midiChannelRelay.startTimerHz(30);

    loadModels();
    loadCabinets();
}

MirelithProcessor::~MirelithProcessor() = default;

void MirelithProcessor::loadModels()
{
    const std::pair<const char*, int> resources[2] = {{BinaryData::high_nam, BinaryData::high_namSize},
                                                      {BinaryData::modern_nam, BinaryData::modern_namSize}};
    for (size_t slot = 0; slot < 2; ++slot)
    {
        try
        {
            float gain = 0.0f;
            models[slot] = mire::loadAmpModel({resources[slot].first, (size_t) resources[slot].second}, gain);
            loudnessGain[slot] = gain;
        }
        catch (const std::exception&)
        {
            // An empty slot is the designed failure: the rack shows "CAPTURE ERROR" and the
            // standalone view refuses to monitor.
            models[slot].reset();
            loudnessGain[slot] = 0.0f;
        }
    }
    // The captures are settled on silence by every prepareToPlay, which comes before any audio.
}

void MirelithProcessor::settleModels()
{
    warmer.stop();
    warmSpan = 0;
    for (size_t slot = 0; slot < 2; ++slot)
    {
        restOutput[slot] = models[slot] != nullptr ? mire::settleAmpModel(*models[slot]) : 0.0;
        if (models[slot] != nullptr)
            warmSpan = std::max(warmSpan, mire::historyToWarm(*models[slot]));
    }
    warmIn.assign((size_t) modelBlock, 0.0);
    // Room for the warmer to fall behind by the patience and two of the largest chunks.
    warmer.prepare(warmSpan, warmPatience + 2 * modelBlock);
    warming = -1;
    warmerSlot = -1;
    heardTo[0] = heardTo[1] = 0;
    warmAsked = 0;
}

void MirelithProcessor::loadCabinets()
{
    const std::pair<const char*, int> resources[3] = {{BinaryData::cab0_fir, BinaryData::cab0_firSize},
                                                      {BinaryData::cab1_fir, BinaryData::cab1_firSize},
                                                      {BinaryData::cab2_fir, BinaryData::cab2_firSize}};
    for (int k = 0; k < 3; ++k)
    {
        const auto ir = decodeImpulseResponse(resources[k].first, resources[k].second);
        cabinets.setResponse(k, ir.data(), (int) ir.size());
    }
}

const juce::String MirelithProcessor::getName() const { return "TARNVEIL"; }

void MirelithProcessor::prepareToPlay(double newRate, int newBlockSize)
{
    // A host reporting no rate would otherwise divide by zero everywhere below.
    if (!(newRate > 0.0) || !std::isfinite(newRate))
        newRate = modelRate;
    sampleRate.exchange(newRate);
    blockSize = newBlockSize < minBlock ? minBlock : std::min(newBlockSize, maxBlock);
    const int B = blockSize;

    work.setSize(3, B, false, false, true);
    cabScratch.setSize(4, modelBlock, false, false, true);
    ampIn.resize((size_t) B);
    ampOut.resize((size_t) B);
    ampAlt.resize((size_t) modelBlock);

    resampler.reset();
    int latency = 0;
    if (std::abs(newRate - modelRate) > 0.5)
    {
        try
        {
            auto container = std::make_unique<dsp::ResamplingContainer<double, 1, 12, 1>>(modelRate);
            container->Reset(newRate, B);
            latency = container->GetWholeSampleDelay();
            resampler = std::move(container);
        }
        catch (const std::exception&)
        {
            // Never fails for 8 kHz..384 kHz; should an odd rate defeat the container, the amp
            // still plays (at the wrong pitch of its captured cabinet) rather than throwing into
            // the host.
            resampler.reset();
            latency = 0;
        }
    }
    // Set once with the final figure: the framework tells the host only when the value moves, and
    // an intermediate zero would make every re-prepare at a resampled rate look like two changes.
    setLatencySamples(latency);
    prepareDry(latency);
    // Whatever the captures last played decays out of their histories as a burst; a new start
    // begins from rest, as a fresh instance does.
    settleModels();

    // Each call transforms one partition, so the partition follows the chunk the amplifier stage
    // actually sees: the device block at 48 kHz, or the most one resampler callback can hand over.
    cabinets.prepare(resampler == nullptr ? B : std::min(modelBlock, (int) std::ceil(B * modelRate / newRate) + 2));

    delayLine.setSize(1, (int) newRate + 4, false, false, true);
    delayLine.clear();
    delayWrite = 0;
    delayDamp = 0.0f;
    delaySilence = delayLine.getNumSamples();

    reverb.setSampleRate(newRate);
    reverb.reset();
    reverbResting = false;

    gate.reset(newRate);

    const int deviceRamp = (int) std::floor(0.025 * newRate);
    for (auto* s : {&inputGain, &outputGain, &driveGain, &delayMix, &delayTime, &reverbMix})
        s->reset(deviceRamp);
    channelMix.reset(288);
    for (auto& s : channelLevel)
        s.reset(863); // floor(0.018 * 48000) in double arithmetic
    for (auto& s : cabBlend)
        s.reset(1200);

    for (auto& f : filters)
        f.clear();
    const mire::BiquadAngle preHighPass(26.0, newRate), postHighPass(15.0, newRate);
    mire::designHighPass(filters[0], preHighPass, preHighPass.s / 1.414);
    mire::designHighPass(filters[4], postHighPass, postHighPass.s / 1.414);

    std::fill(std::begin(lastDesigned), std::end(lastDesigned), -9999.0f);
    targets(true);
    unplayed = true;
    hostBypassFading = false;
}

void MirelithProcessor::releaseResources() {}

double MirelithProcessor::getTailLengthSeconds() const { return 12.0; }
bool MirelithProcessor::acceptsMidi() const { return true; }
bool MirelithProcessor::producesMidi() const { return false; }
bool MirelithProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* MirelithProcessor::createEditor() { return new MirelithEditor(*this); }
bool MirelithProcessor::hasEditor() const { return true; }

bool MirelithProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}

int mire::ensureNamArchitectures() { return (int) mire_nam_architectures.size(); }

const std::array<nam::ConfigFactory, 6> mire_nam_architectures{
    &nam::convnet::create_config, &nam::container::create_config, &nam::linear::create_config,
    &nam::lstm::create_config,    &nam::sequential::create_config, &nam::wavenet::create_config};
