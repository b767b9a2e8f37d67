#pragma once

// The cabinet stage's convolution: three 2048-tap responses over one signal, added to the stage
// output as x + sum_k (wet_k - x) * blend_k.
//
// Uniformly partitioned overlap-save in the frequency domain. The signal's spectrum is taken once
// per call and shared by the three responses; the three share one history of input spectra too,
// so every response is always current whatever the blend. While the blend amounts rest they are
// folded into one combined response (exact: the convolution is linear), so a call costs one
// forward and one inverse transform; with every amount at zero it costs only the transform that
// keeps the history. While an amount moves, each response is transformed back on its own and
// blended per sample. Outputs are produced for every sample of every call, with no added latency,
// whatever the call size.
//
// prepare() and setResponse() allocate and plan; process calls neither allocate nor lock.

#include <array>
#include <vector>

namespace mire
{
class CabinetConvolver
{
public:
    static constexpr int taps = 2048;
    static constexpr int responses = 3;

    CabinetConvolver();
    ~CabinetConvolver();
    CabinetConvolver(const CabinetConvolver&) = delete;
    CabinetConvolver& operator=(const CabinetConvolver&) = delete;

    // Response k; taps past `count` are zero, taps past 2048 are ignored. Empties the history.
    void setResponse(int k, const float* h, int count);

    // Sizes the partitions for calls of about `typicalCall` samples (a call may still have any size)
    // and empties the history.
    void prepare(int typicalCall);

    // Partition length in use; 0 before prepare.
    int partition() const noexcept { return P; }

    // output[j] += sum_k (wet_k[j] - x[j]) * blend_k, with blend amounts that do not move.
    void addSteady(const float* x, double* output, int n, const std::array<float, responses>& blend) noexcept;

    // The same with an amount per sample for each response: blend[k][j].
    void addRamping(const float* x, double* output, int n, const float* const* blend) noexcept;

private:
    struct Spectrum
    {
        // Split layout, P bins; bin 0 holds DC in re and the Nyquist bin (also real) in im.
        float* re;
        float* im;
    };

    void plan();
    void transformResponses(); // uses the input window as scratch: clearHistory() follows
    void clearHistory() noexcept;
    // Appends x to the current input block and takes the spectrum of the window ending there.
    void takeSpectrum(const float* x, int len) noexcept;
    // Pushes the finished block's spectrum into the history once the block is full.
    void finishBlockIfFull() noexcept;
    void inverse(const Spectrum& s) noexcept; // into timeOut
    Spectrum separateTail(int k) noexcept;
    Spectrum blendedTail(const std::array<float, responses>& blend) noexcept;
    void combineResponses(const std::array<float, responses>& blend) noexcept;
    Spectrum spectrumAt(std::vector<float>& pool, int index) noexcept;
    Spectrum historyAt(int age) noexcept; // age 1 = the newest finished block

    int P = 0;      // partition length; the transform is 2P long
    int Q = 0;      // partitions per response
    int fill = 0;   // samples of the current block already in
    int newest = 0; // history slot of the newest finished block

    std::array<std::vector<float>, responses> impulse;

    // FFTW's buffers and plans, behind void* so this header stays free of fftw3.h.
    float* window = nullptr;  // 2P: previous block, then the current one (zeros past `fill`)
    float* timeOut = nullptr; // 2P: inverse transform output
    void* bins = nullptr;     // P + 1 complex
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;

    std::vector<float> responseSpectra; // responses x Q spectra, scaled by 1 / 2P
    std::vector<float> combinedSpectra; // Q spectra: sum_k blend_k * response k
    std::vector<float> history;         // Q - 1 spectra of finished input blocks
    std::vector<float> work;            // current spectrum, product, tails
    std::array<float, responses> combinedFor{};
    bool combinedValid = false;
    std::array<bool, responses> separateValid{};
    bool blendedValid = false;
    std::array<float, responses> blendedFor{};
};
} // namespace mire
