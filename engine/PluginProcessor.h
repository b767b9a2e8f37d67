#pragma once

// TARNVEIL's audio engine: one processor that owns the parameters, the two amplifier models, the
// cabinets and every piece of signal-chain state. This header is the entry point for the app, the
// plug-in, the editor, the tools and the tests.

#include "engine/Biquad.h"
#include "engine/CabinetConvolver.h"
#include "engine/CaptureWarmer.h"
#include "engine/NoiseGate.h"
#include "engine/Parameters.h"
#include "engine/PitchDetector.h"
#include "engine/Reverb.h"
#include "nam/dsp.h"
#include "nam/registry.h"
#include "resampling/ResamplingContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// Referencing one factory of every model architecture keeps each architecture's unit, and with it
// the registration its static initialiser performs, in the linked program.
extern const std::array<nam::ConfigFactory, 6> mire_nam_architectures;

namespace mire
{
int ensureNamArchitectures();

// dB to linear gain; anything at or below -100 dB is silence.
float dB2g(float dB) noexcept;

// Parses one model file and readies it for 48 kHz blocks of up to 2048 samples. Throws
// std::exception on any fault (bad JSON, unknown architecture, no loudness metadata); on success
// `loudnessGain` is the gain that brings the model's loudness to -18 dB.
std::unique_ptr<nam::DSP> loadAmpModel(std::string_view json, float& loudnessGain);

// Brings a model to rest: its histories cleared, then silence fed through it for its whole
// receptive field, so that it answers silence with one constant, its rest output, which this
// returns. A model without history answers silence at once and returns 0 without being run.
double settleAmpModel(nam::DSP& model);

// How much of the recent input a switch feeds the incoming capture before it is heard.
int historyToWarm(nam::DSP& model);

// Soft clipper: unity below 0.8, then a tanh knee approaching 0.99.
inline float softClip(float s) noexcept
{
    const float a = std::abs(s);
    if (a <= 0.8f)
        return s;
    const float y = 0.8f + 0.19f * std::tanh((a - 0.8f) / 0.19f);
    return s < 0.0f ? -y : y;
}
} // namespace mire

class MirelithProcessor : public juce::AudioProcessor
{
public:
    static constexpr double modelRate = 48000.0;
    static constexpr int modelBlock = 2048;
    static constexpr int minBlock = 32;
    static constexpr int maxBlock = 1024;
    static constexpr int tunerCapacity = 16384;

    MirelithProcessor();
    ~MirelithProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // The same restore, telling whether the bytes were a state at all; when they were not, nothing
    // changed. A host gets no answer, but a tool that was asked to load a file must say it failed.
    bool restoreState(const void* data, int sizeInBytes);
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Sets one parameter in its own units; the editor's keys and the standalone view use this.
    void change(int row, float value, bool gesture);
    // True when a preset-controlled parameter no longer matches the current preset.
    bool edited() const;
    // No block has been played since the last prepareToPlay: the chain is still at rest.
    bool atRestSincePrepared() const noexcept { return unplayed; }
    // Turns parameter values into smoothed targets, filter coefficients and reverb settings.
    void targets(bool snap);
    // The amplifier stage at 48 kHz: models, channel crossfade and levels, cabinet blend.
    void runAmp(double* input, double* output, int n);
    // Drains the tuner queue and returns the detected pitch in Hz, or 0. Message thread only.
    float analyseTuner();

    // Tells the host about a channel that MIDI switched on the audio thread, once per switch. A
    // timer calls it on the message thread.
    void publishMidiChannel();

    bool modelsLoaded() const noexcept { return models[0] != nullptr && models[1] != nullptr; }
    int preparedBlockSize() const noexcept { return blockSize; }
    float parameterValue(int row) const noexcept { return values[(size_t) row]->load(std::memory_order_relaxed); }
    // The value the chain uses: a NaN from a misbehaving host reads as the parameter's default.
    float liveValue(int row) const noexcept
    {
        const float v = parameterValue(row);
        return std::isnan(v) ? mire::defaultValue(row) : v;
    }

