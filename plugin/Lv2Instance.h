#pragma once

// One plug-in instance as an LV2 host sees it: the processor behind the ports, the state the host
// saves, and the queue of changes made inside the processor (editor, presets, MIDI) that the UI
// hands back to the host as port writes.

#include "engine/PluginProcessor.h"
#include "plugin/Lv2Ports.h"
#include "plugin/MessageThread.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace lv2host
{
class Instance final : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    // nullptr `map` is refused by the caller; `maxBlock` 0 means the host did not say.
    Instance(double rate, int maxBlock, LV2_URID_Map& map, const char* pluginUri);
    ~Instance() override;

    void connect(uint32_t port, void* data) noexcept;
    void activate();
    void deactivate();
    // The audio thread: no locks, no allocation.
    void run(uint32_t samples) noexcept;

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    MirelithProcessor& processor() noexcept { return *engine; }
    MessageThread& messages() noexcept { return messageThread; }

    // Changes made inside the processor since the last call, one bit per row, and the value each
    // row was given (in its own units). The UI turns them into port writes.
    uint64_t takeEditedRows() noexcept { return editedRows.exchange(0); }
    float editedValue(int row) const noexcept { return edited[(size_t) row].load(); }
    // Rows whose gesture began and ended since the last call.
    uint64_t takeGestureStarts() noexcept { return gestureStarts.exchange(0); }
    uint64_t takeGestureEnds() noexcept { return gestureEnds.exchange(0); }

    // The page of the lower rack the last editor showed, so a reopened editor shows it again.
    std::atomic<int> rackPage{-1};

    // Tells the parameters' listeners (the editor's controls) of the values the ports set on the
    // audio thread. Message thread only; the timer calls it.
    void publishPortChanges();

    // A value the host gave a control port, as it tells the UI (its port notifications): in force
    // and shown at once, whether the plug-in runs or not, and not taken for an edit to send back.
    // Message thread only.
    void showHostValue(int row, float portValue);

    // A UI opens or closes (the host's UI thread).
    void uiOpened() noexcept { uiCount.fetch_add(1); }
    void uiClosed() noexcept { uiCount.fetch_sub(1); }

    // The value the host last gave a control port, as the instance took it over (NaN before any).
    float portValue(int row) const noexcept { return lastPort[(size_t) row].load(std::memory_order_relaxed); }

    // Rows whose control the editor holds (a gesture between its start and end).
    uint64_t heldRows() const noexcept { return held.load(); }
    // Rows changed inside the processor that the UI has not yet handed to the host.
    uint64_t pendingRows() const noexcept { return editedRows.load(); }

    // Brings the tuner's reading up to date. Message thread only; the timer calls it.
    void updateTunerReading();

private:
    void parameterValueChanged(int index, float normalised) override;
    void parameterGestureChanged(int index, bool starting) override;
    void timerCallback() override
    {
        publishPortChanges();
        updateTunerReading();
    }
    void writeReadings() noexcept;
    void applyPort(int row, float portValue) noexcept;
    void readMidi() noexcept;

    MessageThread messageThread;
    std::unique_ptr<MirelithProcessor> engine;
    double sampleRate;
    int blockLimit;

    struct Urids
    {
        LV2_URID atomSequence, midiEvent, atomChunk, atomInt, atomString, state, program, legacyState,
            legacyProgram;
    } urid{};

    float* audio[3] = {nullptr, nullptr, nullptr};
    const void* midiPort = nullptr;
    float* latencyPort = nullptr;
    const float* freeWheelPort = nullptr;
    float* tunerNotePort = nullptr;
    float* tunerCentsPort = nullptr;
    float* inputMeterPort = nullptr;
    float* outputMeterPort = nullptr;
    std::array<const float*, mire::numParameters> controls{};
    // Each port's value as last taken over. Atomic: though no thread-safe restore is offered, jalv
    // 1.6 restores a preset from its console thread while its audio thread may still be in run()
    // (ThreadSanitizer saw the two overlap), so both may be at these at once.
    std::array<std::atomic<float>, mire::numParameters> lastPort{};
    juce::MidiBuffer midi;

    std::atomic<uint64_t> portRows{0};
    std::atomic<uint64_t> editedRows{0}, gestureStarts{0}, gestureEnds{0};
    std::array<std::atomic<float>, mire::numParameters> edited{};
    std::atomic<bool> publishing{false};
    std::atomic<uint64_t> held{0};
    std::atomic<int> uiCount{0};

    // The tuner's reading for the ports: set on the message thread, read on the audio thread.
    std::atomic<float> tunerNoteValue{0.0f}, tunerCentsValue{0.0f};
    int tunerHold = 0; // message thread
};
} // namespace lv2host
