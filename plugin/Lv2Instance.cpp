#include "plugin/Lv2Instance.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include "engine/TunerNote.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace lv2host
{
namespace
{
constexpr uint64_t bit(int row) noexcept { return uint64_t{1} << row; }

// Channel messages only: the processor reacts to control and program changes, and three bytes
// each keep the reserved buffer from ever growing on the audio thread.
constexpr int midiReserve = 4096;
constexpr int midiEventsPerBlock = 256;

constexpr uint32_t stateFlags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;

// How many timer ticks (30 a second) the tuner keeps showing its last note once it hears no pitch,
// as the rack's display does: a note that fades for a moment between two plucks stays put.
constexpr int tunerHoldTicks = 8;
} // namespace

Instance::Instance(double rate, int maxBlock, LV2_URID_Map& map, const char* pluginUri)
    : sampleRate(rate > 0.0 && std::isfinite(rate) ? rate : MirelithProcessor::modelRate),
      blockLimit(maxBlock > 0 ? maxBlock : MirelithProcessor::maxBlock)
{
    const std::string uri(pluginUri);
    auto id = [&map](const std::string& name) { return map.map(map.handle, name.c_str()); };
    urid.atomSequence = id(LV2_ATOM__Sequence);
    urid.midiEvent = id(LV2_MIDI__MidiEvent);
    urid.atomChunk = id(LV2_ATOM__Chunk);
    urid.atomInt = id(LV2_ATOM__Int);
    urid.atomString = id(LV2_ATOM__String);
    urid.state = id(uri + "#state");
    urid.program = id(uri + "#program");
    // Sessions saved by the earlier build of this plug-in name these two properties differently.
    urid.legacyState = id(uri + ":StateString");
    urid.legacyProgram = id(uri + ":Program");

    for (auto& value : lastPort)
        value.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    midi.ensureSize(midiReserve);

    messageThread.run(
        [this]
        {
            engine = std::make_unique<MirelithProcessor>();
            engine->setPlayConfigDetails(1, 2, sampleRate, blockLimit);
            for (auto* p : engine->parameterObjects)
                p->addListener(this);
            startTimerHz(30);
        });
}

Instance::~Instance()
{
    messageThread.run(
        [this]
        {
            stopTimer();
            for (auto* p : engine->parameterObjects)
                p->removeListener(this);
            engine.reset();
        });
}

void Instance::connect(uint32_t port, void* data) noexcept
{
    if (port <= lv2port::audioOutRight)
        audio[port] = static_cast<float*>(data);
    else if (port == lv2port::midiIn)
        midiPort = data;
    else if (port == lv2port::latency)
        latencyPort = static_cast<float*>(data);
    else if (port == lv2port::freeWheeling)
        freeWheelPort = static_cast<const float*>(data);
    else if (port == lv2port::tunerNote)
        tunerNotePort = static_cast<float*>(data);
    else if (port == lv2port::tunerCents)
        tunerCentsPort = static_cast<float*>(data);
    else if (port == lv2port::inputMeter)
        inputMeterPort = static_cast<float*>(data);
    else if (port == lv2port::outputMeter)
        outputMeterPort = static_cast<float*>(data);
    else if (const int row = lv2port::rowOf(port); row >= 0)
        controls[(size_t) row] = static_cast<const float*>(data);
}

void Instance::activate()
{
    engine->setRateAndBufferSizeDetails(sampleRate, blockLimit);
    engine->prepareToPlay(sampleRate, blockLimit);
    if (latencyPort != nullptr)
        *latencyPort = (float) engine->getLatencySamples();
    writeReadings();
}

void Instance::deactivate() { engine->releaseResources(); }

void Instance::applyPort(int row, float portValue) noexcept
{
    // A port that did not move since the last block leaves alone whatever the editor, a preset or
    // MIDI set since; a non-finite value from a faulty host changes nothing.
    auto& last = lastPort[(size_t) row];
    if (!std::isfinite(portValue) || portValue == last.load(std::memory_order_relaxed))
        return;
    last.store(portValue, std::memory_order_relaxed);
    auto* p = engine->parameterObjects[(size_t) row];
    const float normalised = p->convertTo0to1(lv2port::toParameter(row, portValue));
    // Both atomics, in force for this block; the framework's notification locks, so its
    // listeners hear of it from the message thread (publishPortChanges).
    p->setValue(normalised);
    engine->values[(size_t) row]->store(p->convertFrom0to1(normalised), std::memory_order_relaxed);
    portRows.fetch_or(bit(row));
    // With no UI open, the host's value is newer than any change made inside the processor before
    // it (a restored state, a preset) that no UI has handed over: that one is not to be sent back
    // when a UI opens. (While a UI is open, a port may still bring back the echo of its earlier
    // write, which must not cancel a later edit.)
    if (uiCount.load(std::memory_order_relaxed) == 0)
        editedRows.fetch_and(~bit(row));
}

void Instance::readMidi() noexcept
{
    midi.clear();
    // The headers are read through copies: a host may hand over a sequence on a 4-byte boundary
    // only (jalv 1.6 does), where the events' 64-bit time stamps cannot be read in place.
    const auto* bytes = static_cast<const uint8_t*>(midiPort);
    if (bytes == nullptr)
        return;
    LV2_Atom atom;
    std::memcpy(&atom, bytes, sizeof atom);
    if (atom.type != urid.atomSequence || atom.size < sizeof(LV2_Atom_Sequence_Body))
        return;
    const uint8_t* end = bytes + sizeof(LV2_Atom) + atom.size;
    int count = 0;
    for (const uint8_t* at = bytes + sizeof(LV2_Atom_Sequence); at + sizeof(LV2_Atom_Event) <= end;)
    {
        LV2_Atom_Event event;
        std::memcpy(&event, at, sizeof event);
        const uint8_t* body = at + sizeof(LV2_Atom_Event);
        if (event.body.size > (size_t) (end - body))
            break;
        at = body + lv2_atom_pad_size(event.body.size);
        if (event.body.type != urid.midiEvent || event.body.size == 0 || event.body.size > 3)
            continue;
        if (++count > midiEventsPerBlock)
            break;
        midi.addEvent(body, (int) event.body.size, (int) event.time.frames);
    }
}

void Instance::run(uint32_t samples) noexcept
{
    // Exported faster than real time, the engine does in each block whatever that block asks for
    // (a channel switch included), so an export is the same every time.
    if (freeWheelPort != nullptr)
        engine->setNonRealtime(*freeWheelPort > 0.5f);
    for (int row = 0; row < mire::numParameters; ++row)
        if (const float* port = controls[(size_t) row])
            applyPort(row, *port);
    readMidi();

    float* in = audio[lv2port::audioIn];
    float* left = audio[lv2port::audioOutLeft];
    float* right = audio[lv2port::audioOutRight];
    if (in != nullptr && left != nullptr && right != nullptr && samples > 0)
    {
        // The processor works in place on its first channel; the right output may be the
        // input's own buffer, which the copy reads before the processor writes it.
        if (in != left)
            std::copy(in, in + samples, left);
        float* channels[2] = {left, right};
        juce::AudioBuffer<float> buffer(channels, 2, (int) samples);
        engine->processBlock(buffer, midi);
    }
    midi.clear();
    if (latencyPort != nullptr)
        *latencyPort = (float) engine->getLatencySamples();
    writeReadings();
}

void Instance::writeReadings() noexcept
{
    if (tunerNotePort != nullptr)
        *tunerNotePort = tunerNoteValue.load(std::memory_order_relaxed);
    if (tunerCentsPort != nullptr)
        *tunerCentsPort = tunerCentsValue.load(std::memory_order_relaxed);
    if (inputMeterPort != nullptr)
        *inputMeterPort = lv2port::meterDb(engine->inputLevel.load(std::memory_order_relaxed));
    if (outputMeterPort != nullptr)
        *outputMeterPort = lv2port::meterDb(engine->outputLevel.load(std::memory_order_relaxed));
}

void Instance::updateTunerReading()
{
    // The editor's panel drains the same queue when it is open; both run on this thread, and the
    // processor keeps the newest window between calls, so each sees the same pitch.
    const float frequency = engine->parameterValue(mire::row::tuner) > 0.5f ? engine->analyseTuner() : 0.0f;
    if (frequency > 0.0f)
    {
        const auto reading = mire::nearestNote(frequency);
        tunerNoteValue.store((float) reading.note);
        tunerCentsValue.store((float) reading.cents);
        tunerHold = tunerHoldTicks;
    }
    else if (tunerHold > 0 && engine->parameterValue(mire::row::tuner) > 0.5f)
        --tunerHold;
    else
    {
        tunerHold = 0;
        tunerNoteValue.store(0.0f);
        tunerCentsValue.store(0.0f);
    }
}

void Instance::showHostValue(int row, float portValue)
{
    if ((unsigned) row >= (unsigned) mire::numParameters || !std::isfinite(portValue))
        return;
    auto* p = engine->parameterObjects[(size_t) row];
    const float normalised = p->convertTo0to1(lv2port::toParameter(row, portValue));
    if (normalised == p->getValue())
        return;
    // The port holds this value already, so the next block would apply it anyway: applying it
    // here changes nothing the audio thread would not, and shows it now.
    p->setValue(normalised);
    engine->values[(size_t) row]->store(p->convertFrom0to1(normalised), std::memory_order_relaxed);
    publishing.store(true);
    p->sendValueChangedMessageToListeners(normalised);
    publishing.store(false);
}

void Instance::publishPortChanges()
{
    const uint64_t rows = portRows.exchange(0);
    for (int row = 0; row < mire::numParameters; ++row)
    {
        if ((rows & bit(row)) == 0)
            continue;
        // A notice only, no write: a value set from here could undo one the audio thread set a
        // moment ago. The editor's controls follow the parameter's listeners; this instance's own
        // listener must not take the host's own value for an edit and send it back.
        auto* p = engine->parameterObjects[(size_t) row];
        publishing.store(true);
        p->sendValueChangedMessageToListeners(p->getValue());
        publishing.store(false);
    }
}

void Instance::parameterValueChanged(int index, float normalised)
{
    if (publishing.load() && juce::MessageManager::existsAndIsCurrentThread())
        return;
    if ((unsigned) index >= (unsigned) mire::numParameters)
        return;
    // The value on the parameter's own step: its normalised form comes back a float rounding off
    // (-0.99999964 for -1), which a host would show as it is.
    const auto& range = engine->parameterObjects[(size_t) index]->getNormalisableRange();
    double value = range.convertFrom0to1(std::clamp(normalised, 0.0f, 1.0f));
    if (range.interval > 0.0f)
        value = std::round(value / range.interval) * (double) range.interval;
    edited[(size_t) index].store((float) value);
    editedRows.fetch_or(bit(index));
}

void Instance::parameterGestureChanged(int index, bool starting)
{
    if ((unsigned) index >= (unsigned) mire::numParameters)
        return;
    if (starting)
        held.fetch_or(bit(index));
    else
        held.fetch_and(~bit(index));
    (starting ? gestureStarts : gestureEnds).fetch_or(bit(index));
}

LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock bytes;
    int32_t program = 0;
    messageThread.run(
        [&]
        {
            publishPortChanges();
            engine->getStateInformation(bytes);
            program = engine->getCurrentProgram();
        });
    if (bytes.isEmpty())
        return LV2_STATE_ERR_UNKNOWN;
    auto status = store(handle, urid.state, bytes.getData(), bytes.getSize(), urid.atomChunk, stateFlags);
    if (status == LV2_STATE_SUCCESS)
        status = store(handle, urid.program, &program, sizeof program, urid.atomInt, stateFlags);
    return status;
}

LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    juce::MemoryBlock bytes;
    if (const void* data = retrieve(handle, urid.state, &size, &type, &flags); data != nullptr && type == urid.atomChunk)
        bytes.append(data, size);
    else if (const void* text = retrieve(handle, urid.legacyState, &size, &type, &flags);
             text != nullptr && type == urid.atomString)
        bytes.fromBase64Encoding(juce::String::fromUTF8(static_cast<const char*>(text), (int) std::strlen(static_cast<const char*>(text))));

    // A preset names only its place in the bank; its port values come with it.
    int program = -1;
    for (const LV2_URID key : {urid.program, urid.legacyProgram})
        if (const void* data = retrieve(handle, key, &size, &type, &flags);
            program < 0 && data != nullptr && type == urid.atomInt && size == sizeof(int32_t))
            program = *static_cast<const int32_t*>(data);

    if (bytes.isEmpty() && program < 0)
        return LV2_STATE_ERR_NO_PROPERTY;
    messageThread.run(
        [&]
        {
            if (!bytes.isEmpty())
                engine->setStateInformation(bytes.getData(), (int) bytes.getSize());
            else
                engine->setCurrentProgram(program);
        });
    // The state is newer than whatever the ports held before it came: only a port the host moves
    // from here on overrides it. Otherwise a host that restores before the first block, with its
    // ports still on their defaults, would have the first block put the defaults back. No
    // thread-safe restore is offered, yet a host may still be finishing a block (see lastPort).
    for (int row = 0; row < mire::numParameters; ++row)
        if (const float* port = controls[(size_t) row])
            lastPort[(size_t) row].store(*port, std::memory_order_relaxed);
    return LV2_STATE_SUCCESS;
}
} // namespace lv2host