    // The editor, the standalone view and the tests read these directly. Only the audio thread and
    // prepareToPlay write the chain state below `sampleRate`.
    juce::AudioProcessorValueTreeState tree;
    std::array<std::atomic<float>*, mire::numParameters> values{};
    std::array<juce::RangedAudioParameter*, mire::numParameters> parameterObjects{};
    std::atomic<int> currentProgram{0};
    std::atomic<float> inputLevel{0.0f}, outputLevel{0.0f};
    std::array<std::unique_ptr<nam::DSP>, 2> models;
    float loudnessGain[2] = {0.0f, 0.0f};
    // Each model's output on settled silence; the stage subtracts it, so silence stays silence
    // through the cabinets, the resampler and the filters (the high-pass would remove it anyway).
    double restOutput[2] = {0.0, 0.0};
    // A channel switch brings the silent capture's history up to date before it is heard, from
    // the stage's recent 48 kHz input, `warmSpan` samples back (the captures' receptive field, so
    // the warmed state is the one it would have had running all along). While playing live with
    // MIDI switching on, the warmer's thread keeps the silent capture fed all the time, so that a
    // switch is heard in the block that asks, as offline (otherwise it warms it when asked);
    // should the warmer not have caught up within `warmPatience` samples of a switch, the audio
    // thread does it at `warmRatio` samples per sample played.
    // Offline the audio thread brings it up to date all at once. `warming` is the slot brought up
    // to date for a switch, -1 when none; `heardTo` the stream position each capture's history
    // runs to (0 for a capture that has heard only the silence before the stream);
    // `warmerSlot` the slot the warmer holds (the stage must not touch it), -1 when none;
    // `warmAsked` where the switch was asked for.
    std::vector<double> warmIn;
    int warmSpan = 0;
    int warmRatio = 5;
    static constexpr int warmPatience = 2400; // 50 ms: only a warmer that cannot run at all
    int warming = -1;
    int warmerSlot = -1;
    std::int64_t heardTo[2] = {0, 0};
    std::int64_t warmAsked = 0;
    std::unique_ptr<dsp::ResamplingContainer<double, 1, 12, 1>> resampler;
    // The resampler's call into the 48 kHz stage: a plain callable, called directly.
    struct AmpCallback
    {
        MirelithProcessor* owner;
        void operator()(double** input, double** output, int n) const { owner->runAmp(input[0], output[0], n); }
    };
    AmpCallback ampCallback{this};
    std::vector<double> ampIn, ampOut, ampAlt;
    std::atomic<double> sampleRate{48000.0};
    juce::AudioBuffer<float> work;
    juce::AudioBuffer<float> delayLine;
    juce::AudioBuffer<float> cabScratch;
    // Bypass at a resampled rate: the dry input delayed by the reported latency, kept current on
    // every block so either path can take it over at any moment; `bypassMix` is 1 when dry.
    juce::AudioBuffer<float> dryLine, dryChunk;
    int dryWrite = 0;
    int drySilence = 0; // samples of silence most recently written, up to the line's length
    int delayWrite = 0;
    float delayDamp = 0.0f;
    int delaySilence = 0; // zeros most recently written to the delay line, up to its length
    mire::Reverb reverb;
    mire::CabinetConvolver cabinets; // the three cabinet responses over one shared history
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Smoothed inputGain, outputGain, driveGain, channelMix;
    Smoothed channelLevel[2];
    Smoothed cabBlend[3];
    Smoothed delayMix, delayTime, reverbMix;
    Smoothed bypassMix;
    std::array<mire::Biquad, 20> filters{};
    float lastDesigned[mire::numParameters] = {};
    mire::NoiseGate gate;
    juce::AbstractFifo tunerFifo{tunerCapacity};
    // Declared after the models: it is destroyed, and lets go of any capture it holds, first.
    mire::CaptureWarmer warmer;
    std::vector<float> tunerRing = std::vector<float>((size_t) tunerCapacity, 0.0f);
    std::vector<float> tunerWindow;

private:
    // MIDI switches the channel on the audio thread, where the framework's host notification
    // would take listener locks; the switch itself is lock-free and this relays the news.
    struct MidiChannelRelay final : juce::Timer
    {
        explicit MidiChannelRelay(MirelithProcessor& p) : owner(p) {}
        void timerCallback() override { owner.publishMidiChannel(); }
        MirelithProcessor& owner;
    };

    static BusesProperties buses();
    void loadModels();
    void settleModels();
    void warmIncoming(std::int64_t upTo, std::int64_t budget);
    // Takes back the capture the warmer holds when the stage needs it (a switch waits for it, or
    // the stage runs offline), as soon as the warmer lets go of it.
    void followWarmer(std::int64_t chunkStart, bool offline, bool keepFed);
    void loadCabinets();
    void processChunk(juce::AudioBuffer<float>& buffer, int offset, int n, const float* in0, const float* in1,
                      float& inputPeak, float& outputPeak, bool delayOn, bool reverbOn, float feedback,
                      float damping);
    // Brings switches and choices to the exact normalised value of what they hold, telling the host.
    void settleDiscreteValues();
    void play(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool hostBypassed);
    void setChannelFromMidi(int channel);
    void prepareDry(int latency);
    void passDry(juce::AudioBuffer<float>& buffer, int numSamples);
    void delayDry(const juce::AudioBuffer<float>& buffer, int offset, int n);
    void blendDry(juce::AudioBuffer<float>& buffer, int offset, int n);

    std::atomic<bool> midiChannelPending{false};
    MidiChannelRelay midiChannelRelay{*this};
    int blockSize = 0;
    bool reverbResting = false;    // the reverb is off, faded out and emptied
    bool unplayed = true;          // no block since prepareToPlay: nothing heard to ramp from
    bool hostBypassFading = false; // the host's bypass is on, or its dry signal still fading out

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MirelithProcessor)
};
