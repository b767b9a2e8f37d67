#pragma once

// The model object every architecture derives from.
//
// Threading contract: construction, Reset, prewarm, SetPrewarmOnReset and the container's size
// selection run on a non-audio thread (they may allocate). After Reset, process() allocates, locks
// and throws nothing, for any numFrames >= 1: calls longer than the Reset size are worked through in
// chunks of that size.

#include <optional>
#include <string>
#include <vector>

namespace nam
{
// What the command-line tool and diagnostics show about a loaded model.
struct ModelInfo
{
    std::string architecture;
    std::string shape;        // human-readable layout, e.g. "1 array: 8 channels, 23 layers"
    long long weightCount = 0;
    long long multiplyAdds = 0; // per sample, the arithmetic floor of one output sample
    int receptiveField = 1;   // GetReceptiveField(): samples the output depends on, 0 unbounded
    int inChannels = 1;
    int outChannels = 1;
    double maxValue = 0.0;    // a container submodel's size threshold, 0 otherwise
    std::vector<ModelInfo> submodels;
    int activeSubmodel = -1;
};

class DSP
{
public:
    DSP(int inChannels, int outChannels, double expectedSampleRate);
    virtual ~DSP() = default;

    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // input[ch][i] -> output[ch][i]; every one of the numFrames outputs is written.
    virtual void process(double** input, double** output, int numFrames);

    // Sizes buffers for blocks of up to maxBlockSize, clears the histories the architecture clears,
    // then prewarms when the prewarm-on-reset flag is set.
    virtual void Reset(double sampleRate, int maxBlockSize);

    // Feeds silence (in blocks of the Reset size) for at least GetPrewarmSamples() samples.
    virtual void prewarm();
    virtual int GetPrewarmSamples() { return 0; }
    // Input samples the output depends on, the current one included. A model fed that many samples
    // of a stream is in the very state it would be in had it heard the whole stream, whatever it
    // heard before; 0 when no finite history does that (a recurrent model, or one that cannot say).
    virtual int GetReceptiveField() const { return 0; }
    virtual void SetPrewarmOnReset(bool on) { prewarmOnReset = on; }
    bool GetPrewarmOnReset() const { return prewarmOnReset; }

    bool HasLoudness() const { return loudness.has_value(); }
    double GetLoudness() const; // throws std::runtime_error when the file gave none
    bool HasInputLevel() const { return inputLevel.has_value(); }
    double GetInputLevel() const { return inputLevel.value_or(0.0); }
    bool HasOutputLevel() const { return outputLevel.has_value(); }
    double GetOutputLevel() const { return outputLevel.value_or(0.0); }

    void SetLoudness(std::optional<double> value) { loudness = value; }
    void SetInputLevel(std::optional<double> value) { inputLevel = value; }
    void SetOutputLevel(std::optional<double> value) { outputLevel = value; }

    double GetExpectedSampleRate() const { return expectedSampleRate; } // -1 when unknown
    int NumInputChannels() const { return numInputs; }
    int NumOutputChannels() const { return numOutputs; }
    int GetMaxBufferSize() const { return maxBlock; }
    double GetSampleRate() const { return currentRate; }

    virtual ModelInfo GetInfo() const = 0;

protected:
    // Called by Reset (and once by the loader so that process works before any Reset): allocate for
    // blocks of up to maxBlockSize and clear whatever history the architecture clears.
    virtual void prepare(int maxBlockSize) = 0;
    // n is between 1 and the prepared block size; must not allocate.
    virtual void processBlock(const double* const* input, double* const* output, int n) = 0;

    bool prewarmOnReset = true;
    double currentRate = -1.0;
    int maxBlock = 0;

private:
    const int numInputs;
    const int numOutputs;
    const double expectedSampleRate;
    std::optional<double> loudness;
    std::optional<double> inputLevel;
    std::optional<double> outputLevel;
    std::vector<double> silence;      // prewarm input (zeros) then discarded output, sized by Reset
    std::vector<double*> chunkIn;     // channel pointers advanced while a long call is chunked
    std::vector<double*> chunkOut;
};

// Sizes a freshly built model for the default block (4096) without prewarming, so that a model
// that never saw Reset still processes safely.
void prepareFresh(DSP& model);
} // namespace nam
